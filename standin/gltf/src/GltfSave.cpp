// The GLB save: the document checked, gathered once into the model (the node tree walked,
// meshes, materials, cameras and lights made as the nodes need them, through the codec
// chosen for the save), its JSON written from the model, and the file written through
// the floor's replacing write, the meshes' bytes made again as they go out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "GltfCodec.h"
#include "GltfFile.h"
#include "GltfImageFolders.h"
#include "GltfModel.h"
#include "floor/Placing.h"
#include "gltf/GlbSave.h"
#include "host/HostCore.h"
#include "host/HostUnitScale.h"

namespace vxgltf {

namespace {

// The nodes instances may add, past the document's own objects: this many times those
// and this many more. A document that would need more (instances of instances, each
// doubling what it shows) is refused as one past the file's size is.
constexpr uint64_t kNodesPerObject = 4, kNodesBeyond = 4096;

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

bool Hidden(const HostObject& o) { return o.editorMode == HOST_MODE_OFF && o.renderMode == HOST_MODE_OFF; }

// An entry of the facts: its text or number, nothing where it holds another type (a
// document from elsewhere) or a number past a float's reach.
std::optional<std::string> FactText(const HostContainer* facts, int32_t id) {
  const HostValue* v = HostContainerGetValue(facts, id);
  if (!v || v->Type() != HostValueType::String) return std::nullopt;
  return NameText(v->GetString());
}
std::optional<int> FactInt(const HostContainer* facts, int32_t id) {
  const HostValue* v = HostContainerGetValue(facts, id);
  if (!v || v->Type() != HostValueType::Int) return std::nullopt;
  return v->GetInt();
}
std::optional<double> FactReal(const HostContainer* facts, int32_t id, double times = 1.0) {
  const HostValue* v = HostContainerGetValue(facts, id);
  if (!v || v->Type() != HostValueType::Float) return std::nullopt;
  const double real = v->GetFloat() * times;
  if (!std::isfinite(static_cast<float>(real))) return std::nullopt;
  return real;
}

// What the import wrote of the object: its own story, class and element, and on an
// import's root the scene's stories (each by its name; a floor in metres).
void ReadBuildingFacts(const HostObject& o, double metres, Node* node) {
  const HostContainer* facts = HostContainerGetContainerRef(&o.data, HOST_BUILDING_FACTS);
  if (!facts) return;
  node->story = FactText(facts, HOST_BUILDINGFACTS_STORY);
  node->cls = FactText(facts, HOST_BUILDINGFACTS_CLASS);
  node->element = FactText(facts, HOST_BUILDINGFACTS_ELEMENT);
  if (node->story) {
    node->level = FactInt(facts, HOST_BUILDINGFACTS_STORYLEVEL);
    node->elevation = FactReal(facts, HOST_BUILDINGFACTS_ELEVATION);
  }
  const HostContainer* stories = HostContainerGetContainerRef(facts, HOST_BUILDINGFACTS_STORIES);
  if (!stories) return;
  for (int32_t i = 0; i < stories->Count(); ++i) {
    const HostValue& entry = stories->ValueAt(i);
    if (entry.Type() != HostValueType::Container) continue;
    const HostContainer* story = entry.GetContainer();
    std::optional<std::string> name = story ? FactText(story, HOST_BUILDINGFACTS_STORY) : std::nullopt;
    if (!name || name->empty()) continue;
    node->stories.push_back({std::move(*name), FactInt(story, HOST_BUILDINGFACTS_STORYLEVEL),
                             FactReal(story, HOST_BUILDINGFACTS_ELEVATION),
                             FactReal(story, HOST_BUILDINGFACTS_FLOOR, metres)});
  }
}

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

// Walks the object tree into nodes, with a stack of its own: a node's children are the
// children of what it shows (an instance's object) and then its own. An instance that
// reaches an object being walked (itself, an ancestor, an instance being shown) would
// draw itself without end: it draws nothing there, with one line naming it.
class Nodes {
 public:
  explicit Nodes(Build& build) : b_(build) {
    uint64_t objects = 0;
    std::vector<const HostObject*> instances;
    ForEachObject(b_.doc.objects->firstChild, [&](const HostObject& o) {
      ++objects;
      if (o.Type() == HOST_OBJECT_INSTANCE) instances.push_back(&o);
    });
    most_ = objects * kNodesPerObject + kNodesBeyond;
    // The instances of each object, those the chains pass through outside the tree too.
    std::unordered_map<const HostObject*, std::vector<const HostObject*>> showing;
    std::unordered_set<const HostObject*> seen(instances.begin(), instances.end());
    while (!instances.empty()) {
      const HostObject* instance = instances.back();
      instances.pop_back();
      const HostObject* target = LinkOf(*instance);
      if (!target) continue;
      showing[target].push_back(instance);
      if (target->Type() == HOST_OBJECT_INSTANCE && seen.insert(target).second) instances.push_back(target);
    }
    PlaceChains(showing);
  }

