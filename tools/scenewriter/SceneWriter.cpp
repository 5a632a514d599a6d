/*
 * Writes a scene as one little-endian byte stream, into a file, a sink or a growing memory buffer.
 * Begin writes the header and fixes the version and the width of reals, which decide the fields of
 * the records that follow; Finish writes the trailer with the record counts. Between them the
 * records have to arrive in the order of Writer::Stage, which Enter checks. The first error is
 * kept and turns later records into no-ops, so a caller can add a whole scene and test the result
 * of Finish once. Given an Offsets map, the writer also notes where sections, records and fields
 * start, so that bytes can later be overwritten in place with the Put functions.
 */
#include "SceneWriter.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace scenewriter {

namespace {

// Big enough that a file write is rare, small enough for many writers at once.
constexpr std::size_t kFileBuffer = std::size_t(1) << 20;

struct VersionName {
  int32_t code;
  const char* text;
};
constexpr VersionName kVersions[] = {
    {kVersion200, "2.00"}, {kVersion201, "2.01"}, {kVersion205, "2.05"}, {kVersion206, "2.06"},
    {kVersion210, "2.10"}, {kVersion211, "2.11"}, {kVersion212, "2.12"}, {kVersion213, "2.13"},
    {kVersion220, "2.20"}, {kVersion250, "2.50"},
};

// Builds the offset key of one entry, counted from zero: Key("points", 3) gives "points[3]".
std::string Key(const char* section, int64_t index) {
  std::string k(section);
  k += '[';
  k += std::to_string(index);
  k += ']';
  return k;
}

template <typename T>
void Store(std::vector<uint8_t>& bytes, std::size_t offset, T v) {
  static_assert(std::endian::native == std::endian::little, "the writer stores little-endian");
  // The offset is compared first so that the subtraction cannot wrap around. With 10 bytes and
  // offset 8, 2 bytes remain, too few for a 4-byte value, and the program stops.
  if (offset > bytes.size() || bytes.size() - offset < sizeof v) {
    std::fprintf(stderr, "scenewriter: store of %zu bytes at %zu past the end (%zu)\n", sizeof v,
                 offset, bytes.size());
    std::abort();
  }
  // Copied bytewise because a value in the stream may start at an unaligned offset.
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

}  // namespace

// Indexed by Count and in the order in which Finish writes the counts, so reordering these names
// alone would label the trailer offsets wrongly.
const std::array<const char*, kCountKinds> kCountNames = {
    "Shader", "Texture", "Shader Internal", "Shader C4D", "Class", "Story", "Layer", "Element",
    "Point", "Uvw", "Normal", "Polygon", "Light", "CameraSet", "Camera",
};

const char* VersionText(int32_t version) {
  for (const auto& v : kVersions)
    if (v.code == version) return v.text;
  return "Unknown";
}

// Needs the exact text from the table: "2.50" is found, "2.5" gives 0.
int32_t VersionFromText(std::string_view text) {
  for (const auto& v : kVersions)
    if (text == v.text) return v.code;
  return 0;
}

// Sets the name alone. The other factories start from this and add a kind with its value, and
// Block writes nothing after the kind when it is 0.
Param Param::None(std::string name) {
  Param p;
  p.name = std::move(name);
  return p;
}

Param Param::Number(std::string name, double v) {
  Param p = None(std::move(name));
  p.kind = 1;
  p.number = v;
  return p;
}

Param Param::String(std::string name, std::string v) {
  Param p = None(std::move(name));
  p.kind = 2;
  p.text = std::move(v);
  return p;
}

// The cells are kept as given; rows and cols are not compared with their number here, and Block
// writes as many cells as the vector holds.
Param Param::Numbers(std::string name, int32_t rows, int32_t cols, std::vector<double> cells) {
  Param p = None(std::move(name));
  p.kind = 3;
  p.rows = rows;
  p.cols = cols;
  p.numbers = std::move(cells);
  return p;
}

Param Param::Texts(std::string name, int32_t rows, int32_t cols, std::vector<std::string> cells) {
  Param p = None(std::move(name));
  p.kind = 4;
  p.rows = rows;
  p.cols = cols;
  for (auto& c : cells) p.texts.emplace_back(std::move(c));
  return p;
}

// Stored as a table of three rows and one column, so it is written as kind 3 like other number
// tables.
Param Param::Vector(std::string name, const Vec3& v) {
  return Numbers(std::move(name), 3, 1, {v[0], v[1], v[2]});
}

std::optional<std::size_t> Offsets::Find(std::string_view key) const {
  auto it = map_.find(std::string(key));
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

// For keys the caller knows must exist: a missing one ends the program with its name, where Find
// returns an empty optional.
std::size_t Offsets::At(std::string_view key) const {
  auto found = Find(key);
  if (!found) {
    std::fprintf(stderr, "scenewriter: no offset recorded for \"%.*s\"\n", int(key.size()),
                 key.data());
    std::abort();
  }
  return *found;
}

// ---------------------------------------------------------------------------------------
// Writer

enum class Writer::Stage : int {
  // The numeric order is the order of sections in the stream. Enter compares these values and uses
  // them to index kStageNames, so a new stage needs its name at the same position there.
  Start, Preamble, Shaders, Textures, InternalShaders, Materials, Classes, Stories, Layers,
  Elements, Points, Uvws, Normals, Polygons, Lights, CameraSets, Cameras, Finished,
};

namespace {
// Offset keys of the stages, in stage order.
constexpr const char* kStageNames[] = {
    "", "header", "shaders", "textures", "internalShaders", "materials", "classes", "stories",
    "layers", "elements", "points", "uvws", "normals", "polygons", "lights", "cameraSets",
    "cameras", "beforeTrailer",
};
}  // namespace

Writer::Writer(Offsets* offsets) : offsets_(offsets), stage_(Stage::Start) {}

// Closes a file that Finish has not closed. Bytes still in the buffer are not written here, so a
// complete file needs Finish.
Writer::~Writer() {
  if (file_) std::fclose(file_);
}

// The target has to be chosen before the first byte and only once; Open and Stream each refuse
// when a file is open or bytes are buffered. With neither of them, the bytes stay in memory for
// TakeBytes.
bool Writer::Open(const std::string& path) {
  if (stage_ != Stage::Start || file_ || used_ != 0) {
    Fail("Open after writing began");
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    Fail("cannot be created: " + WhyNotCreated(errno));
    return false;
  }
  buf_.resize(kFileBuffer);
  return true;
}

void Writer::Stream(ByteSink sink) {
  if (stage_ != Stage::Start || file_ || used_ != 0) {
    Fail("Stream after writing began");
    return;
  }
  sink_ = std::move(sink);
  buf_.resize(kFileBuffer);
}

void Writer::Fail(std::string message) {
  // Later failures are mostly consequences of the first, so the first message is the one kept.
  if (error_.empty()) error_ = std::move(message);
}

// Gate for every section: it refuses after an error, when going back to an earlier stage, and for
// anything but the header at the start. Entering the current stage again is allowed and marks
// nothing, which lets the many records of one section pass through here.
bool Writer::Enter(Stage s, const char* what) {
  if (!error_.empty()) return false;
  if (s < stage_) {
    Fail(std::string("record of section ") + what + " after a later section");
    return false;
  }
  if (stage_ == Stage::Start && s != Stage::Preamble) {
    Fail(std::string("record of section ") + what + " before the header");
    return false;
  }
  // Sections skipped on the way start (empty) where the next one starts.
  if (offsets_)
    for (int k = static_cast<int>(stage_) + 1; k <= static_cast<int>(s); ++k) MarkKey(kStageNames[k]);
  stage_ = s;
  return true;
}

// Uses offsets_ without a test, so callers check that it is set first.
void Writer::MarkKey(const std::string& key) { offsets_->Set(key, size()); }

// Starts a record: checks the order, counts it for the trailer and makes its key the prefix for
// the Field calls that follow. When it returns false the caller must write nothing, or the bytes
// would belong to no counted record.
bool Writer::Record(Stage s, Count c) {
  if (!Enter(s, kStageNames[static_cast<int>(s)])) return false;
  const int64_t i = counts_[Index(c)]++;
  if (offsets_) {
    record_ = Key(kStageNames[static_cast<int>(s)], i);
    MarkKey(record_);
  }
  return true;
}

// Has to be called right before the field's bytes are written, because it marks the current end of
// the stream.
void Writer::Field(const char* name) {
  if (offsets_) MarkKey(record_ + "." + name);
}

void Writer::Field(const char* name, std::size_t index) {
  if (offsets_) MarkKey(record_ + "." + name + "[" + std::to_string(index) + "]");
}

// Without a file or sink this does nothing, as the buffer itself is then the result. After a
// failed write the bytes are still counted and dropped, so the buffer stays usable while the kept
// error stops further records.
void Writer::Flush() {
  if ((!file_ && !sink_) || used_ == 0) return;
  const bool taken = file_ ? std::fwrite(buf_.data(), 1, used_, file_) == used_
                           : sink_(std::string_view(reinterpret_cast<const char*>(buf_.data()), used_));
  if (!taken) Fail("write failed");
  flushed_ += used_;
  used_ = 0;
}

// Makes room for n contiguous bytes. With a target, flushing is tried first and the buffer grows
// only for a single piece larger than itself: 3 MiB into an emptied 1 MiB buffer doubles it to 4
// MiB. In memory it doubles from 4096.
void Writer::Reserve(std::size_t n) {
  if (buf_.size() - used_ >= n) return;
  if (file_ || sink_) {
    Flush();
    if (buf_.size() >= n) return;
  }
  std::size_t want = buf_.size() ? buf_.size() * 2 : 4096;
  while (want - used_ < n) want *= 2;
  buf_.resize(want);
}

void Writer::Raw(const void* p, std::size_t n) {
  // An empty vector may hand over a null pointer, which memcpy must not receive even for zero
  // bytes.
  if (n == 0) return;
  Reserve(n);
  std::memcpy(buf_.data() + used_, p, n);
  used_ += n;
}

void Writer::Int(int32_t v) { Raw(&v, 4); }
void Writer::UInt(uint32_t v) { Raw(&v, 4); }
void Writer::Bool(bool v) {
  const uint8_t b = v ? 1 : 0;
  Raw(&b, 1);
}

// The width comes from the header's realsDouble, so values are narrowed to float when it is false.
// Integers are 4 bytes either way.
void Writer::Real(double v) {
  if (doubles_) {
    Raw(&v, 8);
  } else {
    const float f = static_cast<float>(v);
    Raw(&f, 4);
  }
}

void Writer::Reals(const double* v, int n) {
  for (int i = 0; i < n; ++i) Real(v[i]);
}

// Writes a length, the characters and an optional zero byte. The natural length includes the
// terminator: "abc" with one is written as 4, three characters and a zero. A given length replaces
// that number without changing the bytes after it.
void Writer::Str(const Text& t) {
  const int32_t natural = static_cast<int32_t>(t.value.size() + (t.terminate ? 1 : 0));
  Int(t.length.value_or(natural));
  Raw(t.value.data(), t.value.size());
  if (t.terminate) Bool(false);
}

void Writer::Append(const std::vector<uint8_t>& bytes) { Raw(bytes.data(), bytes.size()); }

// Inserts bytes as they are: they belong to no record, change no count and do not move the stage.
void Writer::AppendRaw(const std::vector<uint8_t>& bytes) {
  if (error_.empty()) Append(bytes);
}

void Writer::Begin(const Header& h, const std::array<double, 6>& box, int32_t boxValue,
                   int32_t materialEngineLevel) {
  if (stage_ != Stage::Start) {
    Fail("Begin called twice");
    return;
  }
  if (!Enter(Stage::Preamble, "header")) return;
  // Set before any field is written, since the header's own layout and the width of unitFactor and
  // the box already depend on them.
  version_ = h.version;
  doubles_ = h.realsDouble;
  const int32_t v = version_;
  auto mark = [&](const char* field) {
    if (offsets_) MarkKey(std::string("header.") + field);
  };
  mark("magic");
  Raw(h.magic.data(), h.magic.size());
  mark("block");
  Raw(h.block.data(), h.block.size());
  mark("version");
  Int(v);
  mark("text1");
  Str(h.text1);
  mark("text2");
  Str(h.text2);
  if (v > 20012) {
    mark("versionText");
    // A fixed field of 8 bytes without a length: "2.50" is followed by four zeros, and a longer
    // text is cut at 8.
    char text[8] = {};
    const std::string& t = h.versionText.empty() ? std::string(VersionText(v)) : h.versionText;
    std::memcpy(text, t.data(), std::min<std::size_t>(t.size(), 8));
    Raw(text, 8);
  }
  mark("realsDouble");
  Bool(h.realsDouble);
  mark("flagB");
  Bool(h.flagB);
  mark("longTexts");
  Bool(h.longTexts);
  mark("unitCode");
  Int(h.unitCode);
  mark("unitFactor");
  Real(h.unitFactor);
  mark("flagD");
  Bool(h.flagD);
  if (v > 20010) {
    mark("materialHeaderValue");
    Int(h.materialHeaderValue);
  }
  if (offsets_) MarkKey("box");
  for (int i = 0; i < 6; ++i) {
    if (offsets_) MarkKey(Key("box", i));
    Real(box[i]);
  }
  if (v > 20001) {
    if (offsets_) MarkKey("boxValue");
    Int(boxValue);
  }
  if (v > 20013) {
    if (offsets_) MarkKey("materialEngineLevel");
    Int(materialEngineLevel);
  }
}

void Writer::Add(const Shader& s) {
  if (!Record(Stage::Shaders, Count::Shader)) return;
  Field("name");
  Str(s.name);
  if (version_ > 20001) {
    Field("value");
    Int(s.value);
    Field("kind");
    Int(s.kind);
  }
  Field("colour");
  Reals(s.colour.data(), 3);
}

void Writer::Add(const Texture& t) {
  if (!Record(Stage::Textures, Count::Texture)) return;
  Field("name");
  // A fixed field of 32 bytes, filled with zeros; a name of 32 or more characters fills it with no
  // terminator.
  char name[32] = {};
  std::memcpy(name, t.name.data(), std::min<std::size_t>(t.name.size(), 32));
  Raw(name, 32);
  Field("path");
  Str(t.path);
  Field("size");
  // A given size is written in place of the real one, while the data that follows keeps its own
  // length.
  UInt(t.size.value_or(static_cast<uint32_t>(t.data.size())));
  Field("data");
  Append(t.data);
}

void Writer::Add(const InternalShader& s) {
  if (!Record(Stage::InternalShaders, Count::ShaderInternal)) return;
  Field("hasTexture");
  Bool(s.hasTexture);
  if (s.hasTexture) {
    Field("textureName");
    Str(s.textureName);
    Field("angle");
    Real(s.angle);
    Field("tileWidth");
    Real(s.tileWidth);
    Field("tileHeight");
    Real(s.tileHeight);
    Field("flags");
    // Versions from 20011 store four flags, earlier ones the first two.
    const int flags = version_ >= 20011 ? 4 : 2;
    for (int f = 0; f < flags; ++f) Bool(s.flags[f]);
  }
  Field("hasValues");
  Bool(s.hasValues);
  if (s.hasValues) {
    Field("pair");
    Reals(s.pair.data(), 2);
    Field("values");
    Reals(s.values.data(), 11);
  }
}

// `key` is taken by value: it may be the current record's key, which the parameters replace.
void Writer::Block(const ParamBlock& block, std::string key) {
  if (offsets_) MarkKey(key);
  Int(block.count.value_or(static_cast<int32_t>(block.params.size())));
  for (std::size_t j = 0; j < block.params.size(); ++j) {
    const Param& p = block.params[j];
    if (offsets_) {
      record_ = key + ".params[" + std::to_string(j) + "]";
      MarkKey(record_);
    }
    Str(p.name);
    Field("kind");
    Int(p.kind);
    if (p.kind == 0) continue;
    if (p.kind == 1) {
      Field("number");
      Real(p.number);
    } else if (p.kind == 2) {
      Field("text");
      Str(p.text);
    } else {
      Field("rows");
      Int(p.rows);
      Field("cols");
      Int(p.cols);
      // The loop runs over the cells present, not rows times cols, so a table can be written whose
      // stated size differs from its content.
      const std::size_t n = p.kind == 4 ? p.texts.size() : p.numbers.size();
      for (std::size_t c = 0; c < n; ++c) {
        Field("cells", c);
        if (p.kind == 4)
          Str(p.texts[c]);
        else
          Real(p.numbers[c]);
      }
    }
  }
}

void Writer::AddMaterial(const ParamBlock& block) {
  // Entered before the version test, so order is still checked and the section's offset marked for
  // versions that drop the record. Such a record is not counted.
  if (!Enter(Stage::Materials, "materials")) return;
  if (!HasLongTrailer(version_)) return;   // the section does not exist before 2.20
  Record(Stage::Materials, Count::ShaderC4D);
  Block(block, record_);
}

void Writer::Add(const Class& c) {
  if (!Record(Stage::Classes, Count::Class)) return;
  if (version_ >= 20012) {
    Field("type");
    Int(c.type);
  }
  Field("name");
  Str(c.name);
}

void Writer::Add(const Story& s) {
  if (!Record(Stage::Stories, Count::Story)) return;
  Field("value");
  Int(s.value);
  Field("name");
  Str(s.name);
  Field("real1");
  Real(s.real1);
  Field("real2");
  Real(s.real2);
}

void Writer::Add(const Layer& l) {
  if (!Record(Stage::Layers, Count::Layer)) return;
  Field("name");
  Str(l.name);
}

void Writer::Add(const Element& e) {
  if (!Record(Stage::Elements, Count::Element)) return;
  const int32_t v = version_;
  Field("layer");
  Int(e.layer);
  Field("cls");
  Int(e.cls);
  Field("story");
  Int(e.story);
  // The id changes place with the version: from 20500 it stands before the placed flag and every
  // element has it; from 20011 to 20499 it comes near the end and only placed elements have it;
  // earlier versions have none.
  if (v >= 20500) {
    Field("id");
    Str(e.id);
  }
  Field("placed");
  Bool(e.placed);
  // An unplaced element ends here; the name, the placement and the sizes exist for placed ones
  // only.
  if (!e.placed) return;
  Field("objectName");
  Str(e.objectName);
  Field("position");
  Reals(e.position.data(), 3);
  Field("angle");
  Real(e.angle);
  Field("refSize");
  Reals(e.refSize.data(), 2);
  Field("mirrored");
  Bool(e.mirrored);
  Field("placedSize");
  Reals(e.placedSize.data(), 2);
  // The third size component is stored apart from the first two, after placedSize, and that of
  // placedSize only in versions above 20006.
  Field("refSizeZ");
  Real(e.refSize[2]);
  if (v > 20006) {
    Field("placedSizeZ");
    Real(e.placedSize[2]);
  }
  if (v >= 20011 && v <= 20499) {
    Field("id");
    Str(e.id);
  }
  if (v >= 20200) {
    Field("flagE");
    Bool(e.flagE);
  }
}

void Writer::Point(double x, double y, double z) {
  if (!Record(Stage::Points, Count::Point)) return;
  const double p[3] = {x, y, z};
  Reals(p, 3);
}

// Shared by both public forms. The count written and the n corners that follow are separate, so a
// described entry may state a count that differs from its corners.
void Writer::UvwEntry(int32_t count, const Uv* corners, std::size_t n) {
  if (!Record(Stage::Uvws, Count::Uvw)) return;
  Field("count");
  Int(count);
  for (std::size_t c = 0; c < n; ++c) {
    Field("corners", c);
    Reals(corners[c].data(), 2);
  }
}

// A zero or negative count is written as it is, with no corners after it.
void Writer::Uvw(const Uv* corners, int32_t count) { UvwEntry(count, corners, count > 0 ? std::size_t(count) : 0); }

void Writer::Add(const scenewriter::Uvw& u) {
  UvwEntry(u.count.value_or(static_cast<int32_t>(u.corners.size())), u.corners.data(), u.corners.size());
}

void Writer::Normal(double x, double y, double z) {
  if (!Record(Stage::Normals, Count::Normal)) return;
  const double n[3] = {x, y, z};
  Reals(n, 3);
}

void Writer::PolygonEntry(int32_t shader, int32_t element, int32_t count, const int32_t* points, std::size_t n) {
  if (!Record(Stage::Polygons, Count::Polygon)) return;
  if (offsets_) {
    Field("shader");
    // The integers go out in one piece below, so their offsets are worked out ahead: element at 4,
    // count at 8 and point c at 12 + 4c, which puts the third point at 20. A change to the layout
    // of head has to be repeated here.
    offsets_->Set(record_ + ".element", size() + 4);
    offsets_->Set(record_ + ".count", size() + 8);
    for (std::size_t c = 0; c < n; ++c)
      offsets_->Set(record_ + ".points[" + std::to_string(c) + "]", size() + 12 + 4 * c);
  }
  const int32_t head[3] = {shader, element, count};
  Raw(head, sizeof head);
  Raw(points, 4 * n);
}

void Writer::Polygon(int32_t shader, int32_t element, const int32_t* points, int32_t count) {
  PolygonEntry(shader, element, count, points, count > 0 ? std::size_t(count) : 0);
}

void Writer::Add(const scenewriter::Polygon& p) {
  PolygonEntry(p.shader, p.element, p.count.value_or(static_cast<int32_t>(p.points.size())), p.points.data(),
               p.points.size());
}

// From 20200 a light holds its colour, position and target itself and ends with a parameter block.
// Earlier versions store integers in their place (positionPoint, colourPoint, targetPoint), with
// targetPoint last.
void Writer::Add(const Light& l) {
  if (!Record(Stage::Lights, Count::Light)) return;
  const int32_t v = version_;
  if (v >= 20200) {
    Field("element");
    Int(l.element);
  }
  Field("type");
  Int(l.type);
  Field("name");
  Str(l.name);
  if (v >= 20200) {
    Field("nameNumber");
    Int(l.nameNumber);
  }
  if (v >= 20002 && v <= 20199) {
    Field("unused");
    Int(l.unused[0]);
    Int(l.unused[1]);
  }
  if (v >= 20200) {
    Field("colour");
    Reals(l.colour.data(), 3);
    Field("position");
    Reals(l.position.data(), 3);
    Field("target");
    Reals(l.target.data(), 3);
  } else {
    Field("positionPoint");
    Int(l.positionPoint);
    Field("colourPoint");
    Int(l.colourPoint);
  }
  Field("shadowType");
  Int(l.shadowType);
  Field("brightness");
  Real(l.brightness);
  if (v > 20001) {
    Field("spot");
    Reals(l.spot.data(), 7);
  }
  if (v >= 20200) {
    Block(l.params, offsets_ ? record_ + ".params" : std::string());
  } else {
    Field("targetPoint");
    Int(l.targetPoint);
  }
}

void Writer::Add(const CameraSet& c) {
  if (!Enter(Stage::CameraSets, "cameraSets")) return;
  // As with materials, an older version passes the order check and then drops the record
  // uncounted.
  if (!HasLongTrailer(version_)) return;   // the section does not exist before 2.20
  Record(Stage::CameraSets, Count::CameraSet);
  Field("name");
  Str(c.name);
}

void Writer::Add(const Camera& c) {
  if (!Record(Stage::Cameras, Count::Camera)) return;
  const bool modern = version_ >= 20200;
  Field("name");
  Str(c.name);
  if (modern) {
    Field("nameNumber");
    Int(c.nameNumber);
    Field("text");
    Str(c.text);
    Field("position");
    Reals(c.position.data(), 3);
    Field("target");
    Reals(c.target.data(), 3);
  } else {
    Field("positionPoint");
    Int(c.positionPoint);
    Field("targetPoint");
    Int(c.targetPoint);
  }
  Field("fov");
  Real(c.fov);
  if (modern) {
    Field("roll");
    Real(c.roll);
    Field("cameraSet");
    Int(c.cameraSet);
  }
}

// Writes the trailer, empties the buffer and closes the file. After an earlier error the trailer
// is left out, but the file is still closed and the result is false.
bool Writer::Finish(const Trailer& trailer) {
  if (stage_ == Stage::Finished) {
    Fail("Finish called twice");
    return false;
  }
  if (Enter(Stage::Finished, "beforeTrailer")) {
    Append(trailer.before);
    if (offsets_) MarkKey("trailer");
    const bool longTrailer = HasLongTrailer(version_);
    for (int c = 0; c < kCountKinds; ++c) {
      // The two sections that do not exist before 2.20 have no count in the trailer either.
      if (!longTrailer && (c == Index(Count::ShaderC4D) || c == Index(Count::CameraSet))) continue;
      if (offsets_) MarkKey(std::string("trailer.") + kCountNames[c]);
      // A count given in the trailer replaces the number of records written.
      Int(trailer.counts[c].value_or(static_cast<int32_t>(counts_[c])));
    }
    if (offsets_) MarkKey("afterTrailer");
    Append(trailer.after);
    if (offsets_) MarkKey("end");
  }
  if (file_ || sink_) {
    Flush();
    // Closing can fail on bytes the C library still held, so a file counts as written only after
    // this succeeds.
    if (file_ && std::fclose(file_) != 0) Fail("close failed");
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
    buf_.clear();
    buf_.shrink_to_fit();
  } else {
    buf_.resize(used_);
  }
  return ok();
}

// Moves the buffer out, cut to the bytes used because its size runs ahead of them while it grows.
// After writing to a file or sink the result is empty.
std::vector<uint8_t> Writer::TakeBytes() {
  std::vector<uint8_t> out = std::move(buf_);
  out.resize(used_);
  buf_.clear();
  used_ = 0;
  return out;
}

// ---------------------------------------------------------------------------------------

void BeginScene(const Scene& scene, Writer& w) {
  // The calls follow the stage order. A caller that streams its geometry adds points, UVW entries,
  // normals and polygons, in that order, between BeginScene and EndScene.
  w.Begin(scene.header, scene.box, scene.boxValue, scene.materialEngineLevel);
  for (const auto& r : scene.shaders) w.Add(r);
  for (const auto& r : scene.textures) w.Add(r);
  for (const auto& r : scene.internalShaders) w.Add(r);
  for (const auto& r : scene.materials) w.AddMaterial(r);
  for (const auto& r : scene.classes) w.Add(r);
  for (const auto& r : scene.stories) w.Add(r);
  for (const auto& r : scene.layers) w.Add(r);
  for (const auto& r : scene.elements) w.Add(r);
}

bool EndScene(const Scene& scene, Writer& w) {
  for (const auto& r : scene.lights) w.Add(r);
  for (const auto& r : scene.cameraSets) w.Add(r);
  for (const auto& r : scene.cameras) w.Add(r);
  return w.Finish(scene.trailer);
}

bool WriteScene(const Scene& scene, Writer& w) {
  BeginScene(scene, w);
  for (const auto& p : scene.points) w.Point(p[0], p[1], p[2]);
  for (const auto& r : scene.uvws) w.Add(r);
  for (const auto& n : scene.normals) w.Normal(n[0], n[1], n[2]);
  for (const auto& r : scene.polygons) w.Add(r);
  return EndScene(scene, w);
}

std::vector<uint8_t> Serialise(const Scene& scene, Offsets* offsets) {
  Writer w(offsets);
  WriteScene(scene, w);
  return w.TakeBytes();
}

std::vector<uint8_t> Serialise(const Scene& scene, int32_t version, Offsets* offsets) {
  if (version == scene.header.version) return Serialise(scene, offsets);
  Scene copy = scene;
  // The copy keeps the header's versionText; when that is empty, Begin derives the text from the
  // new version.
  copy.header.version = version;
  return Serialise(copy, offsets);
}

// Turns an errno value into a short reason. The caller reads errno directly after the failed call,
// before another call can change it.
std::string WhyNotCreated(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "no such file or folder";
    case EISDIR: return "a folder";
    case EACCES: return "permission denied";
    case ENAMETOOLONG: return "file name too long";
    default: return std::strerror(error);
  }
}

bool WriteFile(const Scene& scene, const std::string& path, std::string* error) {
  Writer w;
  // A failed Open skips the scene, and the message handed back is the first one recorded.
  const bool ok = w.Open(path) && WriteScene(scene, w);
  if (!ok && error) *error = w.error();
  return ok;
}

// These overwrite bytes in place and never grow the vector. The offset usually comes from Offsets,
// and for a real the width must match the header's realsDouble: 8 bytes written over a 4-byte real
// would also change the field after it.
void PutInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t v) { Store(bytes, offset, v); }
void PutFloat64(std::vector<uint8_t>& bytes, std::size_t offset, double v) { Store(bytes, offset, v); }
void PutFloat32(std::vector<uint8_t>& bytes, std::size_t offset, float v) { Store(bytes, offset, v); }

}  // namespace scenewriter
