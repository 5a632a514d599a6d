// Making nodes: the kind of node a type id stands for, the allocation entry points
// (each one is one allocation for failure injection), and deep copies.
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "HostInternal.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"

namespace {

int32_t g_failCountdown = 0;

// One allocation as the host counts them; true when this one is to fail.
bool Refused() { return g_failCountdown > 0 && --g_failCountdown == 0; }

bool IsMaterialType(int32_t type) {
  return type >= 5700 && type <= 5710 && type != HOST_BASE_MATERIAL && type != HOST_BASE_SHADER;
}
bool IsShaderType(int32_t type) { return (type >= 5800 && type <= 5999) || type == HOST_SHADER_LAYER; }
bool IsObjectType(int32_t type) { return type >= 5100 && type <= 5199; }
bool IsBuiltInTagType(int32_t type) {
  return type >= 5600 && type <= 5799 && !IsMaterialType(type) && type != HOST_BASE_MATERIAL && type != HOST_BASE_SHADER;
}

HostObject* NewObject(int32_t type) {
  if (type == HOST_OBJECT_POLYGON) return new HostPolygonObject;
  auto* object = new HostObject(type);
  if (type == HOST_OBJECT_LIGHT) {
    // A new light is a white omni light of full intensity, as the host makes it.
    HostContainerSetInt(&object->data, 90002, 0);
    HostContainerSetVector(&object->data, 90000, HostVector{1.0, 1.0, 1.0});
    HostContainerSetFloat(&object->data, 90001, 1.0);
  }
  return object;
}

// A plug-in tag gets its data from the plug-in and then its defaults; null when
// the type is no tag or the plug-in fails.
HostTag* NewTag(int32_t type) {
  if (HostPluginTagRegistered(type)) {
    std::unique_ptr<HostTagData> data = HostMakePluginTagData(type);
    if (!data) return nullptr;
    auto tag = std::make_unique<HostTag>(type);
    tag->pluginData = std::move(data);
    return tag->pluginData->InitDefaults(tag.get()) ? tag.release() : nullptr;
  }
  switch (type) {
    case HOST_TAG_UVW: return new HostUvwTag;
    case HOST_TAG_NORMAL: return new HostNormalTag;
    case HOST_TAG_TEXTURE: return new HostTextureTag;
    default: return IsBuiltInTagType(type) ? new HostTag(type) : nullptr;
  }
}

HostNode* NewNode(int32_t type) {
  if (IsObjectType(type)) return NewObject(type);
  if (IsMaterialType(type)) return new HostMaterial(type);
  if (IsShaderType(type)) return new HostShader(type);
  if (HostPluginTagRegistered(type) || IsBuiltInTagType(type)) return NewTag(type);
  switch (type) {
    case HOST_VIEW: return new HostView;
    case HOST_DOCUMENT: return new HostDocument;
    default: return new HostNode(type);   // layers, list heads, node plug-ins
  }
}

void CopyObject(const HostObject& from, HostObject* to) {
  to->position = from.position;
  to->rotation = from.rotation;
  to->scale = from.scale;
  to->editorMode = from.editorMode;
  to->renderMode = from.renderMode;
}

// An empty node of the same class as `node`; null for documents and when a plug-in
// cannot make its tag data.
HostNode* NewNodeLike(const HostNode* node) {
  if (dynamic_cast<const HostPolygonObject*>(node)) return new HostPolygonObject;
  if (dynamic_cast<const HostObject*>(node)) return new HostObject(node->Type());
  if (dynamic_cast<const HostUvwTag*>(node)) return new HostUvwTag;
  if (dynamic_cast<const HostNormalTag*>(node)) return new HostNormalTag;
  if (dynamic_cast<const HostTextureTag*>(node)) return new HostTextureTag;
  if (auto* tag = dynamic_cast<const HostTag*>(node)) {
    auto copy = std::make_unique<HostTag>(tag->Type());
    // The plug-in makes fresh data; its values are in the container copied with the node.
    if (tag->pluginData && HostPluginTagRegistered(tag->Type())) {
      copy->pluginData = HostMakePluginTagData(tag->Type());
      if (!copy->pluginData) return nullptr;
    }
    return copy.release();
  }
  if (dynamic_cast<const HostMaterial*>(node)) return new HostMaterial(node->Type());
  if (dynamic_cast<const HostShader*>(node)) return new HostShader(node->Type());
  if (dynamic_cast<const HostView*>(node)) return new HostView;
  if (dynamic_cast<const HostDocument*>(node)) return nullptr;
  return new HostNode(node->Type());
}

// The fields of the node's own class, from `from` onto `to` of the same class.
void CopyClassFields(const HostNode* from, HostNode* to) {
  if (auto* poly = dynamic_cast<const HostPolygonObject*>(from)) {
    auto* copy = static_cast<HostPolygonObject*>(to);
    copy->points = poly->points;
    copy->polygons = poly->polygons;
    copy->boxMin = poly->boxMin;
    copy->boxMax = poly->boxMax;
  }
  if (auto* object = dynamic_cast<const HostObject*>(from)) CopyObject(*object, static_cast<HostObject*>(to));
  if (auto* uvw = dynamic_cast<const HostUvwTag*>(from)) static_cast<HostUvwTag*>(to)->entries = uvw->entries;
  if (auto* normals = dynamic_cast<const HostNormalTag*>(from))
    static_cast<HostNormalTag*>(to)->entries = normals->entries;
  if (auto* texture = dynamic_cast<const HostTextureTag*>(from)) {
    auto* copy = static_cast<HostTextureTag*>(to);
    copy->scale = texture->scale;
    copy->rotation = texture->rotation;
    copy->offset = texture->offset;
  }
  if (auto* material = dynamic_cast<const HostMaterial*>(from)) {
    auto* copy = static_cast<HostMaterial*>(to);
    copy->channels = material->channels;
    copy->reflectionLayers = material->reflectionLayers;
  }
  if (auto* shader = dynamic_cast<const HostShader*>(from)) {
    auto* copy = static_cast<HostShader*>(to);
    copy->hasVariationLayers = shader->hasVariationLayers;
    copy->variationLayers = shader->variationLayers;   // a clone redirects their shaders
  }
  if (auto* view = dynamic_cast<const HostView*>(from)) static_cast<HostView*>(to)->sceneCamera = view->sceneCamera;
}

// What every node holds, and its class's fields.
void CopyNodeFields(const HostNode* from, HostNode* to) {
  to->name = from->name;
  to->data = from->data;
  to->bits = from->bits;
  to->layerLink = from->layerLink;
  CopyClassFields(from, to);
}

// Serials of the original nodes of one cloned tree and of their copies.
using CloneSerials = std::unordered_map<uint64_t, uint64_t>;

// Copies of the object's tags, in order, at the end of `to`'s tag list.
bool CopyTags(const HostObject* from, HostObject* to, CloneSerials* copies);

std::unique_ptr<HostNode> CloneTree(const HostNode* node, CloneSerials* copies) {
  std::unique_ptr<HostNode> copy(NewNodeLike(node));
  if (!copy) return nullptr;
  copies->emplace(node->Serial(), copy->Serial());
  CopyNodeFields(node, copy.get());
  for (const HostNode* child = node->firstChild; child; child = child->next) {
    std::unique_ptr<HostNode> childCopy = CloneTree(child, copies);
    if (!childCopy) return nullptr;
    HostLinkChild(copy.get(), copy->lastChild, childCopy.release());
  }
  if (auto* object = dynamic_cast<const HostObject*>(node)) {
    if (!CopyTags(object, static_cast<HostObject*>(copy.get()), copies)) return nullptr;
  }
  return copy;
}

bool CopyTags(const HostObject* from, HostObject* to, CloneSerials* copies) {
  for (const HostTag* tag = from->firstTag; tag; tag = HostTagGetNext(tag)) {
    std::unique_ptr<HostNode> tagCopy = CloneTree(tag, copies);
    if (!tagCopy) return false;
    HostLinkTag(to, to->lastTag, static_cast<HostTag*>(tagCopy.release()));
  }
  return true;
}

// A link into the cloned tree names the copy of its target; links to anything
// outside the tree stay as they are.
void Redirect(uint64_t* serial, const CloneSerials& copies) {
  auto it = copies.find(*serial);
  if (it != copies.end()) *serial = it->second;
}

void RedirectLayers(HostLayerList* list, const CloneSerials& copies);

void RedirectContainer(HostContainer* c, const CloneSerials& copies) {
  for (int32_t i = 0; i < c->Count(); ++i) {
    HostValue* v = c->ValueAtWritable(i);
    switch (v->Type()) {
      case HostValueType::Link: {
        uint64_t serial = v->GetLinkSerial();
        Redirect(&serial, copies);
        v->SetLink(serial);
        break;
      }
      case HostValueType::Container: RedirectContainer(v->GetContainerWritable(), copies); break;
      case HostValueType::CustomData:
        if (auto* layers = dynamic_cast<HostLayerList*>(v->GetCustomDataWritable())) RedirectLayers(layers, copies);
        break;
      default: break;
    }
  }
}

void RedirectLayers(HostLayerList* list, const CloneSerials& copies) {
  for (HostLayerListEntry& layer : list->layers) {
    if (layer.hasLink) Redirect(&layer.linkSerial, copies);
    RedirectContainer(&layer.data, copies);
    if (layer.children) RedirectLayers(layer.children.get(), copies);
  }
}

// Every link the copied tree holds: in containers (with the layer lists inside them),
// a material's channel settings, a variation shader's layers, a layer assignment and
// a view's camera.
void RedirectLinks(HostNode* node, const CloneSerials& copies) {
  RedirectContainer(&node->data, copies);
  Redirect(&node->layerLink, copies);
  if (auto* material = dynamic_cast<HostMaterial*>(node))
    for (HostChannel& channel : material->channels) RedirectContainer(&channel.settings, copies);
  if (auto* shader = dynamic_cast<HostShader*>(node)) {
    // A variation layer names one of the shader's own children, or nothing.
    for (HostVariationLayer& layer : shader->variationLayers) {
      Redirect(&layer.shaderSerial, copies);
      const HostNode* child = shader->firstChild;
      while (child && child->Serial() != layer.shaderSerial) child = child->next;
      if (!child) layer.shaderSerial = 0;
    }
  }
  if (auto* view = dynamic_cast<HostView*>(node)) Redirect(&view->sceneCamera, copies);
  if (auto* object = dynamic_cast<HostObject*>(node))
    for (HostTag* tag = object->firstTag; tag; tag = HostTagGetNext(tag)) RedirectLinks(tag, copies);
  for (HostNode* child = node->firstChild; child; child = child->next) RedirectLinks(child, copies);
}

}  // namespace