  // The nodes of the tree below `first`; false (with *why) when instances would make
  // more nodes than the document can need.
  bool Walk(const HostNode* first, std::string* why) {
    std::vector<int>* roots = &b_.model.scene.nodes;
    struct Level {
      const HostNode* next;  // the next sibling to visit
      int parent;            // its node, -1 for the scene
      size_t path;           // how much of path_ leads to it
    };
    std::vector<Level> levels{{first, -1, 0}};
    while (!levels.empty()) {
      Level& level = levels.back();
      const HostNode* n = level.next;
      if (!n) {
        levels.pop_back();
        continue;
      }
      level.next = n->next;
      const auto* o = dynamic_cast<const HostObject*>(n);
      if (!o || Hidden(*o)) continue;
      const int parent = level.parent;
      Cut(level.path);
      if (walked_ >= most_) {
        *why = "the instances would make more than " + std::to_string(most_) + " nodes of the document's " +
               std::to_string((most_ - kNodesBeyond) / kNodesPerObject) + " objects";
        return false;
      }
      const HostObject* shown = Shown(*o);
      const int index = MakeNode(*o, shown);
      ++walked_;
      // The codec places the mesh now (a node of the mesh's own, the encoded codec's: right
      // after the owner's, before the children below).
      b_.codec.Place(b_, index);
      if (parent < 0)
        roots->push_back(index);
      else
        b_.model.nodes[static_cast<size_t>(parent)].children.push_back(index);
      // Own children go after what is shown: pushed first, walked last.
      Enter(o);
      const size_t own = path_.size();
      if (o->firstChild) levels.push_back({o->firstChild, index, own});
      if (shown && shown != o && shown->Type() != HOST_OBJECT_INSTANCE && shown->firstChild) {
        EnterChain(o, shown);
        levels.push_back({shown->firstChild, index, path_.size()});
      }
    }
    return true;
  }

 private:
  // What an instance shows, through instances of instances; the object itself when it is
  // none, null when the chain reaches an object on the walk's path or comes back to one of
  // its own (its line written).
  const HostObject* Shown(const HostObject& o) {
    if (o.Type() != HOST_OBJECT_INSTANCE) return &o;
    const Answer answer = Resolve(o);
    if (answer.hit) {
      b_.lines.push_back("GLB: the instance \"" + NameText(o.name) + "\" shows \"" + NameText(answer.hit->name) +
                         "\", which holds it: it draws nothing there");
      return nullptr;
    }
    return answer.shown;
  }

