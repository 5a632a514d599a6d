// Scene-file writer for tests, examples and benchmarks.
//
// Two ways in, one encoder:
//  - `Scene` is a plain in-memory description that mirrors the file record by record;
//    `Serialise` turns it into bytes for the scene's version code. Every field of the
//    layout is a member, including the ones the reader ignores, so a test can set any
//    value. Nothing is validated: out-of-range indices, over-long texts, wrong counts
//    and junk bytes are written exactly as asked, which is what hostile tests need.
//  - `Writer` takes the same records one at a time in file order and streams them to a
//    file (or memory) through a large buffer, so a generator can write millions of
//    points and polygons without holding them. The bulk sections have raw calls
//    (`Point`, `Uvw`, `Normal`, `Polygon`) that cost a few stores each.
//
// Version conditions: every field is written only when the version code asks for it
// (numerically, as the reader compares). Records of sections that a version does not
// have (material parameter blocks and camera sets below 2.20) are dropped, and their
// counts are absent from the 13-count trailer. Reals are float or double as the
// header's reals-are-double flag says. All output is little-endian.
//
// Offsets: pass an `Offsets` to `Serialise` (or to `Writer`) and every section, record
// and field start is recorded under a key, so a test can corrupt one field precisely:
//   sections      (an empty or absent section starts where the next one does)
//                 "header" "box" "boxValue" "materialEngineLevel" "shaders" "textures"
//                 "internalShaders" "materials" "classes" "stories" "layers" "elements"
//                 "points" "uvws" "normals" "polygons" "lights" "cameraSets" "cameras"
//                 "beforeTrailer" "trailer" "afterTrailer" "end"
//   header        "header.magic" "header.block" "header.version" "header.text1"
//                 "header.text2" "header.versionText" "header.realsDouble" "header.flagB"
//                 "header.longTexts" "header.unitCode" "header.unitFactor" "header.flagD"
//                 "header.materialHeaderValue"
//   box           "box[0]" … "box[5]"
//   records       "<section>[i]" is the record start; "<section>[i].<member>" a field,
//                 named as the struct member below (e.g. "elements[3].placed",
//                 "polygons[7].count", "polygons[7].points[2]", "uvws[1].corners[0]",
//                 "textures[0].size", "textures[0].data", "lights[0].positionPoint");
//                 an array member marks its first value, except that an element's
//                 z sizes come later in the file as "refSizeZ" and "placedSizeZ".
//   param blocks  "materials[k]" / "lights[i].params" is the block's count; then
//                 "<block>.params[j]" (its name) ".kind" ".number" ".text" ".rows"
//                 ".cols" ".cells[c]"
//   trailer       "trailer.Shader" "trailer.Texture" … "trailer.Camera" (count names
//                 as `kCountNames`; absent ones are not recorded)
// A text's key points at its int32 length; its bytes start 4 later. Only fields that
// were written are recorded.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scenewriter {

// Version codes the reader accepts; the others are there for header tests.
inline constexpr int32_t kVersion200 = 20000;
inline constexpr int32_t kVersion201 = 20001;
inline constexpr int32_t kVersion205 = 20005;
inline constexpr int32_t kVersion206 = 20006;
inline constexpr int32_t kVersion210 = 20010;
inline constexpr int32_t kVersion211 = 20011;
inline constexpr int32_t kVersion212 = 20012;
inline constexpr int32_t kVersion213 = 20013;
inline constexpr int32_t kVersion220 = 20200;
inline constexpr int32_t kVersion250 = 20500;

// "2.10" for 20010 and so on; "Unknown" for a code without a text.
const char* VersionText(int32_t version);
// Parses "2.10" … "2.50" (and the old ones); 0 when the text names no version.
int32_t VersionFromText(std::string_view text);

// Trailer counts in file order of the 15-count trailer.
enum class Count : int {
  Shader, Texture, ShaderInternal, ShaderC4D, Class, Story, Layer, Element,
  Point, Uvw, Normal, Polygon, Light, CameraSet, Camera,
};
inline constexpr int kCountKinds = 15;
// The names the console listing uses: "Shader", "Texture", "Shader Internal", ...
extern const std::array<const char*, kCountKinds> kCountNames;
inline constexpr int Index(Count c) { return static_cast<int>(c); }

