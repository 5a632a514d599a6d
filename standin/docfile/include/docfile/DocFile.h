// The document file format: one JSON text per document, written by the host and
// the document kit and read by the host.
//
// What this unit owns is the format, not a document model: the key names, the
// byte layout of the text (Dump), exact numbers, vectors, typed containers
// (DocFileContainer.h) and a checked reader that never throws and names the place
// of the first fault. Each side walks its own document and builds the JSON.
//
// Determinism: the writer emits keys in the order the caller inserted them
// (ordered_json) and numbers in their shortest exact form, so the same document
// gives the same bytes. Nothing process-local (pointers, serials) belongs in it.
//
// Layout of a document:
//   { "format": "vexal-document", "version": 1, "name", "writer": { "id", "name" } (when
//     known), "settings": [container...] (by kind; kind 2 holds the unit scale at 2117),
//     "objects": [object...], "materials": [material...], "layers": [layer...],
//     "views": [view...], "activeView" }
//   object:   { "type", "name", "bits", "layer", "layerLink", "data", "position",
//               "rotation", "scale", "editorMode", "renderMode",
//               polygon objects: "points" [[x, y, z]...], "polygons" [[a, b, c, d]...],
//               "tags": [tag...], "children": [object...] }
//   tag:      { "type", "name", "bits", "data", UVW and normal tags: "entries"
//               [[ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz]...], texture tags:
//               "scale", "rotation", "offset" }
//   material: { "type", "name", "bits", "data", "channels": [{ "id", "settings" }...],
//               "shaders": [shader...], materials with reflectance layers:
//               "reflectionLayers": [{ "name", "flags", "dataId" }...] }
//   shader:   { "type", "name", "bits", "data", "shaders", variation shaders:
//               "variation": { "layers": [{ "shader" (a link), "active", "probability" }...] } }
//   layer:    { "name", "bits", "data", "children": [layer...] }
//   view:     { "name", "bits", "data", "camera" }
//
// Links: a node is referred to by its number in document order, counted from 0:
// every object before its tags, its tags before its children (depth first), then
// every material before its shaders (depth first), then the layers (depth first),
// then the views. A link whose target is not in the document is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace docfile {

using Json = nlohmann::ordered_json;

inline constexpr const char* kFormatName = "vexal-document";
inline constexpr int32_t kFormatVersion = 1;
// Deeper nesting (objects, shaders, layers, containers) is refused on reading, so
// that a hostile file cannot exhaust the stack of a recursive reader.
inline constexpr int32_t kMaxDepth = 200;

// Key names, shared by every writer and reader of the format.
namespace key {
inline constexpr const char* format = "format";
inline constexpr const char* version = "version";
inline constexpr const char* name = "name";
inline constexpr const char* settings = "settings";
inline constexpr const char* objects = "objects";
inline constexpr const char* materials = "materials";
inline constexpr const char* layers = "layers";
inline constexpr const char* views = "views";
inline constexpr const char* activeView = "activeView";
inline constexpr const char* type = "type";
inline constexpr const char* bits = "bits";
inline constexpr const char* layer = "layer";
inline constexpr const char* layerLink = "layerLink";
inline constexpr const char* data = "data";
inline constexpr const char* position = "position";
inline constexpr const char* rotation = "rotation";
inline constexpr const char* scale = "scale";
inline constexpr const char* offset = "offset";
inline constexpr const char* editorMode = "editorMode";
inline constexpr const char* renderMode = "renderMode";
inline constexpr const char* points = "points";
inline constexpr const char* polygons = "polygons";
inline constexpr const char* tags = "tags";
inline constexpr const char* entries = "entries";
inline constexpr const char* children = "children";
inline constexpr const char* channels = "channels";
inline constexpr const char* id = "id";
inline constexpr const char* shaders = "shaders";
inline constexpr const char* camera = "camera";
inline constexpr const char* value = "value";
inline constexpr const char* writer = "writer";
inline constexpr const char* reflectionLayers = "reflectionLayers";
inline constexpr const char* variation = "variation";
}  // namespace key

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// --- writing -----------------------------------------------------------------------
// A real as JSON: a number for finite values, "nan", "inf" or "-inf" otherwise.
Json Real(double v);
Json Vector(const Vec3& v);   // [x, y, z]
// The text of a document: two-space indents, one key or element per line, but
// arrays of plain values (vectors, polygons, UVW entries) on one line, UTF-8 with invalid bytes
// replaced. Reals print in their shortest form that reads back to the same
// double, always with a '.' or an exponent so that they read back as reals.
std::string Dump(const Json& j);

// Where a Printer's text goes, piece by piece. False: the text cannot be taken; the
// printer then stops writing.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