void HostNodeAllocReset() { g_failCountdown = 0; }
void HostTestFailNodeAllocAt(int32_t n) { g_failCountdown = n > 0 ? n : 0; }

HostNode* HostNodeAlloc(int32_t type) { return Refused() ? nullptr : NewNode(type); }

HostNode* HostNodeClone(const HostNode* node, int32_t flags) {
  if (!node || Refused()) return nullptr;
  CloneSerials copies;
  std::unique_ptr<HostNode> copy = CloneTree(node, &copies);
  if (copy && !(flags & HOST_CLONE_KEEP_LINKS)) RedirectLinks(copy.get(), copies);
  return copy.release();
}

bool HostNodeCopyTo(const HostNode* from, HostNode* to, int32_t /*flags*/) {
  if (!from || !to || from == to || from->Type() != to->Type() || typeid(*from) != typeid(*to)) return false;
  if (dynamic_cast<const HostDocument*>(from)) return false;
  auto* object = dynamic_cast<HostObject*>(to);
  // The source's tags are copied first, so that a copy that fails leaves `to` as it was.
  std::unique_ptr<HostObject> tags;
  if (object) {
    tags.reset(static_cast<HostObject*>(NewNodeLike(object)));
    // The tags keep their links as they are: `to` takes the place of `from`'s contents.
    CloneSerials copies;
    if (!CopyTags(static_cast<const HostObject*>(from), tags.get(), &copies)) return false;
  }
  CopyNodeFields(from, to);
  if (!object) return true;
  while (object->firstTag) delete object->firstTag;   // each one unlinks itself
  while (HostTag* tag = tags->firstTag) {
    HostNodeRemove(tag);
    HostLinkTag(object, object->lastTag, tag);
  }
  return true;
}

