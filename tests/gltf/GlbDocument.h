// What the GLB tests compare: a saved document read as the host wrote it (its objects in
// order, each with its number, the one its links use), a GLB read back with tinygltf, and
// the world transforms of both.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace glbtest {

using json = nlohmann::json;

constexpr int kPolygonObject = 5100;
constexpr int kLight = 5102;
constexpr int kCamera = 5103;
constexpr int kInstance = 5126;
constexpr int kTextureTag = 5616;
constexpr int kTargetTag = 5676;
constexpr int kBitmapShader = 5833;
constexpr int kModeOff = 1;  // an object's editor or render mode, off

// An object as the document format holds it (no points or tags yet), for the small
// documents the tests have vexal-host save; `data`: its container's entries.
inline json DocumentObject(int type, const std::string& name, json data = json::array(),
                           json children = json::array()) {
  return {{"type", type},
          {"name", name},
          {"bits", 0},
          {"layer", nullptr},
          {"layerLink", nullptr},
          {"data", {{"id", 0}, {"entries", std::move(data)}}},
          {"position", {0.0, 0.0, 0.0}},
          {"rotation", {0.0, 0.0, 0.0}},
          {"scale", {1.0, 1.0, 1.0}},
          {"editorMode", 2},
          {"renderMode", 2},
          {"tags", json::array()},
          {"children", std::move(children)}};
}

// A column-major 4 x 4 matrix, as glTF keeps one.
using Matrix = std::array<double, 16>;

inline Matrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
  return m;
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  double Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  double Length() const { return std::sqrt(Dot(*this)); }
};

inline Vec3 Translation(const Matrix& m) { return {m[12], m[13], m[14]}; }
inline Vec3 Axis(const Matrix& m, int column) { return {m[column * 4], m[column * 4 + 1], m[column * 4 + 2]}; }

// The node's own transform: its matrix, or translation, rotation and scale.
inline Matrix LocalMatrix(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    Matrix m;
    for (int i = 0; i < 16; ++i) m[i] = node.matrix[i];
    return m;
  }
  const auto& t = node.translation;
  const auto& r = node.rotation;
  const auto& s = node.scale;
  const double x = r.size() == 4 ? r[0] : 0, y = r.size() == 4 ? r[1] : 0, z = r.size() == 4 ? r[2] : 0,
               w = r.size() == 4 ? r[3] : 1;
  const double sx = s.size() == 3 ? s[0] : 1, sy = s.size() == 3 ? s[1] : 1, sz = s.size() == 3 ? s[2] : 1;
  Matrix m = {(1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx,       2 * (x * z - y * w) * sx,       0,
              2 * (x * y - z * w) * sy,       (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy,       0,
              2 * (x * z + y * w) * sz,       2 * (y * z - x * w) * sz,       (1 - 2 * (x * x + y * y)) * sz, 0,
              t.size() == 3 ? t[0] : 0,       t.size() == 3 ? t[1] : 0,       t.size() == 3 ? t[2] : 0,       1};
  return m;
}

// A GLB read back, with every node of its scene placed: its parent and world transform.
struct Glb {
  tinygltf::Model model;
  std::vector<int> roots;     // the scene's nodes
  std::vector<int> parent;    // per node; -1 for a root or a node outside the scene
  std::vector<Matrix> world;  // per node
  std::vector<bool> inScene;  // reached from the scene's roots, once

  const tinygltf::Node& Node(int i) const { return model.nodes[static_cast<size_t>(i)]; }
};

// Reads the GLB and places its nodes; false with the reason when tinygltf refuses it or
// a node is reached twice (glTF's nodes form trees).
inline bool ReadGlb(const std::string& path, Glb* glb, std::string* why) {
  tinygltf::TinyGLTF loader;
  std::string warn;
  if (!loader.LoadBinaryFromFile(&glb->model, why, &warn, path)) return false;
  const size_t n = glb->model.nodes.size();
  glb->parent.assign(n, -1);
  glb->world.assign(n, Identity());
  glb->inScene.assign(n, false);
  if (glb->model.scenes.empty()) return true;
  const int scene = glb->model.defaultScene >= 0 ? glb->model.defaultScene : 0;
  glb->roots = glb->model.scenes[static_cast<size_t>(scene)].nodes;
  std::vector<int> stack(glb->roots.rbegin(), glb->roots.rend());
  for (int root : glb->roots) glb->world[static_cast<size_t>(root)] = LocalMatrix(glb->Node(root));
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    if (glb->inScene[static_cast<size_t>(i)]) {
      *why = "node " + std::to_string(i) + " is reached twice";
      return false;
    }
    glb->inScene[static_cast<size_t>(i)] = true;
    for (int child : glb->Node(i).children) {
      glb->parent[static_cast<size_t>(child)] = i;
      glb->world[static_cast<size_t>(child)] =
          Multiply(glb->world[static_cast<size_t>(i)], LocalMatrix(glb->Node(child)));
      stack.push_back(child);
    }
  }
  return true;
}

inline int64_t MeshTriangles(const tinygltf::Model& model, int mesh) {
  int64_t triangles = 0;
  for (const tinygltf::Primitive& p : model.meshes[static_cast<size_t>(mesh)].primitives) {
    const auto& indices = model.accessors[static_cast<size_t>(p.indices)];
    triangles += static_cast<int64_t>(indices.count) / 3;
  }
  return triangles;
}