// True when the version's trailer holds 15 counts (and so the Shader C4D and CameraSet
// sections exist); 13 counts otherwise.
inline constexpr bool HasLongTrailer(int32_t version) { return version > 20199; }
inline constexpr std::size_t TrailerBytes(int32_t version) { return HasLongTrailer(version) ? 60 : 52; }

using Vec3 = std::array<double, 3>;
using Uv = std::array<double, 2>;

// A length-prefixed text: int32 n, then n bytes. By default n = value size + 1 and the
// bytes are the value and its NUL. `length` forces n without changing the bytes
// written (a length past the end of the file, or one that swallows the next field);
// `terminate` false leaves the NUL out (and out of the default n).
struct Text {
  std::string value;
  std::optional<int32_t> length;
  bool terminate = true;

  Text() = default;
  Text(const char* s) : value(s) {}
  Text(std::string s) : value(std::move(s)) {}
  static Text WithLength(std::string s, int32_t n) {
    Text t(std::move(s));
    t.length = n;
    return t;
  }
};

struct Header {
  std::array<uint8_t, 8> magic = {'V', 'X', 'A', 'L', 'B', 'I', 'N', 0};
  std::array<uint8_t, 256> block{};
  int32_t version = kVersion250;
  Text text1 = "VEXAL scene";
  Text text2 = "";
  // Written above 2.12 into 8 bytes (NUL-padded; 8 or more characters leave no NUL).
  // Empty: the text of `version`.
  std::string versionText;
  bool realsDouble = true;
  bool flagB = false;
  bool longTexts = true;
  int32_t unitCode = 1;        // 1 m, 2 cm, 3 mm, 4 inch, 5 foot, 6 metres / unitFactor
  double unitFactor = 1.0;
  bool flagD = false;
  int32_t materialHeaderValue = 0;   // above 2.10
};

struct Shader {
  Text name;
  int32_t value = 0;   // above 2.01, with kind
  int32_t kind = 0;    // 0 to 3
  Vec3 colour{};
};

struct Texture {
  std::string name;                 // the 32-byte field; longer values are cut to 32 bytes
  Text path;
  std::vector<uint8_t> data;
  std::optional<uint32_t> size;     // forces the size field; the bytes written stay `data`
};

struct InternalShader {
  bool hasTexture = false;
  Text textureName;                       // the rest of this group only with hasTexture
  double angle = 0;                       // degrees
  double tileWidth = 1, tileHeight = 1;
  std::array<bool, 4> flags{};            // flags[2], flags[3] from 2.11
  bool hasValues = false;
  std::array<double, 2> pair{};           // with hasValues
  std::array<double, 11> values{};        // with hasValues
};

// One named parameter. The cells go out exactly as given (texts for kind 4, numbers for
// every other kind from 3); the reader expects rows × max(cols, 1) of them, so the
// helpers keep them in step and a hostile test may not.
struct Param {
  Text name;
  int32_t kind = 0;   // 0 none, 1 number, 2 text, 3 numbers in cells, 4 texts in cells
  double number = 0;
  Text text;
  int32_t rows = 0, cols = 0;
  std::vector<double> numbers;
  std::vector<Text> texts;

  static Param None(std::string name);
  static Param Number(std::string name, double v);
  static Param String(std::string name, std::string v);
  static Param Numbers(std::string name, int32_t rows, int32_t cols, std::vector<double> cells);
  static Param Texts(std::string name, int32_t rows, int32_t cols, std::vector<std::string> cells);
  // A colour or vector: three rows of one column.
  static Param Vector(std::string name, const Vec3& v);
};

struct ParamBlock {
  std::vector<Param> params;
  std::optional<int32_t> count;   // forces the count field
};

struct Class {
  int32_t type = 0;   // from 2.12
  Text name;
};

struct Story {
  int32_t value = 0;
  Text name;
  double real1 = 0, real2 = 0;
};

struct Layer {
  Text name;
};

struct Element {
  int32_t layer = 0, cls = 0, story = 0;
  Text id;                       // from 2.50 before `placed`; placed and 2.11-2.49 at the end
  bool placed = false;
  // The rest only when placed.
  Text objectName;
  Vec3 position{};               // exporter's axes (z up), like the box
  double angle = 0;              // degrees
  Vec3 refSize{};                // x, y, then z after placedSize x, y
  bool mirrored = false;
  Vec3 placedSize{};             // z above 2.06
  bool flagE = true;             // from 2.20
};