  // An instance's chain followed once for the path it is met on: each instance passed
  // keeps its answer, so that the next instance whose chain leads into it stops there
  // (a chain of instances of instances is then walked once, not once per instance). An
  // answer holds for its path only (what the chain reaches on the path is what it meets);
  // the path comes back with its number when the walk returns to it.
  struct Answer {
    const HostObject* shown;  // what the chain ends at, without a hit
    const HostObject* hit;    // the first object met on the path or met again
  };
  using AnswerKey = std::pair<const HostObject*, uint64_t>;  // the instance and the path's number
  struct AnswerKeyHash {
    size_t operator()(const AnswerKey& k) const {
      return std::hash<const HostObject*>()(k.first) ^ (std::hash<uint64_t>()(k.second) * 0x9E3779B97F4A7C15u);
    }
  };
  Answer Resolve(const HostObject& o) {
    const uint64_t path = PathNumber();
    const auto known = [&](const HostObject* x) {
      const auto it = answers_.find({x, path});
      return it != answers_.end() ? &it->second : nullptr;
    };
    if (const Answer* a = known(&o)) return *a;
    std::vector<const HostObject*> chain{&o};
    std::unordered_map<const HostObject*, size_t> at{{&o, 0}};
    Answer end{nullptr, nullptr};
    size_t loop = SIZE_MAX;  // where the chain's loop begins, when it comes back to itself
    for (const HostObject* x = &o;;) {
      const HostObject* target = LinkOf(*x);
      if (!target) {
        end.shown = x;
        break;
      }
      if (OnPath(target)) {
        end.hit = target;
        break;
      }
      if (const auto seen = at.find(target); seen != at.end()) {
        end.hit = target;
        loop = seen->second;
        break;
      }
      if (const Answer* a = known(target)) {
        end = *a;
        break;
      }
      if (target->Type() != HOST_OBJECT_INSTANCE) {
        end.shown = target;
        break;
      }
      at.emplace(target, chain.size());
      chain.push_back(target);
      x = target;
    }
    // On a loop each instance comes back to itself first, unless the chain's first one,
    // the one object not looked for on the path, is there and comes sooner.
    const HostObject* first = loop == 0 && OnPath(&o) ? &o : nullptr;
    for (size_t i = 0; i < chain.size(); ++i) {
      Answer a = end;
      if (loop != SIZE_MAX && i > loop) a.hit = first ? first : chain[i];
      answers_[{chain[i], path}] = a;
    }
    return answers_[{&o, path}];
  }

  int MakeNode(const HostObject& o, const HostObject* shown) {
    Node node;
    node.name = NameText(o.name);
    const HostVector p = GltfAxes(o.position);
    if (p.x != 0.0 || p.y != 0.0 || p.z != 0.0) node.translation = {p.x * b_.metres, p.y * b_.metres, p.z * b_.metres};
    Matrix3 rotation = HpbMatrix(o.rotation);
    TargetRotation(o, &rotation);
    if (const std::array<double, 4> q = GltfRotation(rotation); q[0] != 0.0 || q[1] != 0.0 || q[2] != 0.0)
      node.rotation = {q[0], q[1], q[2], q[3]};
    if (o.scale.x != 1.0 || o.scale.y != 1.0 || o.scale.z != 1.0) node.scale = {o.scale.x, o.scale.y, o.scale.z};
    if (const HostNode* layer = HostNodeGetLayer(&o)) node.layer = NameText(layer->name);
    ReadBuildingFacts(o, b_.metres, &node);
    // An instance shows what it refers to in its own place: that object's mesh, camera or
    // light and its children, nodes of their own that share its meshes.
    if (shown && shown->Type() != HOST_OBJECT_INSTANCE) {
      if (const auto* poly = dynamic_cast<const HostPolygonObject*>(shown)) node.mesh = MeshOf(b_, *poly);
      if (shown->Type() == HOST_OBJECT_CAMERA) node.camera = CameraOf(b_, *shown);
      if (shown->Type() == HOST_OBJECT_LIGHT) node.light = LightOf(b_, *shown);
    }
    b_.model.nodes.push_back(std::move(node));
    return static_cast<int>(b_.model.nodes.size()) - 1;
  }

  static const HostObject* LinkOf(const HostObject& instance) {
    return dynamic_cast<const HostObject*>(HostContainerGetLink(&instance.data, HOST_INSTANCE_LINK));
  }