// One object of a saved document, with what the comparison asks of it.
struct DocObject {
  const json* object = nullptr;
  std::string name;
  int type = 0;
  DocObject* parent = nullptr;
  std::vector<DocObject*> children;
  bool hidden = false;             // its editor and render modes off, or an ancestor's
  int64_t triangles = 0;           // a polygon object's: a quad two, a triangle one
  int64_t materialLink = -1;       // its own texture tag's material, a node number
  const json* material = nullptr;  // the material that applies: its own tag's, else the nearest parent's
  int64_t link = -1;               // an instance's reference, a Target tag's target: a node number
  Vec3 position, scale{1, 1, 1};
  bool rotated = false;
};

struct Document {
  json doc;
  std::vector<std::unique_ptr<DocObject>> objects;  // in the file's order
  std::vector<DocObject*> roots;
  std::map<int64_t, DocObject*> byNumber;  // the node numbers that links give
  std::map<int64_t, const json*> materialsByNumber;
  double metresPerUnit = 0.01;

  DocObject* Linked(int64_t number) const {
    auto it = byNumber.find(number);
    return it == byNumber.end() ? nullptr : it->second;
  }
  // What the object draws: its own triangles, its shown children's, and an instance's
  // reference where the instance is, shown or hidden (a reference is often hidden).
  int64_t Drawn(const DocObject& o, bool inReference = false, int depth = 0) const {
    int64_t drawn = o.triangles;
    for (const DocObject* c : o.children)
      if (inReference || !c->hidden) drawn += Drawn(*c, inReference, depth + 1);
    if (o.type == kInstance && depth < 16)
      if (const DocObject* reference = Linked(o.link)) drawn += Drawn(*reference, true, depth + 1);
    return drawn;
  }
};

// The node's array `key`, by reference (json's value() would copy it); empty when missing.
inline const json& Members(const json& node, const char* key) {
  static const json kNone = json::array();
  const auto it = node.find(key);
  return it != node.end() && it->is_array() ? *it : kNone;
}

inline const json* Entry(const json& node, int id) {
  for (const json& e : Members(node.at("data"), "entries"))
    if (e.value("id", 0) == id) return &e.at("value");
  return nullptr;
}

inline Vec3 ToVec3(const json& v) { return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()}; }

// Metres per unit: 1 km, 2 m, 3 cm, 4 mm, 5 µm, 6 nm, 7 mile, 8 yard, 9 foot, 10 inch.
inline double UnitMetres(int unit) {
  static const double metres[] = {0, 1000, 1, 0.01, 0.001, 1e-6, 1e-9, 1609.344, 0.9144, 0.3048, 0.0254};
  return unit >= 1 && unit <= 10 ? metres[unit] : 0;
}

inline void AddObject(Document* d, const json& o, DocObject* parent, int64_t* number) {
  auto object = std::make_unique<DocObject>();
  DocObject* x = object.get();
  d->objects.push_back(std::move(object));
  x->object = &o;
  x->name = o.value("name", "");
  x->type = o.value("type", 0);
  x->parent = parent;
  x->hidden =
      (parent && parent->hidden) || (o.value("editorMode", 2) == kModeOff && o.value("renderMode", 2) == kModeOff);
  x->position = ToVec3(o.at("position"));
  x->scale = ToVec3(o.at("scale"));
  const Vec3 rotation = ToVec3(o.at("rotation"));
  x->rotated = rotation.Length() != 0;
  d->byNumber[(*number)++] = x;
  if (const json* link = Entry(o, 1001); link && x->type == kInstance && link->is_number()) x->link = *link;
  for (const json& tag : Members(o, "tags")) {
    ++*number;
    const int type = tag.value("type", 0);
    if (type == kTextureTag)
      if (const json* link = Entry(tag, 1010); link && link->is_number()) x->materialLink = *link;
    if (type == kTargetTag)
      if (const json* link = Entry(tag, 1001); link && link->is_number()) x->link = *link;
  }
  for (const auto& polygon : Members(o, "polygons")) x->triangles += polygon[2] == polygon[3] ? 1 : 2;
  if (parent)
    parent->children.push_back(x);
  else
    d->roots.push_back(x);
  for (const json& child : Members(o, "children")) AddObject(d, child, x, number);
}

inline bool ReadDocument(const std::string& path, Document* d) {
  std::ifstream in(path);
  if (!in) return false;
  d->doc = json::parse(in, nullptr, false);
  if (!d->doc.is_object()) return false;
  int64_t number = 0;
  for (const json& o : d->doc["objects"]) AddObject(d, o, nullptr, &number);
  // Materials are numbered after the objects, each before its shader tree.
  std::function<void(const json&)> numberShaders = [&](const json& node) {
    for (const json& shader : Members(node, "shaders")) {
      ++number;
      numberShaders(shader);
    }
  };
  for (const json& m : d->doc["materials"]) {
    d->materialsByNumber[number++] = &m;
    numberShaders(m);
  }
  for (const auto& x : d->objects) {
    auto own = d->materialsByNumber.find(x->materialLink);
    x->material = own != d->materialsByNumber.end() ? own->second : x->parent ? x->parent->material : nullptr;
  }
  for (const json& kind : Members(d->doc, "settings"))
    for (const json& e : Members(kind, "entries"))
      if (e.value("id", 0) == 2117) {
        const json& scale = e.at("value").at("data");
        d->metresPerUnit = scale.value("scale", 1.0) * UnitMetres(scale.value("unit", 3));
      }
  return true;
}

}  // namespace glbtest