struct Uvw {
  std::vector<Uv> corners;
  std::optional<int32_t> count;   // forces the corner count; the pairs written stay `corners`
};

struct Polygon {
  int32_t shader = 0, element = 0;
  std::vector<int32_t> points;
  std::optional<int32_t> count;   // forces the corner count; the indices written stay `points`
};

// Light type codes of the file.
inline constexpr int32_t kLightParallel = 0;
inline constexpr int32_t kLightPoint = 1;
inline constexpr int32_t kLightSpot = 2;

struct Light {
  int32_t element = -1;                   // from 2.20
  int32_t type = kLightPoint;
  Text name;
  int32_t nameNumber = 0;                 // from 2.20
  std::array<int32_t, 2> unused{};        // 2.02 to 2.19
  Vec3 colour{1, 1, 1}, position{}, target{};   // from 2.20
  int32_t positionPoint = 0, colourPoint = 0;    // below 2.20: indices into the points
  int32_t shadowType = 0;
  double brightness = 1;
  // Above 2.01: spot length, inner angle, outer angle (degrees), a fourth value, inner
  // distance, outer distance, falloff.
  std::array<double, 7> spot{};
  ParamBlock params;                      // from 2.20
  int32_t targetPoint = 0;                // below 2.20
};

struct CameraSet {
  Text name;
};

struct Camera {
  Text name;
  int32_t nameNumber = 0;                 // from 2.20, with text, position and target
  Text text;
  Vec3 position{}, target{};
  int32_t positionPoint = 0, targetPoint = 0;   // below 2.20
  double fov = 45;                        // degrees
  double roll = 0;                        // from 2.20, with cameraSet
  int32_t cameraSet = -1;
};

// What goes at the end of the file. Counts left empty are those of the written records.
struct Trailer {
  std::array<std::optional<int32_t>, kCountKinds> counts{};
  std::vector<uint8_t> before;   // raw bytes between the last section and the trailer
  std::vector<uint8_t> after;    // raw bytes after the trailer
  void Set(Count c, int32_t n) { counts[Index(c)] = n; }
};

struct Scene {
  Header header;
  // a1 … a6 in the exporter's axes (z up): min x, min y, min z, max x, max y, max z; the
  // reader swaps y and z. Points, normals, lights and cameras are already y up.
  std::array<double, 6> box{};
  int32_t boxValue = 0;          // above 2.01
  int32_t materialEngineLevel = 0;   // above 2.13
  std::vector<Shader> shaders;
  std::vector<Texture> textures;
  std::vector<InternalShader> internalShaders;
  std::vector<ParamBlock> materials;   // from 2.20
  std::vector<Class> classes;
  std::vector<Story> stories;
  std::vector<Layer> layers;
  std::vector<Element> elements;
  std::vector<Vec3> points;
  std::vector<Uvw> uvws;
  std::vector<Vec3> normals;
  std::vector<Polygon> polygons;
  std::vector<Light> lights;
  std::vector<CameraSet> cameraSets;   // from 2.20
  std::vector<Camera> cameras;
  Trailer trailer;
};

// Where each section, record and field landed (keys in the comment at the top).
class Offsets {
 public:
  void Set(std::string key, std::size_t offset) { map_[std::move(key)] = offset; }
  std::optional<std::size_t> Find(std::string_view key) const;
  // The offset of a recorded key; a key that was not recorded is a mistake in the test,
  // so it is reported on stderr and the program aborts.
  std::size_t At(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key).has_value(); }
  const std::unordered_map<std::string, std::size_t>& All() const { return map_; }

 private:
  std::unordered_map<std::string, std::size_t> map_;
};

// Streams a scene in file order. Calls must follow the section order of the file
// (header and box first, then shaders … cameras, then Finish); a call for a section that
// lies before the current one is refused and puts the writer into a failed state.
// Records of sections that the version lacks are dropped.
// Where streamed bytes go, piece by piece; false when they cannot be taken.
using ByteSink = std::function<bool(std::string_view bytes)>;

class Writer {
 public:
  // Writes to memory; take the bytes with `Bytes` / `TakeBytes` after `Finish`.
  explicit Writer(Offsets* offsets = nullptr);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes to a file instead (call before anything else). False when it cannot be opened.
  bool Open(const std::string& path);
  // Writes to `sink` instead, a buffer at a time (call before anything else); a sink
  // that refuses fails the writer.
  void Stream(ByteSink sink);