// Appends to a string.
class StringSink final : public Sink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  bool Write(std::string_view bytes) override {
    out_->append(bytes);
    return true;
  }

 private:
  std::string* out_;
};

// Prints a document as Dump prints the same JSON, without building it: a document
// is written while it is walked, so saving a large one never holds a second copy of
// it as a JSON tree. The caller opens and closes arrays and objects and names each
// member with Key before its value. Arrays come in two layouts, which the caller
// knows from what it writes: Inline for arrays of plain values (vectors, polygons,
// entries), Block for arrays of arrays or objects. Empty arrays and objects print as
// "[]" and "{}" in either. Allocation failure throws std::bad_alloc; nothing that
// unwinds from it allocates.
class Printer {
 public:
  enum class Layout { Block, Inline };
  explicit Printer(Sink& sink) : sink_(sink) {}

  void BeginObject();
  void EndObject();
  void BeginArray(Layout layout);
  void EndArray();
  void Key(std::string_view name);
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Bool(bool v);
  void Null();
  void String(std::string_view text);   // invalid UTF-8 replaced
  void Real(double v);                  // as Real(v) writes it
  void Vector(const Vec3& v);
  // Any JSON value, laid out as Dump lays it out.
  void Value(const Json& j);
  // Ends the text with its line break. False when the sink refused any of it.
  bool Finish();

 private:
  struct Frame {
    bool object;
    bool inlineLayout;
    bool empty = true;
  };
  void BeforeValue();
  void Quoted(std::string_view text);
  void Open(char bracket, bool object, bool inlineLayout);
  void Close(char bracket);
  void Put(std::string_view bytes);
  void Indent(size_t depth);

  Sink& sink_;
  std::vector<Frame> frames_;
  bool afterKey_ = false;
  bool ok_ = true;
};

// --- reading -----------------------------------------------------------------------
// False (and an error text) for text that is not JSON, or that goes on after its
// value (a NUL byte included: the JSON reader would take it for the end).
bool Parse(std::string_view text, Json* out, std::string* error);

// Empties a value without allocating and without recursion; it is left null. nlohmann's own destructor takes a stack from
// the heap for every array or object it frees, and a destructor whose allocation
// fails ends the process; whatever owns a tree while memory may run out frees it
// through this first.
void Release(Json& j) noexcept;

// The place of a value in the document, for error texts; built on the stack as
// the reader descends and turned into text only when something fails.
struct Where {
  const Where* up = nullptr;
  const char* key = nullptr;   // a member name, or null for an array index
  int64_t index = -1;

  // The child points at this place, so this place must outlive it: name each
  // level (the compiler refuses At on a temporary).
  Where At(const char* member) const& { return Where{this, member, -1}; }
  Where At(int64_t i) const& { return Where{this, nullptr, i}; }
  Where At(const char* member) const&& = delete;
  Where At(int64_t i) const&& = delete;
  std::string Text() const;   // "objects[2].tags[0].data"
};

// Checked access to a parsed document. Every check that fails records the first
// fault (place and what was expected) and returns false; nothing throws.
class Reader {
 public:
  bool Fail(const Where& where, std::string_view what);
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // The member of an object; null (and, when required, a fault) when missing.
  const Json* Member(const Json& object, const char* name, const Where& where, bool required = true);
  bool Object(const Json& j, const Where& where);
  bool Array(const Json& j, const Where& where);
  // An array of exactly n elements.
  bool Array(const Json& j, const Where& where, size_t n);
  // The fault of an array of `found` elements where `expected` belong.
  bool Count(const Where& where, size_t expected, size_t found);
  bool Bool(const Json& j, const Where& where, bool* out);
  bool Int32(const Json& j, const Where& where, int32_t* out);
  bool Int64(const Json& j, const Where& where, int64_t* out);
  bool Uint32(const Json& j, const Where& where, uint32_t* out);
  // Any JSON number, or "nan", "inf", "-inf".
  bool Real(const Json& j, const Where& where, double* out);
  bool String(const Json& j, const Where& where, std::string* out);
  bool Vector(const Json& j, const Where& where, Vec3* out);
  // A node number (>= 0) or null (-1).
  bool Link(const Json& j, const Where& where, int64_t* out);
  // Nesting below kMaxDepth.
  bool Depth(int32_t depth, const Where& where);
  // Calls each(element, place) for every element of an array, in order; stops at
  // the first false.
  template <typename F>
  bool Each(const Json& j, const Where& where, F each) {
    if (!Array(j, where)) return false;
    int64_t index = 0;
    for (const Json& e : j) {
      const Where at = where.At(index++);
      if (!each(e, at)) return false;
    }
    return true;
  }

 private:
  std::string error_;
};

