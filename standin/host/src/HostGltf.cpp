// The GLB save: the document checked, the node tree walked once into the model, and the
// file written by tinygltf through the replacing writer.
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "HostDocFileInternal.h"
#include "HostGltfInternal.h"
#include "HostInternal.h"
#include "floor/Placing.h"
#include "host/HostCore.h"
#include "host/HostGltf.h"
#include "host/HostUnitScale.h"

namespace hostgltf {

namespace {

constexpr int32_t kInstanceLink = 1001;  // an instance object's data entry: the object it shows
constexpr int kDeepestInstance = 16;     // instances of instances, and a loop's end

}  // namespace

Matrix3 Matrix3::operator*(const Matrix3& o) const {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
  return r;
}

Matrix3 Matrix3::Transposed() const {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
  return r;
}

Matrix3 HpbMatrix(const HostVector& hpb) {
  const double ch = std::cos(hpb.x), sh = std::sin(hpb.x);
  const double cp = std::cos(hpb.y), sp = std::sin(hpb.y);
  const double cb = std::cos(hpb.z), sb = std::sin(hpb.z);
  Matrix3 heading, pitch, bank;
  // Heading as the import places elements: X onto (cos, 0, sin), Z onto (-sin, 0, cos).
  heading.m[0][0] = ch, heading.m[0][2] = -sh, heading.m[2][0] = sh, heading.m[2][2] = ch;
  pitch.m[1][1] = cp, pitch.m[1][2] = sp, pitch.m[2][1] = -sp, pitch.m[2][2] = cp;
  bank.m[0][0] = cb, bank.m[0][1] = -sb, bank.m[1][0] = sb, bank.m[1][1] = cb;
  return heading * pitch * bank;
}

HostVector HpbFacing(const HostVector& d, double bank) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(length > 0.0) || !std::isfinite(length)) return {0.0, 0.0, bank};
  const double pitch = std::asin(std::fmax(-1.0, std::fmin(1.0, d.y / length)));
  // Straight up or down keeps the heading at 0: any heading looks there.
  const double heading = d.x == 0.0 && d.z == 0.0 ? 0.0 : std::atan2(-d.x, d.z);
  return {heading, pitch, bank};
}

std::array<double, 4> GltfRotation(const Matrix3& r) {
  // The quaternion of the host's rotation, then (x, y, z, w) -> (-x, -y, z, w): the
  // rotation seen through the mirror that turns Z around.
  const double trace = r.m[0][0] + r.m[1][1] + r.m[2][2];
  double x, y, z, w;
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    w = 0.25 * s;
    x = (r.m[2][1] - r.m[1][2]) / s;
    y = (r.m[0][2] - r.m[2][0]) / s;
    z = (r.m[1][0] - r.m[0][1]) / s;
  } else if (r.m[0][0] > r.m[1][1] && r.m[0][0] > r.m[2][2]) {
    const double s = std::sqrt(1.0 + r.m[0][0] - r.m[1][1] - r.m[2][2]) * 2.0;
    w = (r.m[2][1] - r.m[1][2]) / s;
    x = 0.25 * s;
    y = (r.m[0][1] + r.m[1][0]) / s;
    z = (r.m[0][2] + r.m[2][0]) / s;
  } else if (r.m[1][1] > r.m[2][2]) {
    const double s = std::sqrt(1.0 + r.m[1][1] - r.m[0][0] - r.m[2][2]) * 2.0;
    w = (r.m[0][2] - r.m[2][0]) / s;
    x = (r.m[0][1] + r.m[1][0]) / s;
    y = 0.25 * s;
    z = (r.m[1][2] + r.m[2][1]) / s;
  } else {
    const double s = std::sqrt(1.0 + r.m[2][2] - r.m[0][0] - r.m[1][1]) * 2.0;
    w = (r.m[1][0] - r.m[0][1]) / s;
    x = (r.m[0][2] + r.m[2][0]) / s;
    y = (r.m[1][2] + r.m[2][1]) / s;
    z = 0.25 * s;
  }
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  if (w < 0.0) x = -x, y = -y, z = -z, w = -w;  // one of the two for one rotation
  return {-x / n, -y / n, z / n, w / n};
}

