// Documents, materials, shaders, their containers and node data.
//
// Nodes (BaseList2D and its kinds) carry a type id, a name, a data container of
// one-level parameters and, per node, a shader list. A node is owned by whoever
// allocated it until it is inserted; then the list it sits in owns it:
// - a document owns its materials (DocumentInsertMaterial APPENDS: no predecessor
//   puts the material at the END of the list);
// - an owner (a material or a shader) owns the shaders of its shader list
//   (NodeInsertShader puts the shader FIRST when no predecessor is given;
//   ShaderInsertUnder APPENDS it as the owner's LAST shader).
// Inserting a node that already sits in a list first takes it out of that list.
// Freeing a node frees its shader list, its data and its node data.
//
// Links (ContainerSetLink, VariantFromLink, LinkSetTarget) are weak: they name a
// node by its serial, a number never reused while the process runs, keep nothing
// alive, and resolve through the document (DocumentFindNode); at save a link to a
// node outside the document is written as a link to nothing.
//
// Every operation accepts null pointers and then does nothing (false, 0 or null).
// Several threads may each build and save documents of their own at once; one
// document and its nodes are used by one thread at a time.
#pragma once

#include <cstdint>

#include "kit/KitBase.h"
#include "kit/KitString.h"
#include "kit/KitVariant.h"

class BaseDocument;
class BaseMaterial;
class BaseShader;
class GeListHead;
class NodeData;
class ReflectionLayer;

// Type ids the kit knows by number.
constexpr int32_t MATERIAL_STANDARD = 5703;   // comes with its initial reflectance layer
constexpr int32_t MATERIAL_GRASS = 1028461;
constexpr int32_t SHADER_LAYER = 1011123;     // parameter 1001 holds its layer list (1011131)
constexpr int32_t SHADER_VARIATION = 1033825; // node data VariationShaderData (HostAllocShaderData)
constexpr int32_t LAYER_OBJECT = 100004801;
constexpr int32_t DOCUMENT_NODE = 110059;

// --- containers ---------------------------------------------------------------------------
// Ordered id -> Variant entries; setting an id that is present replaces its value in
// place, a new id is appended.
class BaseContainer {
 public:
  BaseContainer() = default;
  BaseContainer(const BaseContainer&) = delete;
  BaseContainer& operator=(const BaseContainer&) = delete;

 private:
  friend struct KitAccess;
  struct Entry {
    int32_t id = 0;
    Variant value;
  };
  KitArray<Entry> entries_;
};

// Stores value under id. False when memory is out (the container is unchanged).
bool ContainerSetData(BaseContainer* c, int32_t id, const Variant& value);
bool ContainerSetBool(BaseContainer* c, int32_t id, bool value);
bool ContainerSetInt32(BaseContainer* c, int32_t id, int32_t value);
bool ContainerSetFloat(BaseContainer* c, int32_t id, double value);
// A weak link to node (null: a link to nothing).
bool ContainerSetLink(BaseContainer* c, int32_t id, const BaseList2D* node);
// The value under id, or null.
const Variant* ContainerGetData(const BaseContainer* c, int32_t id);
bool ContainerGetBool(const BaseContainer* c, int32_t id, bool def);
int32_t ContainerGetInt32(const BaseContainer* c, int32_t id, int32_t def);
double ContainerGetFloat(const BaseContainer* c, int32_t id, double def);
// The node a link under id points at, found in doc; null when there is no link, or
// the node is not (or no longer) in doc.
BaseList2D* ContainerGetLink(const BaseContainer* c, int32_t id, const BaseDocument* doc);
bool ContainerRemove(BaseContainer* c, int32_t id);
int32_t ContainerCount(const BaseContainer* c);
// The id of entry i in order, or -1 outside 0 .. count - 1.
int32_t ContainerGetIdAt(const BaseContainer* c, int32_t i);

// --- nodes ---------------------------------------------------------------------------------
class BaseList2D : public KitObject {
 public:
  explicit BaseList2D(int32_t type);
  ~BaseList2D() override;

 private:
  friend struct KitAccess;
  int32_t type_;
  uint64_t serial_;
  KitString name_;
  BaseContainer data_;
  NodeData* nodeData_ = nullptr;   // owned
  // The list the node sits in: an owner's shader list (owner_) or a list head (head_).
  BaseList2D* owner_ = nullptr;
  GeListHead* head_ = nullptr;
  BaseList2D* prev_ = nullptr;
  BaseList2D* next_ = nullptr;
  // This node's shader list.
  BaseList2D* firstShader_ = nullptr;
  BaseList2D* lastShader_ = nullptr;
};