// Reads the members of one object in turn. A required member that is missing, or
// any member of the wrong type, is a fault, after which every call does nothing;
// an optional member that is missing leaves its output as it was.
class Members {
 public:
  Members(Reader& reader, const Json& object, const Where& where);
  bool Ok() const { return ok_; }
  const Where& At() const { return where_; }
  // The member, or null (a fault when required).
  const Json* Get(const char* name, bool required = true);
  Members& Bool(const char* name, bool* out, bool required = true);
  Members& Int32(const char* name, int32_t* out, bool required = true);
  Members& Uint32(const char* name, uint32_t* out, bool required = true);
  Members& Real(const char* name, double* out, bool required = true);
  Members& String(const char* name, std::string* out, bool required = true);
  Members& Link(const char* name, int64_t* out, bool required = true);
  // Any struct of three doubles x, y, z.
  template <typename V>
  Members& Vector(const char* name, V* out, bool required = true) {
    Vec3 v;
    if (const Json* m = Get(name, required)) {
      ok_ = reader_.Vector(*m, where_.At(name), &v);
      if (ok_) {
        out->x = v.x;
        out->y = v.y;
        out->z = v.z;
      }
    }
    return *this;
  }

 private:
  template <typename T>
  Members& Read(const char* name, T* out, bool required, bool (Reader::*read)(const Json&, const Where&, T*));

  Reader& reader_;
  const Json& object_;
  const Where& where_;
  bool ok_ = false;
};

// --- reading a document as it streams in ------------------------------------------
// A saved document is mostly geometry: points, polygons and the twelve reals per
// polygon of UVW and normal tags. As a JSON tree each of those numbers costs several
// times its text, so a streamed read hands the geometry arrays of objects and tags
// to a sink as flat values while it reads, and builds a tree of the rest only. The
// tree holds a placeholder where a geometry array was (a binary value, which no
// JSON text can hold); Bulk() says which array of the sink it stands for.

// Where a streamed text comes from.
class Source {
 public:
  virtual ~Source() = default;
  // The next bytes; empty at the end, or when the text cannot be read.
  virtual std::string_view Next() = 0;
  // Whether the text could not be read whole: what was parsed then is not the text,
  // whatever the parser made of it.
  virtual bool Failed() const { return false; }
};

// The geometry arrays: an object's "points" ([x, y, z] each) and "polygons" ([a, b, c,
// d] each), and a tag's "entries" (12 reals each).
enum class BulkKind : uint8_t { Points, Polygons, Entries };
constexpr size_t BulkWidth(BulkKind kind) { return kind == BulkKind::Points ? 3 : kind == BulkKind::Polygons ? 4 : 12; }

// Takes the geometry as it is read. Elements that pass the format's checks (reals as
// Reader::Real reads them, corners as Reader::Int32 does) come in file order, up to
// the first that does not; the rest of that array is skipped.
class BulkSink {
 public:
  virtual ~BulkSink() = default;
  virtual void Begin(BulkKind kind) = 0;             // a new array; its elements follow
  virtual void Reals(const double* values) = 0;      // an element of Points or Entries
  virtual void Corners(const int32_t* corners) = 0;  // an element of Polygons
};

// The first element of a geometry array that failed its checks, to be checked again
// by whoever reads the array, with its place: `value` is the element when it is no
// array, else an array of its values up to the first that failed, which ends the
// check (null after it; empty when `count` is not the kind's width).
struct BulkFault {
  int64_t element = -1;
  size_t count = 0;
  Json value;
};

// One geometry array of a streamed tree: its kind, which array of that kind it was
// (counted from 0 in the order the sink saw them) and its fault, if any.
struct BulkArray {
  BulkKind kind = BulkKind::Points;
  size_t index = 0;
  BulkFault fault;
};

// Reads one document text from a source; nothing throws. The text must be one JSON
// value and nothing after it but white space; nesting is bounded, so that a hostile
// text can neither exhaust the stack of a reader of the tree nor its memory.
class StreamParser {
 public:
  explicit StreamParser(BulkSink& bulk) : bulk_(bulk) {}
  ~StreamParser();
  StreamParser(const StreamParser&) = delete;
  StreamParser& operator=(const StreamParser&) = delete;

  // False with an error text for a text that is not JSON, is followed by anything, or
  // runs out of memory (OutOfMemory()). A source that fails just ends the text early;
  // its caller asks it (Source::Failed).
  bool Parse(Source& source);
  const std::string& Error() const { return error_; }
  bool OutOfMemory() const { return outOfMemory_; }
  const Json& Root() const { return root_; }
  // The geometry array that j stands for, or null when j is no placeholder.
  const BulkArray* Bulk(const Json& j) const;

 private:
  class Handler;
  BulkSink& bulk_;
  Json root_;
  std::vector<BulkArray> arrays_;
  std::string error_;
  bool outOfMemory_ = false;
};

}  // namespace docfile
