// Making nodes: the kind of node a type id stands for, the allocation entry points
// (each one is one allocation for failure injection), and deep copies.
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "HostInternal.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"

namespace {

int32_t g_failCountdown = 0;

// One allocation as the host counts them; true when this one is to fail.
bool Refused() { return g_failCountdown > 0 && --g_failCountdown == 0; }

// The host answers memory that runs out with its failure result, never an exception:
// whatever `make` had built by then goes with the unwinding.
template <class Make>
auto NullWhenOutOfMemory(Make make) noexcept -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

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
    HostContainerSetInt(&object->data, HOST_LIGHT_TYPE, HOST_LIGHT_OMNI);
    HostContainerSetVector(&object->data, HOST_LIGHT_COLOR, HostVector{1.0, 1.0, 1.0});
    HostContainerSetFloat(&object->data, HOST_LIGHT_BRIGHTNESS, 1.0);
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

// `from` as a T (const when `from` is), or null when it is no T.
template <class T, class Node>
auto As(Node* from) {
  if constexpr (std::is_const_v<Node>)
    return dynamic_cast<const T*>(from);
  else
    return dynamic_cast<T*>(from);
}

// Hands what every node holds and the fields of its class, field by field, to
// `transfer`(field of `from`, the same field of `to`); both nodes are of one class.
template <class Node, class Transfer>
void TransferNodeFields(Node* from, HostNode* to, Transfer transfer) {
  transfer(from->name, to->name);
  transfer(from->data, to->data);
  transfer(from->bits, to->bits);
  transfer(from->layerLink, to->layerLink);
  if (auto* poly = As<HostPolygonObject>(from)) {
    auto* copy = static_cast<HostPolygonObject*>(to);
    transfer(poly->points, copy->points);
    transfer(poly->polygons, copy->polygons);
    transfer(poly->boxMin, copy->boxMin);
    transfer(poly->boxMax, copy->boxMax);
  }
  if (auto* object = As<HostObject>(from)) {
    auto* copy = static_cast<HostObject*>(to);
    transfer(object->position, copy->position);
    transfer(object->rotation, copy->rotation);
    transfer(object->scale, copy->scale);
    transfer(object->editorMode, copy->editorMode);
    transfer(object->renderMode, copy->renderMode);
  }
  if (auto* uvw = As<HostUvwTag>(from)) transfer(uvw->entries, static_cast<HostUvwTag*>(to)->entries);
  if (auto* normals = As<HostNormalTag>(from)) transfer(normals->entries, static_cast<HostNormalTag*>(to)->entries);
  if (auto* texture = As<HostTextureTag>(from)) {
    auto* copy = static_cast<HostTextureTag*>(to);
    transfer(texture->scale, copy->scale);
    transfer(texture->rotation, copy->rotation);
    transfer(texture->offset, copy->offset);
  }
  if (auto* material = As<HostMaterial>(from)) {
    auto* copy = static_cast<HostMaterial*>(to);
    transfer(material->channels, copy->channels);
    transfer(material->reflectionLayers, copy->reflectionLayers);
  }
  if (auto* shader = As<HostShader>(from)) {
    auto* copy = static_cast<HostShader*>(to);
    transfer(shader->hasVariationLayers, copy->hasVariationLayers);
    transfer(shader->variationLayers, copy->variationLayers);  // a clone redirects their shaders
  }
  if (auto* view = As<HostView>(from)) transfer(view->sceneCamera, static_cast<HostView*>(to)->sceneCamera);
}

// What every node holds, and its class's fields, copied onto `to`.
void CopyNodeFields(const HostNode* from, HostNode* to) {
  TransferNodeFields(from, to, [](const auto& field, auto& copy) { copy = field; });
}

// The same, exchanged: nothing is allocated, so it cannot fail half-way.
void TakeNodeFields(HostNode* from, HostNode* to) {
  TransferNodeFields(from, to, [](auto& field, auto& copy) noexcept {
    using std::swap;
    swap(field, copy);
  });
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

HostNode* HostNodeAlloc(int32_t type) {
  return Refused() ? nullptr : NullWhenOutOfMemory([&] { return NewNode(type); });
}

HostNode* HostNodeClone(const HostNode* node, int32_t flags) {
  if (!node || Refused()) return nullptr;
  return NullWhenOutOfMemory([&]() -> HostNode* {
    CloneSerials copies;
    std::unique_ptr<HostNode> copy = CloneTree(node, &copies);
    if (copy && !(flags & HOST_CLONE_KEEP_LINKS)) RedirectLinks(copy.get(), copies);
    return copy.release();
  });
}

bool HostNodeCopyTo(const HostNode* from, HostNode* to, int32_t /*flags*/) {
  if (!from || !to || from == to || from->Type() != to->Type() || typeid(*from) != typeid(*to)) return false;
  if (dynamic_cast<const HostDocument*>(from)) return false;
  // Everything is copied into a scratch node first, so that a copy that fails,
  // for lack of memory too, leaves `to` as it was; then `to` takes it over.
  std::unique_ptr<HostNode> scratch(NullWhenOutOfMemory([&]() -> HostNode* {
    std::unique_ptr<HostNode> made(NewNodeLike(to));
    if (!made) return nullptr;
    CopyNodeFields(from, made.get());
    // The tags keep their links as they are: `to` takes the place of `from`'s contents.
    CloneSerials copies;
    if (auto* object = dynamic_cast<const HostObject*>(from))
      if (!CopyTags(object, static_cast<HostObject*>(made.get()), &copies)) return nullptr;
    return made.release();
  }));
  if (!scratch) return false;
  TakeNodeFields(scratch.get(), to);
  auto* object = dynamic_cast<HostObject*>(to);
  if (!object) return true;
  auto* tags = static_cast<HostObject*>(scratch.get());
  while (object->firstTag) delete object->firstTag;   // each one unlinks itself
  while (HostTag* tag = tags->firstTag) {
    HostNodeRemove(tag);
    HostLinkTag(object, object->lastTag, tag);
  }
  return true;
}

HostObject* HostObjectAlloc(int32_t type) {
  return Refused() ? nullptr : NullWhenOutOfMemory([&] { return NewObject(type); });
}

HostPolygonObject* HostPolygonObjectAlloc(int32_t pointCount, int32_t polygonCount) {
  if (Refused()) return nullptr;
  return NullWhenOutOfMemory([&]() -> HostPolygonObject* {
    auto object = std::make_unique<HostPolygonObject>();
    return HostPolygonObjectSetCounts(object.get(), pointCount, polygonCount) ? object.release() : nullptr;
  });
}

HostTag* HostTagAlloc(int32_t type) {
  return Refused() ? nullptr : NullWhenOutOfMemory([&] { return NewTag(type); });
}

HostUvwTag* HostUvwTagAlloc(int32_t polygonCount) {
  if (polygonCount < 0 || polygonCount > HOST_MAX_ELEMENTS || Refused()) return nullptr;
  return NullWhenOutOfMemory([&] {
    auto tag = std::make_unique<HostUvwTag>();
    tag->entries.resize(static_cast<size_t>(polygonCount));
    return tag.release();
  });
}

HostTextureTag* HostTextureTagAlloc() {
  return Refused() ? nullptr : NullWhenOutOfMemory([] { return new HostTextureTag; });
}
HostMaterial* HostMaterialAlloc(int32_t type) {
  return Refused() ? nullptr : NullWhenOutOfMemory([&] { return new HostMaterial(type); });
}
HostNode* HostShaderAlloc(int32_t type) {
  return Refused() ? nullptr : NullWhenOutOfMemory([&] { return new HostShader(type); });
}
HostNode* HostLayerAlloc() {
  return Refused() ? nullptr : NullWhenOutOfMemory([] { return new HostNode(HOST_LAYER); });
}
HostDocument* HostDocumentAlloc() {
  return Refused() ? nullptr : NullWhenOutOfMemory([] { return new HostDocument; });
}
