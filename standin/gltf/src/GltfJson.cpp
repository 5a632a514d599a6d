// The model as glTF's JSON, written once: every member from the model as it was
// gathered, extensions with their objects. Members go out in the order of their names
// (nlohmann's json keeps them sorted), so the same model gives the same bytes whatever
// order it was filled in. A factor or member at glTF's default is left out, as a reader
// takes the default for it; a factor within 1e-12 of its default counts as it.
#include <cmath>
#include <nlohmann/json.hpp>

#include "GltfModel.h"

namespace vxgltf {

namespace {

using nlohmann::json;

// The comparison is strict and absolute: 1.0 and 1.0 + 1e-13 count as equal, while a NaN is near
// nothing, so it is not taken for a default.
bool Near(double a, double b) { return std::fabs(b - a) < 1e-12; }
template <size_t N>
bool Near(const std::array<double, N>& a, const std::array<double, N>& b) {
  // One component off is enough: base colour {1, 1, 1, 0.5} is written with all four numbers,
  // since glTF has no way to give just the alpha.
  for (size_t i = 0; i < N; ++i)
    if (!Near(a[i], b[i])) return false;
  return true;
}

// A list of objects, or none when it is empty.
template <typename T, typename Make>
void List(json& into, const char* key, const std::vector<T>& items, Make&& make) {
  // glTF does not allow empty arrays, so the key has to be absent rather than hold [].
  if (items.empty()) return;
  json list = json::array();
  // The order of the items is kept, because the rest of the model refers to them by position.
  for (const T& item : items) list.push_back(make(item));
  into[key] = std::move(list);
}

json TextureInfo(int index, const std::optional<UvGrid>& grid) {
  json info = {{"index", index}};
  // uv -> offset + scale * uv: the grid's q / 65535 back into the image's repeats (an
  // offset of zero written as 0.0, never -0.0).
  if (grid)
    info["extensions"]["KHR_texture_transform"] = {{"offset", {grid->offset[0] + 0.0, grid->offset[1] + 0.0}},
                                                   {"scale", {grid->scale[0], grid->scale[1]}}};
  return info;
}

json MaterialJson(const Material& m) {
  // Starts as an object, since a default json value is null and a material with nothing to say
  // must still go out as {}.
  json out = json::object();
  if (!m.name.empty()) out["name"] = m.name;
  if (m.blend) out["alphaMode"] = "BLEND";
  if (m.doubleSided) out["doubleSided"] = true;
  // Both textures of a material share one transform, so a grid applies to the normal map and the
  // base colour image alike.
  if (m.normalTexture >= 0) out["normalTexture"] = TextureInfo(m.normalTexture, m.textureTransform);
  if (!Near(m.emissiveFactor, {0.0, 0.0, 0.0})) out["emissiveFactor"] = m.emissiveFactor;
  json pbr = json::object();
  if (!Near(m.baseColorFactor, {1.0, 1.0, 1.0, 1.0})) pbr["baseColorFactor"] = m.baseColorFactor;
  // A missing metallicFactor means full metal to a reader, so the 0.0 that MaterialOf and
  // DefaultMaterial give must be written; a roughness of 1.0 is the default and drops out.
  if (!Near(m.metallicFactor, 1.0)) pbr["metallicFactor"] = m.metallicFactor;
  if (!Near(m.roughnessFactor, 1.0)) pbr["roughnessFactor"] = m.roughnessFactor;
  if (m.baseColorTexture >= 0) pbr["baseColorTexture"] = TextureInfo(m.baseColorTexture, m.textureTransform);
  if (!pbr.empty()) out["pbrMetallicRoughness"] = std::move(pbr);
  // Indexing creates "extensions" when it is first needed, and the next line adds to the same
  // object, so either extension can stand alone or both together.
  if (m.transmission) out["extensions"]["KHR_materials_transmission"] = {{"transmissionFactor", *m.transmission}};
  if (m.ior) out["extensions"]["KHR_materials_ior"] = {{"ior", *m.ior}};
  return out;
}

json NodeJson(const Node& n) {
  json out = json::object();
  if (!n.translation.empty()) out["translation"] = n.translation;
  if (!n.rotation.empty()) out["rotation"] = n.rotation;
  if (!n.scale.empty()) out["scale"] = n.scale;
  // Index 0 is a real mesh, so absence is a negative number; camera and light follow the same
  // rule.
  if (n.mesh >= 0) out["mesh"] = n.mesh;
  if (n.camera >= 0) out["camera"] = n.camera;
  if (n.light >= 0) out["extensions"]["KHR_lights_punctual"] = {{"light", n.light}};
  // Gathered apart, so that a node with none of these gets no "extras" at all.
  json extras = json::object();
  if (n.layer) extras["layer"] = *n.layer;
  if (n.story) extras["story"] = *n.story;
  if (n.level) extras["level"] = *n.level;
  if (n.elevation) extras["elevation"] = *n.elevation;
  if (n.cls) extras["class"] = *n.cls;
  if (n.element) extras["element"] = *n.element;
  // The first push_back turns the null that indexing made into an array; a node without stories
  // never gets the key.
  for (const Node::Story& story : n.stories) {
    json said = {{"story", story.name}};
    if (story.level) said["level"] = *story.level;
    if (story.elevation) said["elevation"] = *story.elevation;
    if (story.floor) said["floor"] = *story.floor;
    extras["stories"].push_back(std::move(said));
  }
  if (!extras.empty()) out["extras"] = std::move(extras);
  if (!n.name.empty()) out["name"] = n.name;
  if (!n.children.empty()) out["children"] = n.children;
  return out;
}

json MeshJson(const Mesh& m) {
  // Each mesh is written as one primitive; mode 4 is glTF's triangle list.
  json primitive = {{"attributes", json::object()}, {"mode", 4}};
  for (const auto& [name, accessor] : m.attributes) primitive["attributes"][name] = accessor;
  if (m.indices >= 0) primitive["indices"] = m.indices;
  if (m.material >= 0) primitive["material"] = m.material;
  // json::array is spelled out because nlohmann guesses from bare braces whether an object or an
  // array is meant.
  json out = {{"primitives", json::array({std::move(primitive)})}};
  if (!m.name.empty()) out["name"] = m.name;
  return out;
}

json AccessorJson(const Accessor& a) {
  json out = {{"componentType", a.componentType}, {"count", a.count}, {"type", a.type}};
  if (a.bufferView >= 0) out["bufferView"] = a.bufferView;
  // The bounds in the accessor's own type: whole numbers for an integer one.
  auto bounds = [&](const std::vector<double>& values) {
    if (a.componentType == kFloat) return json(values);
    json whole = json::array();
    // The cast drops any fraction (65535.0 becomes 65535, 2.9 would become 2), so integer bounds
    // have to arrive whole and within the range of int.
    for (double v : values) whole.push_back(static_cast<int>(v));
    return whole;
  };
  if (!a.min.empty()) out["min"] = bounds(a.min);
  if (!a.max.empty()) out["max"] = bounds(a.max);
  if (a.normalized) out["normalized"] = true;
  return out;
}

json ViewJson(const BufferView& v) {
  json out = {{"buffer", v.buffer}, {"byteLength", v.byteLength}};
  // glTF takes no stride below 4; without one the elements are read as tightly packed.
  if (v.byteStride >= 4) out["byteStride"] = v.byteStride;
  if (v.byteOffset > 0) out["byteOffset"] = v.byteOffset;
  if (v.target == kArrayBuffer || v.target == kElementArrayBuffer) out["target"] = v.target;
  // The members above describe the decoded data, while the extension says where the encoded bytes
  // lie. Those are looked for in buffer 0 whatever buffer the view itself names.
  if (const std::optional<EncodedView>& e = v.encoded) {
    json meshopt = {
        {"buffer", 0},       {"byteOffset", e->offset}, {"byteLength", e->length}, {"byteStride", e->stride},
        {"count", e->count}, {"mode", e->mode}};
    if (e->filter) meshopt["filter"] = e->filter;
    out["extensions"]["EXT_meshopt_compression"] = std::move(meshopt);
  }
  return out;
}

json CameraJson(const Camera& c) {
  json perspective = {{"zfar", c.zfar}, {"znear", c.znear}};
  // Zero is not a valid ratio in glTF; with the member absent a reader uses its viewport's.
  if (c.aspectRatio > 0) perspective["aspectRatio"] = c.aspectRatio;
  if (c.yfov > 0) perspective["yfov"] = c.yfov;
  json out = {{"type", "perspective"}, {"perspective", std::move(perspective)}};
  if (!c.name.empty()) out["name"] = c.name;
  return out;
}

json LightJson(const Light& l) {
  json out = {{"intensity", l.intensity}, {"color", l.color}, {"type", l.type}};
  if (!l.name.empty()) out["name"] = l.name;
  // A light without a range reaches without limit, which is how zero is expressed here.
  if (l.range > 0.0) out["range"] = l.range;
  if (l.type == "spot") out["spot"] = {{"innerConeAngle", l.innerConeAngle}, {"outerConeAngle", l.outerConeAngle}};
  return out;
}

}  // namespace

std::string JsonText(const Model& model) {
  json out = {{"asset", {{"generator", "vexal-host"}, {"version", "2.0"}}}, {"scene", 0}};
  json scene = {{"name", model.scene.name}};
  if (!model.scene.nodes.empty()) scene["nodes"] = model.scene.nodes;
  if (!model.scene.unit.empty()) scene["extras"]["unit"] = model.scene.unit;
  if (model.scene.buildingScale) scene["extras"]["buildingScale"] = *model.scene.buildingScale;
  out["scenes"] = json::array({std::move(scene)});
  List(out, "nodes", model.nodes, NodeJson);
  List(out, "meshes", model.meshes, MeshJson);
  List(out, "materials", model.materials, MaterialJson);
  // The model keeps a texture as just the index of its image; all of them share sampler 0, which
  // is written below whenever there is a texture.
  List(out, "textures", model.textures, [](int image) { return json{{"sampler", 0}, {"source", image}}; });
  if (!model.textures.empty())
    // Linear, mipmapped, repeating: the images are tiles laid over walls.
    out["samplers"] = json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
  List(out, "images", model.images, [](const Image& i) {
    json image = {{"bufferView", i.bufferView}, {"mimeType", i.mimeType}};
    if (!i.name.empty()) image["name"] = i.name;
    return image;
  });
  List(out, "cameras", model.cameras, CameraJson);
  // Lights live under the root's extension, in the order the nodes' light indices count them.
  if (!model.lights.empty()) {
    json lights = json::array();
    for (const Light& light : model.lights) lights.push_back(LightJson(light));
    out["extensions"]["KHR_lights_punctual"] = {{"lights", std::move(lights)}};
  }
  List(out, "accessors", model.accessors, AccessorJson);
  List(out, "bufferViews", model.bufferViews, ViewJson);
  List(out, "buffers", model.buffers, [](const Buffer& b) {
    json buffer = {{"byteLength", b.byteLength}};
    if (b.fallback) buffer["extensions"]["EXT_meshopt_compression"] = {{"fallback", true}};
    return buffer;
  });
  for (const auto& [list, wanted] : {std::pair{"extensionsUsed", model.extensions.used},
                                     std::pair{"extensionsRequired", model.extensions.required}}) {
    json names = json::array();
    // Names follow the enum's order, not the order in which the extensions were marked, which
    // keeps the output the same from run to run.
    for (int e = 0; e < static_cast<int>(Extension::kCount); ++e)
      if (wanted[e]) names.push_back(ExtensionName(static_cast<Extension>(e)));
    if (!names.empty()) out[list] = std::move(names);
  }
  // Compact text without indentation. dump throws on a string that is not valid UTF-8, so names
  // must be valid before they enter the model.
  return out.dump();
}

}  // namespace vxgltf