  // The header, the bounding box, the box value and the material-engine level.
  void Begin(const Header& header, const std::array<double, 6>& box, int32_t boxValue = 0,
             int32_t materialEngineLevel = 0);

  void Add(const Shader& s);
  void Add(const Texture& t);
  void Add(const InternalShader& s);
  void AddMaterial(const ParamBlock& block);
  void Add(const Class& c);
  void Add(const Story& s);
  void Add(const Layer& l);
  void Add(const Element& e);
  void Point(double x, double y, double z);
  void Uvw(const Uv* corners, int32_t count);
  void Add(const scenewriter::Uvw& u);
  void Normal(double x, double y, double z);
  void Polygon(int32_t shader, int32_t element, const int32_t* points, int32_t count);
  void Add(const scenewriter::Polygon& p);
  void Add(const Light& l);
  void Add(const CameraSet& c);
  void Add(const Camera& c);

  // Raw bytes at the current position (inside or between sections).
  void AppendRaw(const std::vector<uint8_t>& bytes);

  // Writes the trailer (and the raw bytes around it) and flushes; closes a file.
  // Returns false when anything failed since construction.
  bool Finish(const Trailer& trailer = {});

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int32_t version() const { return version_; }
  // Records written so far per count (what the trailer will say unless overridden).
  const std::array<int64_t, kCountKinds>& counts() const { return counts_; }
  // Bytes written so far (the file size after Finish).
  uint64_t size() const { return flushed_ + used_; }
  const std::vector<uint8_t>& Bytes() const { return buf_; }
  std::vector<uint8_t> TakeBytes();

 private:
  enum class Stage : int;
  bool Enter(Stage s, const char* what);
  // Enters the record's section, counts it and records its start.
  bool Record(Stage s, Count c);
  void Field(const char* name);
  void Field(const char* name, std::size_t index);
  void MarkKey(const std::string& key);
  void UvwEntry(int32_t count, const Uv* corners, std::size_t n);
  void PolygonEntry(int32_t shader, int32_t element, int32_t count, const int32_t* points, std::size_t n);
  void Fail(std::string message);
  void Reserve(std::size_t n);
  void Flush();
  void Raw(const void* p, std::size_t n);
  void Int(int32_t v);
  void UInt(uint32_t v);
  void Bool(bool v);
  void Real(double v);
  void Reals(const double* v, int n);
  void Str(const Text& t);
  void Block(const ParamBlock& block, std::string key);
  void Append(const std::vector<uint8_t>& bytes);

  Offsets* offsets_;
  std::FILE* file_ = nullptr;
  ByteSink sink_;
  std::vector<uint8_t> buf_;
  std::size_t used_ = 0;
  uint64_t flushed_ = 0;
  std::string error_;
  int32_t version_ = 0;
  bool doubles_ = true;
  Stage stage_;
  std::string record_;   // offset key of the current record (with offsets only)
  std::array<int64_t, kCountKinds> counts_{};
};

// The file bytes of a scene for its header's version; offsets recorded when given.
std::vector<uint8_t> Serialise(const Scene& scene, Offsets* offsets = nullptr);
// The same with another version code in the header.
std::vector<uint8_t> Serialise(const Scene& scene, int32_t version, Offsets* offsets = nullptr);
// Writes a scene to a file; false (with a message) when the file cannot be written.
bool WriteFile(const Scene& scene, const std::string& path, std::string* error = nullptr);

// Why a file could not be created, from the system's error, in the words the host
// programs use for the same reasons.
std::string WhyNotCreated(int error);
// Sends every record of a scene to a writer that has not begun yet, then finishes it.
bool WriteScene(const Scene& scene, Writer& writer);
// The two halves around the bulk sections, for writers that stream points, UVWs,
// normals and polygons themselves: header … elements, then lights … trailer.
void BeginScene(const Scene& scene, Writer& writer);
bool EndScene(const Scene& scene, Writer& writer);

// Little-endian stores, for tests that patch bytes at a recorded offset.
void PutInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t v);
void PutFloat64(std::vector<uint8_t>& bytes, std::size_t offset, double v);
void PutFloat32(std::vector<uint8_t>& bytes, std::size_t offset, float v);

}  // namespace scenewriter
