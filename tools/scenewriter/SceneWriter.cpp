#include "SceneWriter.h"

#include <bit>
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
  if (offset > bytes.size() || bytes.size() - offset < sizeof v) {
    std::fprintf(stderr, "scenewriter: store of %zu bytes at %zu past the end (%zu)\n", sizeof v,
                 offset, bytes.size());
    std::abort();
  }
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

}  // namespace

const std::array<const char*, kCountKinds> kCountNames = {
    "Shader", "Texture", "Shader Internal", "Shader C4D", "Class", "Story", "Layer", "Element",
    "Point", "Uvw", "Normal", "Polygon", "Light", "CameraSet", "Camera",
};

const char* VersionText(int32_t version) {
  for (const auto& v : kVersions)
    if (v.code == version) return v.text;
  return "Unknown";
}

int32_t VersionFromText(std::string_view text) {
  for (const auto& v : kVersions)
    if (text == v.text) return v.code;
  return 0;
}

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

Param Param::Vector(std::string name, const Vec3& v) {
  return Numbers(std::move(name), 3, 1, {v[0], v[1], v[2]});
}

std::optional<std::size_t> Offsets::Find(std::string_view key) const {
  auto it = map_.find(std::string(key));
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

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

Writer::~Writer() {
  if (file_) std::fclose(file_);
}

bool Writer::Open(const std::string& path) {
  if (stage_ != Stage::Start || file_ || used_ != 0) {
    Fail("Open after writing began");
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    Fail("cannot open " + path + " for writing");
    return false;
  }
  buf_.resize(kFileBuffer);
  return true;
}

void Writer::Fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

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

void Writer::MarkKey(const std::string& key) { offsets_->Set(key, size()); }

void Writer::Mark(const char* section, int64_t index, const char* field) {
  if (!offsets_) return;
  std::string k = Key(section, index);
  if (field) {
    k += '.';
    k += field;
  }
  MarkKey(k);
}

void Writer::Flush() {
  if (!file_ || used_ == 0) return;
  if (std::fwrite(buf_.data(), 1, used_, file_) != used_) Fail("write failed");
  flushed_ += used_;
  used_ = 0;
}

void Writer::Reserve(std::size_t n) {
  if (buf_.size() - used_ >= n) return;
  if (file_) {
    Flush();
    if (buf_.size() >= n) return;
  }
  std::size_t want = buf_.size() ? buf_.size() * 2 : 4096;
  while (want - used_ < n) want *= 2;
  buf_.resize(want);
}

void Writer::Raw(const void* p, std::size_t n) {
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

void Writer::Str(const Text& t) {
  const int32_t natural = static_cast<int32_t>(t.value.size() + (t.terminate ? 1 : 0));
  Int(t.length.value_or(natural));
  Raw(t.value.data(), t.value.size());
  if (t.terminate) Bool(false);
}

void Writer::Append(const std::vector<uint8_t>& bytes) { Raw(bytes.data(), bytes.size()); }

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
    Mark("box", i, nullptr);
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
  if (!Enter(Stage::Shaders, "shaders")) return;
  const int64_t i = counts_[Index(Count::Shader)]++;
  Mark("shaders", i, nullptr);
  Mark("shaders", i, "name");
  Str(s.name);
  if (version_ > 20001) {
    Mark("shaders", i, "value");
    Int(s.value);
    Mark("shaders", i, "kind");
    Int(s.kind);
  }
  Mark("shaders", i, "colour");
  Reals(s.colour.data(), 3);
}

void Writer::Add(const Texture& t) {
  if (!Enter(Stage::Textures, "textures")) return;
  const int64_t i = counts_[Index(Count::Texture)]++;
  Mark("textures", i, nullptr);
  Mark("textures", i, "name");
  char name[32] = {};
  std::memcpy(name, t.name.data(), std::min<std::size_t>(t.name.size(), 32));
  Raw(name, 32);
  Mark("textures", i, "path");
  Str(t.path);
  Mark("textures", i, "size");
  UInt(t.size.value_or(static_cast<uint32_t>(t.data.size())));
  Mark("textures", i, "data");
  Append(t.data);
}

void Writer::Add(const InternalShader& s) {
  if (!Enter(Stage::InternalShaders, "internalShaders")) return;
  const int64_t i = counts_[Index(Count::ShaderInternal)]++;
  Mark("internalShaders", i, nullptr);
  Mark("internalShaders", i, "hasTexture");
  Bool(s.hasTexture);
  if (s.hasTexture) {
    Mark("internalShaders", i, "textureName");
    Str(s.textureName);
    Mark("internalShaders", i, "angle");
    Real(s.angle);
    Mark("internalShaders", i, "tileWidth");
    Real(s.tileWidth);
    Mark("internalShaders", i, "tileHeight");
    Real(s.tileHeight);
    Mark("internalShaders", i, "flags");
    const int flags = version_ >= 20011 ? 4 : 2;
    for (int f = 0; f < flags; ++f) Bool(s.flags[f]);
  }
  Mark("internalShaders", i, "hasValues");
  Bool(s.hasValues);
  if (s.hasValues) {
    Mark("internalShaders", i, "pair");
    Reals(s.pair.data(), 2);
    Mark("internalShaders", i, "values");
    Reals(s.values.data(), 11);
  }
}

void Writer::Block(const ParamBlock& block, const std::string& key) {
  if (offsets_) MarkKey(key);
  Int(block.count.value_or(static_cast<int32_t>(block.params.size())));
  for (std::size_t j = 0; j < block.params.size(); ++j) {
    const Param& p = block.params[j];
    std::string pk;
    auto mark = [&](const char* field) {
      if (offsets_) MarkKey(field ? pk + "." + field : pk);
    };
    if (offsets_) pk = key + ".params[" + std::to_string(j) + "]";
    mark(nullptr);
    Str(p.name);
    mark("kind");
    Int(p.kind);
    if (p.kind == 0) continue;
    if (p.kind == 1) {
      mark("number");
      Real(p.number);
    } else if (p.kind == 2) {
      mark("text");
      Str(p.text);
    } else {
      mark("rows");
      Int(p.rows);
      mark("cols");
      Int(p.cols);
      const std::size_t n = p.kind == 4 ? p.texts.size() : p.numbers.size();
      for (std::size_t c = 0; c < n; ++c) {
        if (offsets_) MarkKey(pk + ".cells[" + std::to_string(c) + "]");
        if (p.kind == 4)
          Str(p.texts[c]);
        else
          Real(p.numbers[c]);
      }
    }
  }
}

void Writer::AddMaterial(const ParamBlock& block) {
  if (!Enter(Stage::Materials, "materials")) return;
  if (!HasLongTrailer(version_)) return;   // the section does not exist before 2.20
  const int64_t i = counts_[Index(Count::ShaderC4D)]++;
  Block(block, offsets_ ? Key("materials", i) : std::string());
}

void Writer::Add(const Class& c) {
  if (!Enter(Stage::Classes, "classes")) return;
  const int64_t i = counts_[Index(Count::Class)]++;
  Mark("classes", i, nullptr);
  if (version_ >= 20012) {
    Mark("classes", i, "type");
    Int(c.type);
  }
  Mark("classes", i, "name");
  Str(c.name);
}

void Writer::Add(const Story& s) {
  if (!Enter(Stage::Stories, "stories")) return;
  const int64_t i = counts_[Index(Count::Story)]++;
  Mark("stories", i, nullptr);
  Mark("stories", i, "value");
  Int(s.value);
  Mark("stories", i, "name");
  Str(s.name);
  Mark("stories", i, "real1");
  Real(s.real1);
  Mark("stories", i, "real2");
  Real(s.real2);
}

void Writer::Add(const Layer& l) {
  if (!Enter(Stage::Layers, "layers")) return;
  const int64_t i = counts_[Index(Count::Layer)]++;
  Mark("layers", i, nullptr);
  Mark("layers", i, "name");
  Str(l.name);
}

void Writer::Add(const Element& e) {
  if (!Enter(Stage::Elements, "elements")) return;
  const int64_t i = counts_[Index(Count::Element)]++;
  const int32_t v = version_;
  Mark("elements", i, nullptr);
  Mark("elements", i, "layer");
  Int(e.layer);
  Mark("elements", i, "cls");
  Int(e.cls);
  Mark("elements", i, "story");
  Int(e.story);
  if (v >= 20500) {
    Mark("elements", i, "id");
    Str(e.id);
  }
  Mark("elements", i, "placed");
  Bool(e.placed);
  if (!e.placed) return;
  Mark("elements", i, "objectName");
  Str(e.objectName);
  Mark("elements", i, "position");
  Reals(e.position.data(), 3);
  Mark("elements", i, "angle");
  Real(e.angle);
  Mark("elements", i, "refSize");
  Reals(e.refSize.data(), 2);
  Mark("elements", i, "mirrored");
  Bool(e.mirrored);
  Mark("elements", i, "placedSize");
  Reals(e.placedSize.data(), 2);
  Mark("elements", i, "refSizeZ");
  Real(e.refSize[2]);
  if (v > 20006) {
    Mark("elements", i, "placedSizeZ");
    Real(e.placedSize[2]);
  }
  if (v >= 20011 && v <= 20499) {
    Mark("elements", i, "id");
    Str(e.id);
  }
  if (v >= 20200) {
    Mark("elements", i, "flagE");
    Bool(e.flagE);
  }
}

void Writer::Point(double x, double y, double z) {
  if (stage_ != Stage::Points && !Enter(Stage::Points, "points")) return;
  const int64_t i = counts_[Index(Count::Point)]++;
  if (offsets_) Mark("points", i, nullptr);
  const double p[3] = {x, y, z};
  Reals(p, 3);
}

void Writer::Uvw(const Uv* corners, int32_t count) {
  if (stage_ != Stage::Uvws && !Enter(Stage::Uvws, "uvws")) return;
  const int64_t i = counts_[Index(Count::Uvw)]++;
  if (offsets_) {
    Mark("uvws", i, nullptr);
    Mark("uvws", i, "count");
  }
  Int(count);
  for (int32_t c = 0; c < count; ++c) {
    if (offsets_) MarkKey(Key("uvws", i) + ".corners[" + std::to_string(c) + "]");
    Reals(corners[c].data(), 2);
  }
}

void Writer::Add(const scenewriter::Uvw& u) {
  if (stage_ != Stage::Uvws && !Enter(Stage::Uvws, "uvws")) return;
  const int64_t i = counts_[Index(Count::Uvw)]++;
  Mark("uvws", i, nullptr);
  Mark("uvws", i, "count");
  Int(u.count.value_or(static_cast<int32_t>(u.corners.size())));
  for (std::size_t c = 0; c < u.corners.size(); ++c) {
    if (offsets_) MarkKey(Key("uvws", i) + ".corners[" + std::to_string(c) + "]");
    Reals(u.corners[c].data(), 2);
  }
}

void Writer::Normal(double x, double y, double z) {
  if (stage_ != Stage::Normals && !Enter(Stage::Normals, "normals")) return;
  const int64_t i = counts_[Index(Count::Normal)]++;
  if (offsets_) Mark("normals", i, nullptr);
  const double n[3] = {x, y, z};
  Reals(n, 3);
}

void Writer::Polygon(int32_t shader, int32_t element, const int32_t* points, int32_t count) {
  if (stage_ != Stage::Polygons && !Enter(Stage::Polygons, "polygons")) return;
  const int64_t i = counts_[Index(Count::Polygon)]++;
  if (offsets_) {
    Mark("polygons", i, nullptr);
    Mark("polygons", i, "shader");
    offsets_->Set(Key("polygons", i) + ".element", size() + 4);
    offsets_->Set(Key("polygons", i) + ".count", size() + 8);
    for (int32_t c = 0; c < count; ++c)
      offsets_->Set(Key("polygons", i) + ".points[" + std::to_string(c) + "]", size() + 12 + 4 * c);
  }
  Reserve(12 + 4 * std::size_t(count > 0 ? count : 0));
  const int32_t head[3] = {shader, element, count};
  Raw(head, sizeof head);
  if (count > 0) Raw(points, 4 * std::size_t(count));
}

void Writer::Add(const scenewriter::Polygon& p) {
  if (stage_ != Stage::Polygons && !Enter(Stage::Polygons, "polygons")) return;
  const int32_t n = static_cast<int32_t>(p.points.size());
  if (!p.count || *p.count == n) {
    Polygon(p.shader, p.element, p.points.data(), n);
    return;
  }
  const int64_t i = counts_[Index(Count::Polygon)]++;
  Mark("polygons", i, nullptr);
  Mark("polygons", i, "shader");
  Int(p.shader);
  Mark("polygons", i, "element");
  Int(p.element);
  Mark("polygons", i, "count");
  Int(*p.count);
  for (int32_t c = 0; c < n; ++c) {
    if (offsets_) MarkKey(Key("polygons", i) + ".points[" + std::to_string(c) + "]");
    Int(p.points[c]);
  }
}

void Writer::Add(const Light& l) {
  if (!Enter(Stage::Lights, "lights")) return;
  const int64_t i = counts_[Index(Count::Light)]++;
  const int32_t v = version_;
  Mark("lights", i, nullptr);
  if (v >= 20200) {
    Mark("lights", i, "element");
    Int(l.element);
  }
  Mark("lights", i, "type");
  Int(l.type);
  Mark("lights", i, "name");
  Str(l.name);
  if (v >= 20200) {
    Mark("lights", i, "nameNumber");
    Int(l.nameNumber);
  }
  if (v >= 20002 && v <= 20199) {
    Mark("lights", i, "unused");
    Int(l.unused[0]);
    Int(l.unused[1]);
  }
  if (v >= 20200) {
    Mark("lights", i, "colour");
    Reals(l.colour.data(), 3);
    Mark("lights", i, "position");
    Reals(l.position.data(), 3);
    Mark("lights", i, "target");
    Reals(l.target.data(), 3);
  } else {
    Mark("lights", i, "positionPoint");
    Int(l.positionPoint);
    Mark("lights", i, "colourPoint");
    Int(l.colourPoint);
  }
  Mark("lights", i, "shadowType");
  Int(l.shadowType);
  Mark("lights", i, "brightness");
  Real(l.brightness);
  if (v > 20001) {
    Mark("lights", i, "spot");
    Reals(l.spot.data(), 7);
  }
  if (v >= 20200) {
    Block(l.params, offsets_ ? Key("lights", i) + ".params" : std::string());
  } else {
    Mark("lights", i, "targetPoint");
    Int(l.targetPoint);
  }
}

void Writer::Add(const CameraSet& c) {
  if (!Enter(Stage::CameraSets, "cameraSets")) return;
  if (!HasLongTrailer(version_)) return;   // the section does not exist before 2.20
  const int64_t i = counts_[Index(Count::CameraSet)]++;
  Mark("cameraSets", i, nullptr);
  Mark("cameraSets", i, "name");
  Str(c.name);
}

void Writer::Add(const Camera& c) {
  if (!Enter(Stage::Cameras, "cameras")) return;
  const int64_t i = counts_[Index(Count::Camera)]++;
  const bool modern = version_ >= 20200;
  Mark("cameras", i, nullptr);
  Mark("cameras", i, "name");
  Str(c.name);
  if (modern) {
    Mark("cameras", i, "nameNumber");
    Int(c.nameNumber);
    Mark("cameras", i, "text");
    Str(c.text);
    Mark("cameras", i, "position");
    Reals(c.position.data(), 3);
    Mark("cameras", i, "target");
    Reals(c.target.data(), 3);
  } else {
    Mark("cameras", i, "positionPoint");
    Int(c.positionPoint);
    Mark("cameras", i, "targetPoint");
    Int(c.targetPoint);
  }
  Mark("cameras", i, "fov");
  Real(c.fov);
  if (modern) {
    Mark("cameras", i, "roll");
    Real(c.roll);
    Mark("cameras", i, "cameraSet");
    Int(c.cameraSet);
  }
}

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
      if (!longTrailer && (c == Index(Count::ShaderC4D) || c == Index(Count::CameraSet))) continue;
      if (offsets_) MarkKey(std::string("trailer.") + kCountNames[c]);
      Int(trailer.counts[c].value_or(static_cast<int32_t>(counts_[c])));
    }
    if (offsets_) MarkKey("afterTrailer");
    Append(trailer.after);
    if (offsets_) MarkKey("end");
  }
  if (file_) {
    Flush();
    if (std::fclose(file_) != 0) Fail("close failed");
    file_ = nullptr;
    buf_.clear();
    buf_.shrink_to_fit();
  } else {
    buf_.resize(used_);
  }
  return ok();
}

std::vector<uint8_t> Writer::TakeBytes() {
  std::vector<uint8_t> out = std::move(buf_);
  out.resize(used_);
  buf_.clear();
  used_ = 0;
  return out;
}

// ---------------------------------------------------------------------------------------

void BeginScene(const Scene& scene, Writer& w) {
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
  copy.header.version = version;
  return Serialise(copy, offsets);
}

bool WriteFile(const Scene& scene, const std::string& path, std::string* error) {
  Writer w;
  const bool ok = w.Open(path) && WriteScene(scene, w);
  if (!ok && error) *error = w.error();
  return ok;
}

void PutInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t v) { Store(bytes, offset, v); }
void PutFloat64(std::vector<uint8_t>& bytes, std::size_t offset, double v) { Store(bytes, offset, v); }
void PutFloat32(std::vector<uint8_t>& bytes, std::size_t offset, float v) { Store(bytes, offset, v); }

}  // namespace scenewriter