double MetresPerUnit(const HostDocument& doc) {
  static constexpr double kMetres[] = {1000.0, 1.0, 0.01, 0.001, 1e-6, 1e-9, 1609.344, 0.9144, 0.3048, 0.0254};
  double scale = 1.0;
  int32_t unit = HOST_UNIT_CM;
  if (doc.settings.size() > HOST_DOCUMENT_SETTINGS_KIND)
    if (const HostValue* v = HostContainerGetValue(&doc.settings[HOST_DOCUMENT_SETTINGS_KIND], HOST_DOCUMENT_UNITSCALE))
      HostUnitScaleGet(v->GetCustomData(), &scale, &unit);
  if (unit < HOST_UNIT_KM || unit > HOST_UNIT_INCH || !std::isfinite(scale) || !(scale > 0.0)) return 0.01;
  return scale * kMetres[unit - HOST_UNIT_KM];
}

Build::Build(const HostDocument& document) : doc(document), metres(MetresPerUnit(document)), tables(document) {
  model.asset.version = "2.0";
  model.asset.generator = "vexal-host";
}

int Build::AddView(uint64_t size, int target) {
  binLength = (binLength + 3) / 4 * 4;
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = binLength;
  view.byteLength = size;
  view.target = target;
  binLength += size;
  model.bufferViews.push_back(std::move(view));
  return static_cast<int>(model.bufferViews.size()) - 1;
}

std::string NameText(const HostString& name) {
  std::string out;
  for (char32_t c : name.Chars()) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(c));
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

bool Hidden(const HostObject& o) { return o.editorMode == HOST_MODE_OFF && o.renderMode == HOST_MODE_OFF; }

bool Finite(const HostVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

template <typename F>
void ForEachObject(const HostNode* first, F f) {
  for (const HostNode* n = first; n; n = n->next)
    if (const auto* o = dynamic_cast<const HostObject*>(n)) {
      f(*o);
      ForEachObject(o->firstChild, f);
    }
}

}  // namespace

VertexTables::VertexTables(const HostDocument& doc) {
  size_t points = 0, corners = 0;
  ForEachObject(doc.objects->firstChild, [&](const HostObject& o) {
    if (const auto* poly = dynamic_cast<const HostPolygonObject*>(&o)) {
      points = std::max(points, poly->points.size());
      corners = std::max(corners, poly->polygons.size() * 4);
    }
  });
  // At most a vertex a corner.
  first.reserve(points);
  next.reserve(corners);
  sources.reserve(corners);
}

namespace {

// Walks the object tree into nodes.
class Nodes {
 public:
  explicit Nodes(Build& build) : b_(build) {}

  std::vector<int> Children(const HostNode* first, int depth) {
    std::vector<int> nodes;
    for (const HostNode* n = first; n; n = n->next)
      if (const auto* o = dynamic_cast<const HostObject*>(n); o && !Hidden(*o)) nodes.push_back(Node(*o, depth));
    return nodes;
  }

