// Saving documents: number the nodes in document order (links refer to those
// numbers), build the JSON in a fixed key order, write it beside the target and
// rename it into place.
#include <cstdio>
#include <exception>

#include "HostDocFileInternal.h"
#include "HostInternal.h"
#include "host/HostDocFile.h"

namespace {

using docfile::Json;
namespace key = docfile::key;

docfile::Vec3 Vec(const HostVector& v) { return {v.x, v.y, v.z}; }

// Object trees and the material list hold nothing else; a stray node of another
// kind is neither numbered nor written.
template <typename Node, typename F>
void ForEach(const HostNode* first, F f) {
  for (const HostNode* n = first; n; n = n->next)
    if (const auto* node = dynamic_cast<const Node*>(n)) f(*node);
}

// The entries of a UVW or normal tag: twelve reals per polygon.
Json Entries(const std::vector<HostUvwStruct>& entries) {
  Json out = Json::array();
  for (const HostUvwStruct& e : entries) {
    Json row = Json::array();
    for (const HostVector* v : {&e.a, &e.b, &e.c, &e.d}) {
      row.push_back(docfile::Real(v->x));
      row.push_back(docfile::Real(v->y));
      row.push_back(docfile::Real(v->z));
    }
    out.push_back(std::move(row));
  }
  return out;
}

class Saver {
 public:
  explicit Saver(const HostDocument& doc) : doc_(doc) {}

  Json Document() {
    NumberAll();
    Json out = Json::object();
    out[key::format] = docfile::kFormatName;
    out[key::version] = docfile::kFormatVersion;
    out[key::name] = doc_.name.Utf8();
    if (doc_.hasWriter) {
      Json writer = Json::object();
      writer[key::id] = doc_.writerId;
      writer[key::name] = doc_.writerName.Utf8();
      out[key::writer] = std::move(writer);
    }
    Json settings = Json::array();
    for (const HostContainer& c : doc_.settings) settings.push_back(Data(c));
    out[key::settings] = std::move(settings);
    Json objects = Json::array();
    ForEach<HostObject>(doc_.objects->firstChild, [&](const HostObject& o) { objects.push_back(Object(o)); });
    out[key::objects] = std::move(objects);
    Json materials = Json::array();
    ForEach<HostMaterial>(doc_.materials->firstChild, [&](const HostMaterial& m) { materials.push_back(Material(m)); });
    out[key::materials] = std::move(materials);
    out[key::layers] = Layers(doc_.layers.get());
    Json views = Json::array();
    for (const auto& view : doc_.views) {
      Json v = Common(*view);
      v[key::camera] = Link(view->sceneCamera);
      views.push_back(std::move(v));
    }
    out[key::views] = std::move(views);
    out[key::activeView] = doc_.activeView;
    return out;
  }

 private:
  // Document order: each object, its tags, its children; each material and its
  // shaders; the layers; the views.
  void NumberAll() {
    ForEach<HostObject>(doc_.objects->firstChild, [&](const HostObject& o) { NumberObject(o); });
    ForEach<HostMaterial>(doc_.materials->firstChild, [&](const HostMaterial& m) { NumberTree(m); });
    for (const HostNode* l = doc_.layers->firstChild; l; l = l->next) NumberTree(*l);
    for (const auto& view : doc_.views) Number(*view);
  }
  void Number(const HostNode& node) { numbers_.emplace(node.Serial(), static_cast<int64_t>(numbers_.size())); }
  void NumberObject(const HostObject& o) {
    Number(o);
    for (const HostTag* t = o.firstTag; t; t = HostTagGetNext(t)) Number(*t);
    ForEach<HostObject>(o.firstChild, [&](const HostObject& c) { NumberObject(c); });
  }
  void NumberTree(const HostNode& node) {
    Number(node);
    for (const HostNode* c = node.firstChild; c; c = c->next) NumberTree(*c);
  }

  Json Link(uint64_t serial) const {
    auto it = numbers_.find(serial);
    return it == numbers_.end() ? Json() : Json(it->second);
  }

  Json Data(const HostContainer& c) const { return docfile::WriteContainer(hostdoc::ToFile(c, numbers_)); }

  // What every node has; objects always say their layer, other nodes when they have one.
  Json Common(const HostNode& node, bool layer = false) const {
    Json out = Json::object();
    out[key::type] = node.Type();
    out[key::name] = node.name.Utf8();
    out[key::bits] = node.bits;
    if (layer || node.layerLink != 0) {
      const HostNode* l = HostNodeGetLayer(&node);
      out[key::layer] = l ? Json(l->name.Utf8()) : Json();
      out[key::layerLink] = Link(node.layerLink);
    }
    out[key::data] = Data(node.data);
    return out;
  }