class BaseShader final : public BaseList2D {
 public:
  explicit BaseShader(int32_t type) : BaseList2D(type) {}
};

class LayerObject final : public BaseList2D {
 public:
  LayerObject() : BaseList2D(LAYER_OBJECT) {}
};

int32_t NodeGetType(const BaseList2D* node);
// A number that names the node while the process runs (never 0, never reused).
uint64_t NodeGetSerial(const BaseList2D* node);
bool NodeSetName(BaseList2D* node, const KitString& name);
KitString NodeGetName(const BaseList2D* node);
BaseContainer* NodeGetDataContainer(BaseList2D* node);
const BaseContainer* NodeGetDataContainer(const BaseList2D* node);
// Stores or replaces a parameter in the node's data container. Only one-level ids
// are held: false for any other, and when memory is out.
bool NodeSetParam(BaseList2D* node, const ParamId& id, const Variant& value);
// Copies the parameter into *out; false (out untouched) when the node has none.
bool NodeGetParam(const BaseList2D* node, const ParamId& id, Variant* out);
// NodeSetParam with the one-level id {id}; documents keep theirs in their settings
// (2117: the unit scale, custom data 200000275).
bool NodeSetParamById(BaseList2D* node, int32_t id, const Variant& value);
bool NodeGetParamById(const BaseList2D* node, int32_t id, Variant* out);
// The node's node data (a variation shader's VariationShaderData), or null.
NodeData* NodeGetNodeData(BaseList2D* node);

// --- shaders and shader lists ------------------------------------------------------------------
// A new shader of kit shader id `type`. Asks HostAllocShaderData for its node data:
// when the hook knows the id but gives no data, the shader is freed and null returned.
// Null also when memory is out. The caller owns it until it is inserted.
BaseShader* ShaderAlloc(int32_t type);
// Frees a shader (taking it out of its list first) with its own shader list; sets
// the pointer to null.
void ShaderFree(BaseShader*& shader);
// Puts shader into owner's shader list: after pred, or FIRST when pred is null. False
// when pred is not in owner's list, or owner is shader itself or lies below it.
bool NodeInsertShader(BaseList2D* owner, BaseShader* shader, BaseShader* pred = nullptr);
// Puts shader at the END of owner's shader list (the owner's last child). False when
// owner is shader itself or lies below it.
bool ShaderInsertUnder(BaseShader* shader, BaseList2D* owner);
// Takes shader out of the list it sits in; the caller owns it again.
void ShaderRemove(BaseShader* shader);
BaseShader* NodeGetFirstShader(const BaseList2D* node);
BaseShader* ShaderGetNext(const BaseShader* shader);
// The node whose shader list holds shader, or null.
BaseList2D* ShaderGetOwner(const BaseShader* shader);
int32_t NodeShaderCount(const BaseList2D* node);

// --- materials and reflectance layers ---------------------------------------------------------------
// A new material of a positive type id; null for others or when memory is out. A
// standard material (5703) comes with the layers it is created with: one reflectance
// layer named REFLECTION_DEFAULT_NAME, flags 0, and no transparency layer.
BaseMaterial* MaterialAlloc(int32_t type);
// Frees a material (taking it out of its document first) with its shaders and
// layers; sets the pointer to null.
void MaterialFree(BaseMaterial*& material);
BaseMaterial* MaterialGetNext(const BaseMaterial* material);

// Layer flags: 8 marks the transparency layer, 2 the state a "STATE" parameter sets.
constexpr int32_t REFLECTION_FLAG_ACTIVE = 2;
constexpr int32_t REFLECTION_FLAG_TRANSPARENCY = 8;
constexpr const char* REFLECTION_DEFAULT_NAME = "Default Reflection";
// The parameters of a layer are material parameters at DataId + id, inside a block
// of REFLECTION_DATA_BLOCK ids of its own: DataId = REFLECTION_DATA_BASE +
// REFLECTION_DATA_BLOCK * n, n a serial per material that is never reused.
constexpr int32_t REFLECTION_DATA_BASE = 0x20000000;
constexpr int32_t REFLECTION_DATA_BLOCK = 0x10000;

class BaseMaterial final : public BaseList2D {
 public:
  explicit BaseMaterial(int32_t type) : BaseList2D(type) {}
  ~BaseMaterial() override;

 private:
  friend struct KitAccess;
  KitArray<ReflectionLayer*> layers_;   // owned, in stack order
  int32_t nextLayerSerial_ = 0;
};