 private:
  int Node(const HostObject& o, int depth) {
    tinygltf::Node node;
    node.name = NameText(o.name);
    const HostVector p = GltfAxes(o.position);
    if (p.x != 0.0 || p.y != 0.0 || p.z != 0.0) node.translation = {p.x * b_.metres, p.y * b_.metres, p.z * b_.metres};
    Matrix3 rotation = HpbMatrix(o.rotation);
    TargetRotation(o, &rotation);
    if (const std::array<double, 4> q = GltfRotation(rotation); q[0] != 0.0 || q[1] != 0.0 || q[2] != 0.0)
      node.rotation = {q[0], q[1], q[2], q[3]};
    if (o.scale.x != 1.0 || o.scale.y != 1.0 || o.scale.z != 1.0) node.scale = {o.scale.x, o.scale.y, o.scale.z};
    if (const HostNode* layer = HostNodeGetLayer(&o)) {
      tinygltf::Value::Object extras;
      extras["layer"] = tinygltf::Value(NameText(layer->name));
      node.extras = tinygltf::Value(std::move(extras));
    }
    // An instance shows what it refers to in its own place: that object's mesh, camera or
    // light and its children, nodes of their own that share its meshes.
    const HostObject* shown = &o;
    std::vector<int> children;
    for (int hops = 0; shown->Type() == HOST_OBJECT_INSTANCE && hops < kDeepestInstance; ++hops) {
      const auto* target = dynamic_cast<const HostObject*>(HostContainerGetLink(&shown->data, kInstanceLink));
      if (!target) break;
      shown = target;
    }
    if (shown != &o && shown->Type() != HOST_OBJECT_INSTANCE && depth < kDeepestInstance)
      children = Children(shown->firstChild, depth + 1);
    if (const auto* poly = dynamic_cast<const HostPolygonObject*>(shown)) node.mesh = MeshOf(b_, *poly);
    if (shown->Type() == HOST_OBJECT_CAMERA) node.camera = CameraOf(b_, *shown);
    if (shown->Type() == HOST_OBJECT_LIGHT) {
      tinygltf::Value::Object light;
      light["light"] = tinygltf::Value(LightOf(b_, *shown));
      node.extensions["KHR_lights_punctual"] = tinygltf::Value(std::move(light));
    }
    const int index = static_cast<int>(b_.model.nodes.size());
    b_.model.nodes.push_back(std::move(node));
    std::vector<int> own = Children(o.firstChild, depth);
    children.insert(children.end(), own.begin(), own.end());
    b_.model.nodes[static_cast<size_t>(index)].children = std::move(children);
    if (b_.compression.on) PlaceQuantizedMesh(b_, index);
    return index;
  }

  Build& b_;
};

// The JSON chunk: the model as tinygltf writes it, with the one buffer the binary chunk
// is (tinygltf writes a buffer's length from bytes it holds, and these are written later,
// as they are made).
std::string JsonChunk(const Build& build) {
  std::ostringstream text;
  tinygltf::TinyGLTF gltf;
  if (!gltf.WriteGltfSceneToStream(&build.model, text, false, false)) throw std::runtime_error("not written");
  nlohmann::json json = nlohmann::json::parse(text.str());
  if (build.binLength > 0) json["buffers"] = nlohmann::json::array({{{"byteLength", build.binLength}}});
  AddCompressionToJson(build, &json);
  return json.dump();
}

// The GLB: its header, the JSON chunk and the binary chunk, each chunk padded to 4 bytes
// as the format wants (the JSON with spaces, the binary with zeros); the binary's pieces
// made one by one as they go out.
bool WriteGlb(Build& build, const std::string& json, const vxfloor::WriteBytes& put) {
  auto word = [](uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  };
  const uint64_t jsonLength = (json.size() + 3) / 4 * 4, binLength = (build.binLength + 3) / 4 * 4;
  const uint64_t total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
  std::string head = "glTF" + word(2) + word(static_cast<uint32_t>(total)) + word(static_cast<uint32_t>(jsonLength)) +
                     word(0x4E4F534A);
  if (!put(head) || !put(json) || !put(std::string(jsonLength - json.size(), ' '))) return false;
  if (!binLength) return true;
  if (!put(word(static_cast<uint32_t>(binLength)) + word(0x004E4942))) return false;
  uint64_t written = 0;
  for (const Build::Piece& piece : build.pieces) {
    if (piece.mesh) {
      if (!WriteMesh(build, piece, put, &written)) return false;
      continue;
    }
    static constexpr char kZeros[4] = {};
    const uint64_t pad = (4 - written % 4) % 4;
    if (pad && !put(std::string_view(kZeros, pad))) return false;
    written += pad + piece.bytes.size();
    if (!put(std::string_view(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size()))) return false;
  }
  return written == build.binLength && (binLength == written || put(std::string(binLength - written, '\0')));
}

}  // namespace