  Json Object(const HostObject& o) const {
    Json out = Common(o, true);
    out[key::position] = docfile::Vector(Vec(o.position));
    out[key::rotation] = docfile::Vector(Vec(o.rotation));
    out[key::scale] = docfile::Vector(Vec(o.scale));
    out[key::editorMode] = o.editorMode;
    out[key::renderMode] = o.renderMode;
    if (const auto* poly = dynamic_cast<const HostPolygonObject*>(&o)) {
      Json points = Json::array();
      for (const HostVector& p : poly->points) points.push_back(docfile::Vector(Vec(p)));
      out[key::points] = std::move(points);
      Json polygons = Json::array();
      for (const HostCPolygon& p : poly->polygons) polygons.push_back(Json::array({p.a, p.b, p.c, p.d}));
      out[key::polygons] = std::move(polygons);
    }
    Json tags = Json::array();
    for (const HostTag* t = o.firstTag; t; t = HostTagGetNext(t)) tags.push_back(Tag(*t));
    out[key::tags] = std::move(tags);
    Json children = Json::array();
    ForEach<HostObject>(o.firstChild, [&](const HostObject& c) { children.push_back(Object(c)); });
    out[key::children] = std::move(children);
    return out;
  }

  Json Tag(const HostTag& t) const {
    Json out = Common(t);
    if (const auto* uvw = dynamic_cast<const HostUvwTag*>(&t)) out[key::entries] = Entries(uvw->entries);
    if (const auto* normals = dynamic_cast<const HostNormalTag*>(&t)) out[key::entries] = Entries(normals->entries);
    if (const auto* texture = dynamic_cast<const HostTextureTag*>(&t)) {
      out[key::scale] = docfile::Vector(Vec(texture->scale));
      out[key::rotation] = docfile::Vector(Vec(texture->rotation));
      out[key::offset] = docfile::Vector(Vec(texture->offset));
    }
    return out;
  }

  Json Material(const HostMaterial& m) const {
    Json out = Common(m);
    Json channels = Json::array();
    for (const HostChannel& c : m.channels) {
      Json channel = Json::object();
      channel[key::id] = c.id;
      channel[key::settings] = Data(c.settings);
      channels.push_back(std::move(channel));
    }
    out[key::channels] = std::move(channels);
    out[key::shaders] = Shaders(m);
    if (!m.reflectionLayers.empty()) {
      Json layers = Json::array();
      for (const HostReflectionLayer& l : m.reflectionLayers)
        layers.push_back(docfile::WriteReflectionLayer({l.name.Utf8(), l.flags, l.dataId}));
      out[key::reflectionLayers] = std::move(layers);
    }
    return out;
  }

  Json Shaders(const HostNode& parent) const {
    Json out = Json::array();
    for (const HostNode* s = parent.firstChild; s; s = s->next) {
      Json shader = Common(*s);
      shader[key::shaders] = Shaders(*s);
      const auto* variation = dynamic_cast<const HostShader*>(s);
      if (variation && variation->hasVariationLayers) {
        Json layers = Json::array();
        for (const HostVariationLayer& l : variation->variationLayers)
          layers.push_back(docfile::WriteVariationLayer(Link(l.shaderSerial), l.active, l.probability));
        Json data = Json::object();
        data[key::layers] = std::move(layers);
        shader[key::variation] = std::move(data);
      }
      out.push_back(std::move(shader));
    }
    return out;
  }

  Json Layers(const HostNode* parent) const {
    Json out = Json::array();
    for (const HostNode* l = parent->firstChild; l; l = l->next) {
      Json layer = Common(*l);
      layer[key::children] = Layers(l);
      out.push_back(std::move(layer));
    }
    return out;
  }

  const HostDocument& doc_;
  hostdoc::NodeNumbers numbers_;
};

}  // namespace

bool HostSaveDocumentText(const HostDocument* doc, std::string* out) {
  if (!doc || !out) return false;
  try {
    *out = docfile::Dump(Saver(*doc).Document());
    return true;
  } catch (const std::exception&) {
    // Out of memory on a huge document.
    return false;
  }
}

bool HostSaveDocument(const HostDocument* doc, const HostPath& path) {
  std::string bytes;
  return HostSaveDocumentText(doc, &bytes) && docfile::WriteFileReplacing(HostNativePath(path), bytes);
}
