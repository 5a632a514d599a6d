// The document's object tree walked into the model's nodes: each object a node in the
// document's order, what an instance shows below it, what the import says of the object
// in its extras, and the instances that would draw themselves without end cut.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "GltfCodec.h"
#include "GltfModel.h"

namespace vxgltf {

namespace {


// The nodes instances may add, past the document's own objects: this many times those
// and this many more. A document that would need more (instances of instances, each
// doubling what it shows) is refused as one past the file's size is.
constexpr uint64_t kNodesPerObject = 4, kNodesBeyond = 4096;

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

}  // namespace

bool WalkNodes(Build& build, const HostNode* first, std::string* why) { return Nodes(build).Walk(first, why); }

}  // namespace vxgltf