HostObject* HostObjectAlloc(int32_t type) { return Refused() ? nullptr : NewObject(type); }

HostPolygonObject* HostPolygonObjectAlloc(int32_t pointCount, int32_t polygonCount) {
  if (Refused()) return nullptr;
  auto object = std::make_unique<HostPolygonObject>();
  return HostPolygonObjectSetCounts(object.get(), pointCount, polygonCount) ? object.release() : nullptr;
}

HostTag* HostTagAlloc(int32_t type) { return Refused() ? nullptr : NewTag(type); }

HostUvwTag* HostUvwTagAlloc(int32_t polygonCount) {
  if (polygonCount < 0 || polygonCount > HOST_MAX_ELEMENTS || Refused()) return nullptr;
  auto* tag = new HostUvwTag;
  tag->entries.resize(static_cast<size_t>(polygonCount));
  return tag;
}

HostTextureTag* HostTextureTagAlloc() { return Refused() ? nullptr : new HostTextureTag; }
HostMaterial* HostMaterialAlloc(int32_t type) { return Refused() ? nullptr : new HostMaterial(type); }
HostNode* HostShaderAlloc(int32_t type) { return Refused() ? nullptr : new HostShader(type); }
HostNode* HostLayerAlloc() { return Refused() ? nullptr : new HostNode(HOST_LAYER); }
HostDocument* HostDocumentAlloc() { return Refused() ? nullptr : new HostDocument; }