std::string WhyNotGlb(const HostDocument& doc) {
  std::string why;
  ForEachObject(doc.objects->firstChild, [&](const HostObject& o) {
    if (!why.empty()) return;
    const std::string name = "\"" + NameText(o.name) + "\"";
    if (!Finite(o.position) || !Finite(o.rotation) || !Finite(o.scale)) {
      why = "the object " + name + " has a placement that is not a finite number";
      return;
    }
    const auto* poly = dynamic_cast<const HostPolygonObject*>(&o);
    if (!poly) return;
    for (const HostVector& p : poly->points)
      if (!Finite(p)) {
        why = "the object " + name + " has a coordinate that is not a finite number";
        return;
      }
    const auto count = static_cast<int64_t>(poly->points.size());
    for (size_t k = 0; k < poly->polygons.size(); ++k) {
      const HostCPolygon& c = poly->polygons[k];
      for (int32_t corner : {c.a, c.b, c.c, c.d})
        if (corner < 0 || corner >= count) {
          why = "the object " + name + " has a polygon (" + std::to_string(k) + ") naming point " +
                std::to_string(corner) + ", which it does not have";
          return;
        }
    }
  });
  return why;
}

}  // namespace hostgltf

bool HostIsGlbPath(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view end = path.substr(path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'l' && (end[3] | 0x20) == 'b';
}

int32_t HostSaveGlbFile(const HostDocument* doc, const HostPath& path, std::string* why, vxfloor::Placement* placement,
                        const HostDocumentProgress* progress, bool compress) {
  using namespace hostgltf;
  std::string unused;
  if (!why) why = &unused;
  if (!doc) return HOST_FILEERROR_INVALID;
  return HostSaveNotingErrors([&]() -> int32_t {
    if (std::string bad = WhyNotGlb(*doc); !bad.empty()) {
      *why = std::move(bad);
      return HOST_FILEERROR_INVALID;
    }
    // Each polygon object's polygons twice: once laid out, once written (a hidden one's
    // not at all, so the stage may end with a step).
    int64_t polygons = 0;
    ForEachObject(doc->objects->firstChild, [&](const HostObject& o) {
      if (const auto* poly = dynamic_cast<const HostPolygonObject*>(&o))
        polygons += static_cast<int64_t>(poly->polygons.size());
    });
    hostdoc::ProgressMeter meter(progress, "Saving document...", 2 * polygons);
    Build build(*doc);
    build.meter = &meter;
    build.compression.on = compress;
    if (compress) PlanUvGrids(build);
    tinygltf::Scene scene;
    // Named always: a scene of no node and no name would be written as nothing at all.
    scene.name = doc->name.Length() > 0 ? NameText(doc->name) : std::string("Scene");
    scene.nodes = Nodes(build).Children(doc->objects->firstChild, 0);
    build.model.scenes.push_back(std::move(scene));
    build.model.defaultScene = 0;
    DeclareCompression(build);
    for (const std::string& line : build.lines) HostConsoleWrite(line.c_str(), 0);
    const std::string json = JsonChunk(build);
    // The whole file's length is a 32-bit number in its header.
    if (28 + json.size() + 3 + build.binLength + 3 > std::numeric_limits<uint32_t>::max()) {
      *why = "the GLB file would be larger than the format's 4 GiB";
      return HOST_FILEERROR_INVALID;
    }
    vxfloor::Placement save(vxfloor::kGlbWriter);
    return vxfloor::WriteFileReplacing(
        path,
        [&](const vxfloor::WriteBytes& put) {
          const bool written = WriteGlb(build, json, put);
          if (written) meter.Advance(2 * polygons);
          return written;
        },
        placement ? placement : &save);
  });
}