  // The instances' chains that end at an object which is no instance form a tree below
  // it, numbered in one walk so that whether one instance's chain passes through another
  // is a look at their numbers (an instance's `in` to `out` holds those of the instances
  // that lead to it). Chains that come back to themselves are in none.
  struct ChainPlace {
    const HostObject* end;  // what the chain shows
    uint64_t in, out;
  };
  void PlaceChains(const std::unordered_map<const HostObject*, std::vector<const HostObject*>>& showing) {
    uint64_t count = 0;
    for (const auto& [end, instances] : showing) {
      if (end->Type() == HOST_OBJECT_INSTANCE) continue;
      std::vector<std::pair<const HostObject*, size_t>> stack{{end, 0}};
      places_[end] = {end, count++, 0};
      while (!stack.empty()) {
        const HostObject* x = stack.back().first;
        const auto below = showing.find(x);
        if (below != showing.end() && stack.back().second < below->second.size()) {
          const HostObject* next = below->second[stack.back().second++];
          places_[next] = {end, count++, 0};
          stack.emplace_back(next, 0);
        } else {
          places_[x].out = count;
          stack.pop_back();
        }
      }
    }
  }

  // On the path: entered itself, or passed through by the chain of an instance being shown.
  bool OnPath(const HostObject* o) const {
    if (onPath_.count(o) != 0) return true;
    const auto place = places_.find(o);
    if (place == places_.end()) return false;
    const auto chains = chainsOnPath_.find(place->second.end);
    if (chains == chainsOnPath_.end()) return false;
    for (const HostObject* from : chains->second) {
      const auto start = places_.find(from);
      if (start != places_.end() && place->second.in <= start->second.in && start->second.out <= place->second.out)
        return true;
    }
    return false;
  }
  // Each path as walked has a number of its own, given back with the path: 0 is the empty one.
  uint64_t PathNumber() const { return path_.empty() ? 0 : path_.back().number; }
  void Enter(const HostObject* o) {
    path_.push_back({o, nullptr, ++paths_});
    ++onPath_[o];
  }
  // The objects from `instance`'s chain to what it shows, `end`, as one step of the path.
  void EnterChain(const HostObject* instance, const HostObject* end) {
    path_.push_back({end, instance, ++paths_});
    chainsOnPath_[end].push_back(instance);
  }
  void Cut(size_t length) {
    while (path_.size() > length) {
      const PathStep& step = path_.back();
      if (step.chainFrom) {
        auto it = chainsOnPath_.find(step.object);
        it->second.pop_back();
        if (it->second.empty()) chainsOnPath_.erase(it);
      } else {
        auto it = onPath_.find(step.object);
        if (--it->second == 0) onPath_.erase(it);
      }
      path_.pop_back();
    }
  }

  Build& b_;
  uint64_t most_ = 0;
  uint64_t walked_ = 0;  // the objects' nodes made, not counting the codec's own
  // The objects the node being made lies within, as the walk went: ancestors and the
  // instances (and what they show) it came through; counted for a quick look, a chain
  // by its first instance.
  struct PathStep {
    const HostObject* object;     // entered, or the end of the chain
    const HostObject* chainFrom;  // the chain's first instance; null for an object entered
    uint64_t number;              // of the path up to it
  };
  std::vector<PathStep> path_;
  std::unordered_map<const HostObject*, int> onPath_;
  std::unordered_map<const HostObject*, std::vector<const HostObject*>> chainsOnPath_;  // by their end
  std::unordered_map<const HostObject*, ChainPlace> places_;
  uint64_t paths_ = 0;
  std::unordered_map<AnswerKey, Answer, AnswerKeyHash> answers_;
};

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
  if (!Nodes(b).Walk(doc.objects->firstChild, why) || !(*why = CameraPlanes(b)).empty()) return false;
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

}  // namespace vxgltf

bool HostIsGlbPath(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view end = path.substr(path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'l' && (end[3] | 0x20) == 'b';
}

int32_t HostSaveGlbFile(const HostDocument* doc, const HostPath& path, std::string* why, vxfloor::Placement* placement,
                        const HostDocumentProgress* progress, bool compress, const std::vector<HostPath>& imagesFrom) {
  using namespace vxgltf;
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
