// The GLB save: the document checked, gathered once into the model (the node tree walked
// in GltfNodes.cpp, meshes, materials, cameras and lights made as the nodes need them,
// through the codec chosen for the save), its JSON written from the model, and the file
// written through the floor's replacing write, the meshes' bytes made again as they go
// out; and what GltfModel.h defines of the model, the axes and the units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "GltfCodec.h"
#include "GltfFile.h"
#include "GltfImageFolders.h"
#include "GltfModel.h"
#include "floor/Placing.h"
#include "gltf/GlbSave.h"
#include "host/HostCore.h"
#include "host/HostUnitScale.h"

namespace vxgltf {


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

namespace {

// The document's unit scale: how many of which unit one of its units is; false where
// it holds none a length can be made of (then it is the host's default, 1 cm).
bool UnitScaleOf(const HostDocument& doc, double* scale, int32_t* unit) {
  *scale = 1.0;
  *unit = HOST_UNIT_CM;
  if (doc.settings.size() > HOST_DOCUMENT_SETTINGS_KIND)
    if (const HostValue* v = HostContainerGetValue(&doc.settings[HOST_DOCUMENT_SETTINGS_KIND], HOST_DOCUMENT_UNITSCALE))
      HostUnitScaleGet(v->GetCustomData(), scale, unit);
  if (*unit < HOST_UNIT_KM || *unit > HOST_UNIT_INCH || !std::isfinite(*scale) || !(*scale > 0.0)) {
    *scale = 1.0, *unit = HOST_UNIT_CM;
    return false;
  }
  return true;
}

}  // namespace

double MetresPerUnit(const HostDocument& doc) {
  static constexpr double kMetres[] = {1000.0, 1.0, 0.01, 0.001, 1e-6, 1e-9, 1609.344, 0.9144, 0.3048, 0.0254};
  double scale;
  int32_t unit;
  UnitScaleOf(doc, &scale, &unit);
  return scale * kMetres[unit - HOST_UNIT_KM];
}

std::string UnitName(const HostDocument& doc) {
  static constexpr const char* kNames[] = {"km", "m", "cm", "mm", "um", "nm", "mi", "yd", "ft", "in"};
  double scale;
  int32_t unit;
  UnitScaleOf(doc, &scale, &unit);
  return scale == 1.0 ? kNames[unit - HOST_UNIT_KM] : "";
}

double LinearFromDisplay(double display) {
  const double c = std::isfinite(display) ? std::clamp(display, 0.0, 1.0) : 0.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double DrawnOverReal(const HostObject& object, double metresPerUnit) {
  for (const HostNode* n = &object; n; n = n->parent) {
    const auto* o = dynamic_cast<const HostObject*>(n);
    if (!o) break;
    const HostTag* tag = HostObjectGetTag(o, HOST_IMPORT_TAG, 0);
    if (!tag) continue;
    const double scale = HostContainerGetFloat(&tag->data, HOST_IMPORTTAG_SCALE, 0.0);
    // One file metre (real size) became `scale` units of `metresPerUnit` metres each.
    const double drawn = scale * metresPerUnit;
    return std::isfinite(drawn) && drawn > 0.0 ? drawn : 1.0;
  }
  return 1.0;
}

std::optional<double> DocumentDrawnOverReal(const HostDocument& doc, double metresPerUnit) {
  std::optional<double> drawn;
  bool agree = true;
  ForEachObject(doc.objects->firstChild, [&](const HostObject& o) {
    if (!HostObjectGetTag(&o, HOST_IMPORT_TAG, 0)) return;
    const double here = DrawnOverReal(o, metresPerUnit);
    agree = agree && (!drawn || *drawn == here);
    drawn = here;
  });
  return agree ? drawn : std::nullopt;
}

Build::Build(const HostDocument& document, MeshCodec& meshCodec)
    : doc(document), metres(MetresPerUnit(document)), codec(meshCodec), tables(document) {}

Build::~Build() = default;

int Model::AddView(uint64_t size, int target) {
  binLength = (binLength + 3) / 4 * 4;
  BufferView view;
  view.byteOffset = binLength;
  view.byteLength = size;
  view.target = target;
  binLength += size;
  bufferViews.push_back(std::move(view));
  return static_cast<int>(bufferViews.size()) - 1;
}

int Model::AddAccessor(uint64_t size, int componentType, const char* type, uint64_t count, int target) {
  Accessor a;
  a.bufferView = AddView(size, target);
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  accessors.push_back(std::move(a));
  return static_cast<int>(accessors.size()) - 1;
}

const char* ExtensionName(Extension extension) {
  static constexpr const char* kNames[] = {"KHR_materials_ior",       "KHR_materials_transmission",
                                           "EXT_meshopt_compression", "KHR_mesh_quantization",
                                           "KHR_lights_punctual",     "KHR_texture_transform"};
  return kNames[static_cast<int>(extension)];
}

void Extensions::Use(Extension extension, bool isRequired) {
  used[static_cast<int>(extension)] = true;
  if (isRequired) required[static_cast<int>(extension)] = true;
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

// Finite once a 32-bit float too, as the file holds it.
bool FiniteFloat(double v) { return std::isfinite(static_cast<float>(v)); }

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
  place.reserve(points);
  placed.reserve(points * 3);
  next.reserve(corners);
  sources.reserve(corners);
}

namespace {

// Gathers the document into the build's model through its codec: the codec's plan, the
// node tree walked (meshes, materials, cameras and lights made as the nodes need them),
// the cameras' planes, the buffers. False, with *why naming the object, for a document
// glTF cannot take.
bool Gather(Build& b, std::string* why) {
  b.codec.Plan(b);
  const HostDocument& doc = b.doc;
  // Named always: a scene of no node and no name would be written as nothing at all.
  b.model.scene.name = doc.name.Length() > 0 ? NameText(doc.name) : std::string("Scene");
  // The lengths are metres; a reader that measures says them in the document's unit too.
  b.model.scene.unit = UnitName(doc);
  // A measure says a length at real size, and the drawing's scale beside it.
  b.model.scene.buildingScale = DocumentDrawnOverReal(doc, b.metres);
  if (!WalkNodes(b, doc.objects->firstChild, why) || !(*why = CameraPlanes(b)).empty()) return false;
  // The one buffer the binary chunk is, and what the codec's meshes add.
  if (b.model.binLength > 0) b.model.buffers.push_back({b.model.binLength, false});
  b.codec.Finish(b);
  return true;
}

}  // namespace

std::string WhyNotGlb(const HostDocument& doc) {
  const double metres = MetresPerUnit(doc);
  std::string why;
  ForEachObject(doc.objects->firstChild, [&](const HostObject& o) {
    if (!why.empty()) return;
    // Placements as the nodes hold them: the place in metres, as glTF's readers take it,
    // a 32-bit float.
    const HostVector place{o.position.x * metres, o.position.y * metres, o.position.z * metres};
    for (const HostVector* v : {&place, &o.rotation, &o.scale})
      for (const double c : {v->x, v->y, v->z})
        if (!FiniteFloat(c)) {
          why = "the object \"" + NameText(o.name) + "\" has a placement " + NotAFloat(c, v == &place ? " m" : "");
          return;
        }
    if (const auto* poly = dynamic_cast<const HostPolygonObject*>(&o)) why = WhyNotMesh(*poly, metres);
  });
  return why;
}

bool IsGlbPath(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view end = path.substr(path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'l' && (end[3] | 0x20) == 'b';
}

int32_t SaveGlbFile(const HostDocument* doc, const HostPath& path, std::string* why, vxfloor::Placement* placement,
                    const HostDocumentProgress* progress, bool compress, const std::vector<HostPath>& imagesFrom) {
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
    HostProgressMeter meter(progress, "Saving document...", 2 * polygons);
    const std::unique_ptr<MeshCodec> codec = compress ? MakeEncodedCodec() : MakePlainCodec();
    Build build(*doc, *codec);
    build.meter = &meter;
    build.imagesFrom = imagesFrom;
    if (std::string bad; !Gather(build, &bad)) {
      *why = std::move(bad);
      return HOST_FILEERROR_INVALID;
    }
    for (const std::string& line : build.lines) HostConsoleWrite(line.c_str(), 0);
    const std::string json = JsonText(build.model);
    if (!FitsGlb(json, build.model)) {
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

}  // namespace vxgltf