// Layers other than the transparency layer (flag 8).
int32_t MaterialReflectionLayerCount(const BaseMaterial* material);
// Removes every layer but the transparency layer, with the parameters of their blocks.
void MaterialRemoveReflectionLayers(BaseMaterial* material);
// The first layer with flag 8, or null.
ReflectionLayer* MaterialGetTransparencyLayer(BaseMaterial* material);
// A new layer at the end of the stack (empty name, flags 0), or null when memory is out.
ReflectionLayer* MaterialAddReflectionLayer(BaseMaterial* material);
// Every layer, the transparency layer included, in stack order.
int32_t MaterialReflectionLayerTotal(const BaseMaterial* material);
ReflectionLayer* MaterialGetReflectionLayerAt(const BaseMaterial* material, int32_t i);
bool ReflectionLayerSetName(ReflectionLayer* layer, const KitString& name);
KitString ReflectionLayerGetName(const ReflectionLayer* layer);
int32_t ReflectionLayerGetFlags(const ReflectionLayer* layer);
bool ReflectionLayerSetFlags(ReflectionLayer* layer, int32_t flags);
// The base id of the layer's parameters (0 without a layer).
int32_t ReflectionLayerDataId(const ReflectionLayer* layer);

// --- list heads -------------------------------------------------------------------------------------
// The head of one of a document's lists, made by the application's hooks.
class GeListHead : public KitObject {
 public:
  ~GeListHead() override;
  virtual const char* ClassName() const = 0;

 private:
  friend struct KitAccess;
  BaseList2D* first_ = nullptr;
  BaseList2D* last_ = nullptr;
};

class RootMaterial final : public GeListHead {
 public:
  const char* ClassName() const override { return "RootMaterial"; }
};
class RootObject final : public GeListHead {
 public:
  const char* ClassName() const override { return "RootObject"; }
};
class RootLayer final : public GeListHead {
 public:
  const char* ClassName() const override { return "RootLayer"; }
};
class RootRenderData final : public GeListHead {
 public:
  const char* ClassName() const override { return "RootRenderData"; }
};
class RootViewPanel final : public GeListHead {
 public:
  const char* ClassName() const override { return "RootViewPanel"; }
};

// --- documents ------------------------------------------------------------------------------------
class BaseDocument final : public BaseList2D {
 public:
  BaseDocument() : BaseList2D(DOCUMENT_NODE) {}
  ~BaseDocument() override;

 private:
  friend struct KitAccess;
  RootMaterial* materials_ = nullptr;
  RootObject* objects_ = nullptr;
  RootLayer* layers_ = nullptr;
  RootRenderData* renderData_ = nullptr;
  RootViewPanel* viewPanels_ = nullptr;
  int32_t writerId_ = 0;
  KitString writerName_;
};

// A new, empty document. Asks the application for its five list heads
// (HostAllocRootMaterial, ...Object, ...Layer, ...RenderData, ...ViewPanel) and for the
// writer (HostGetWriterInfo). Null when a head is null or memory is out.
BaseDocument* DocumentAlloc();
// Frees the document with everything it owns (materials, their shaders and layers,
// layers, heads); sets the pointer to null.
void DocumentFree(BaseDocument*& doc);
// Puts material into the document's material list after pred, or at the END when
// pred is null. The document owns it from then on. False when pred is not a
// material of doc.
bool DocumentInsertMaterial(BaseDocument* doc, BaseMaterial* material, BaseMaterial* pred = nullptr);
BaseMaterial* DocumentGetFirstMaterial(const BaseDocument* doc);
int32_t DocumentMaterialCount(const BaseDocument* doc);
// The first material of that exact name, or null.
BaseMaterial* DocumentFindMaterial(const BaseDocument* doc, const KitString& name);
// A new layer (HostAllocLayerObject), or null. The caller owns it until inserted.
LayerObject* LayerAlloc();
void LayerFree(LayerObject*& layer);
// Appends layer to the document's layer list; the document owns it from then on.
bool DocumentInsertLayer(BaseDocument* doc, LayerObject* layer);
// The node of the document (materials, shaders at any depth, layers) with that
// serial, or null.
BaseList2D* DocumentFindNode(const BaseDocument* doc, uint64_t serial);
// The writer recorded when the document was made (HostGetWriterInfo).
bool DocumentGetWriter(const BaseDocument* doc, int32_t* id, KitString* name);

// Writes the document file at path (flags: 0). The writer is asked again
// (HostGetWriterInfo) and recorded in the file. The text goes to a temporary file in
// the same folder, which is renamed over path once complete: true when the document
// is in place; false (and no file at path changed, no temporary left) when the file
// cannot be created or written, memory is out, or doc is null.
bool DocumentSave(BaseDocument* doc, const FilePath& path, int32_t flags);
