// The host's document object model: nodes in trees (objects, tags, materials,
// shaders, layers, views), documents with their object tree, material list and
// layer root, links between nodes, selection bits, undo records and messages.
//
// Ownership: a node inserted somewhere belongs to the tree it sits in; a node
// that has been removed (HostNodeRemove) or never inserted belongs to the caller,
// who frees it with HostNodeFree (which frees its children and tags too).
// Documents own their trees and free them with HostFreeDocument.
//
// Links between nodes are weak: a link value names the target by its serial
// number, and reading it gives null once the target has been freed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/HostData.h"

// --- type ids -------------------------------------------------------------------------
enum HostTypeId : int32_t {
  // objects
  HOST_OBJECT_POLYGON = 5100,
  HOST_OBJECT_LIGHT = 5102,
  HOST_OBJECT_CAMERA = 5103,
  HOST_OBJECT_INSTANCE = 5126,
  HOST_OBJECT_NULL = 5140,
  // categories for HostNodeIsInstanceOf
  HOST_BASE_OBJECT = 5155,
  HOST_BASE_TAG = 5616 + 100000,     // any tag (not a real tag type)
  HOST_BASE_MATERIAL = 5702,
  HOST_BASE_SHADER = 5707,
  // tags
  HOST_TAG_POINT = 5600,     // the point array of a polygon object (only as a data count)
  HOST_TAG_POLYGON = 5604,   // the polygon array (only as a data count)
  HOST_TAG_PHONG = 5612,
  HOST_TAG_TEXTURE = 5616,
  HOST_TAG_UVW = 5671,
  HOST_TAG_TARGET = 5676,    // target expression: data entry 1001 links the target
  HOST_TAG_NORMAL = 5711,
  // materials and shaders
  HOST_MATERIAL_STANDARD = 5703,
  HOST_SHADER_BITMAP = 5833,       // data entry 1000: the image path
  HOST_SHADER_LAYER = 1011128,     // data entry 1001 links its first child shader
  // others
  HOST_LAYER = 100004801,
  HOST_VIEW = 100004802,
  HOST_LIST_HEAD = 100004803,      // the head of a document list (objects, materials, layers)
  HOST_DOCUMENT = 100004804,       // documents are nodes too: messages reach them, the host's list links them
};

// --- data ids ---------------------------------------------------------------------------
// Entries of a node's data container that the host's own readers of a document (its
// viewers and savers) name, each kept here once.
enum HostDataId : int32_t {
  // an instance object: the object it shows (a link)
  HOST_INSTANCE_LINK = 1001,
  // a Target tag: the object it turns its object to face (a link)
  HOST_TARGETTAG_LINK = 1001,
  // the importer's tag on an import's root (HOST_IMPORT_TAG): the scale the import ran
  // with (how many document units one file metre became), and the texture folder it
  // used, as it resolved it (a path; not the texture folder setting, which is the user's)
  HOST_IMPORTTAG_SCALE = 30507,
  HOST_IMPORTTAG_TEXTUREFOLDER = 30305,
  // what the importer knows of an object of the building, in a container of the object's
  // data under the importer's id: the story it stands on (name, number in the scene file,
  // elevation in metres at real size), its class and its element's id; none where unknown.
  // On an import's root, the scene's stories: a container of one container per story,
  // each with its name, number, elevation and its floor's height in the root's frame
  HOST_BUILDING_FACTS = 1027290,
  HOST_BUILDINGFACTS_STORY = 1,
  HOST_BUILDINGFACTS_STORYLEVEL = 2,
  HOST_BUILDINGFACTS_ELEVATION = 3,
  HOST_BUILDINGFACTS_CLASS = 4,
  HOST_BUILDINGFACTS_ELEMENT = 5,
  HOST_BUILDINGFACTS_STORIES = 6,
  HOST_BUILDINGFACTS_FLOOR = 7,
  // a texture tag: how long one repeat of the image is on the surface, across and down
  HOST_TEXTURETAG_TILE_WIDTH = 1002,
  HOST_TEXTURETAG_TILE_HEIGHT = 1003,
  // shaders: a bitmap shader's image path, a layer shader's first shader (a link)
  HOST_BITMAPSHADER_FILE = 1000,
  HOST_LAYERSHADER_FIRST = 1001,
  // a camera: focal length and aperture (the film's width), in mm
  HOST_CAMERA_FOCUS = 500,
  HOST_CAMERA_APERTURE = 1006,
  // a light: colour, brightness, kind; a spot's cone (whole widths, radians); its falloff
  HOST_LIGHT_COLOR = 90000,
  HOST_LIGHT_BRIGHTNESS = 90001,
  HOST_LIGHT_TYPE = 90002,
  HOST_LIGHT_INNERANGLE = 90010,
  HOST_LIGHT_OUTERANGLE = 90011,
  HOST_LIGHT_USE_INNER = 90018,
  HOST_LIGHT_USE_FALLOFF = 70001,
  HOST_LIGHT_FALLOFF = 70004,
  HOST_LIGHT_OUTERDISTANCE = 70027,
  // a material's channels: whether each is used
  HOST_MATERIAL_USE_COLOR = 2000,
  HOST_MATERIAL_USE_LUMINANCE = 2002,
  HOST_MATERIAL_USE_TRANSPARENCY = 2003,
  HOST_MATERIAL_USE_ENVIRONMENT = 2005,
  HOST_MATERIAL_USE_FOG = 2006,
  HOST_MATERIAL_USE_BUMP = 2007,
  HOST_MATERIAL_USE_ALPHA = 2008,
  HOST_MATERIAL_USE_GLOW = 2011,
  HOST_MATERIAL_USE_DISPLACEMENT = 2012,
  HOST_MATERIAL_USE_NORMAL = 2013,
  // the colour channel: its colour and brightness, how it mixes its colour with its image
  // (mode: 0 the image over the colour, 1 added, 2 taken away, 3 multiplied; strength)
  HOST_MATERIAL_COLOR_COLOR = 2100,
  HOST_MATERIAL_COLOR_BRIGHTNESS = 2101,
  HOST_MATERIAL_COLOR_MIXSTRENGTH = 2102,
  HOST_MATERIAL_COLOR_MIXMODE = 2103,
  HOST_MATERIAL_COLOR_SHADER = 8000,
  // luminance, transparency (with its refraction index), bump and normal channels
  HOST_MATERIAL_LUMINANCE_COLOR = 2300,
  HOST_MATERIAL_LUMINANCE_BRIGHTNESS = 2301,
  HOST_MATERIAL_TRANSPARENCY_COLOR = 2400,
  HOST_MATERIAL_TRANSPARENCY_BRIGHTNESS = 2401,
  HOST_MATERIAL_TRANSPARENCY_REFRACTION = 1005,
  HOST_MATERIAL_BUMP_SHADER = 8006,
  HOST_MATERIAL_BUMP_STRENGTH = 1009,
  HOST_MATERIAL_NORMAL_SHADER = 8012,
  // a reflection layer's roughness, at its data id plus this
  HOST_REFLECTIONLAYER_ROUGHNESS = 35,
  // a channel's settings (HostChannel): its colour, its image's name and folder
  HOST_CHANNEL_COLOR = 1000,
  HOST_CHANNEL_FILE = 1002,
  HOST_CHANNEL_FOLDER = 1017,
};
// The tag the plug-in registers and puts on the root of each import.
constexpr int32_t HOST_IMPORT_TAG = 1027290;
constexpr int32_t HOST_COLOR_MIX_NORMAL = 0, HOST_COLOR_MIX_MULTIPLY = 3;
// A light's kinds (HOST_LIGHT_TYPE).
enum HostLightType : int32_t {
  HOST_LIGHT_OMNI = 0,
  HOST_LIGHT_SPOT = 1,
  HOST_LIGHT_SQUARESPOT = 2,
  HOST_LIGHT_INFINITE = 3,
  HOST_LIGHT_PARALLEL = 4,
  HOST_LIGHT_PARALLELSPOT = 5,
  HOST_LIGHT_SQUAREPARALLELSPOT = 6,
};

// The name a user knows a type by ("Polygon", "Null", "Texture"): the host's own types
// by one table of the host, a registered plug-in by its registered name; empty for any
// other id.
HostString HostTypeName(int32_t type);

// How HostNodeAlloc sorts a type id. Materials: 5703 and the other ids of
// 5700 .. 5710 (5702 and 5707 are categories); shaders: 5800 .. 5999 and the
// layer shader; tags: registered tag plug-ins and the built-in range 5600 .. 5799.
// Any other id gives a plain node (the data of node plug-ins, list heads).

// Node bits (HostNodeTestBit / HostNodeChangeBit).
enum HostNodeBit : int32_t {
  HOST_BIT_ACTIVE = 1,   // selected in the object manager
  HOST_BIT_TREE_SELECTED = 5,
};
// HostNodeChangeBit modes.
enum HostBitMode : int32_t { HOST_BITMODE_SET = 1, HOST_BITMODE_CLEAR = 2, HOST_BITMODE_TOGGLE = 3 };

// Node messages as the plug-in sends them.
enum HostMessageId : int32_t { HOST_MSG_UPDATE = 5, HOST_MSG_POINTS_CHANGED = 7, HOST_MSG_NAME_CHANGED = 20 };

// Visibility modes of objects.
enum HostObjectMode : int32_t { HOST_MODE_ON = 0, HOST_MODE_OFF = 1, HOST_MODE_UNDEF = 2 };

class HostDocument;
class HostObject;
class HostTag;
class HostTagData;

// Undo types as the plug-in records them.
enum HostUndoType : int32_t { HOST_UNDO_CHANGE = 40, HOST_UNDO_NEW = 44, HOST_UNDO_DELETE = 45 };

class HostNode;
struct HostUndoEntry {
  int32_t type;
  HostNode* node;
  int32_t group;   // index of the undo group it belongs to, -1 outside any group
};

// --- nodes ------------------------------------------------------------------------------
// A node sits in at most one tree: a parent with an ordered child list (objects
// under objects, layers under the layer root, shaders under materials or shaders),
// or, for tags, in its object's tag list.
class HostNode {
 public:
  explicit HostNode(int32_t type);
  virtual ~HostNode();   // frees children still attached
  HostNode(const HostNode&) = delete;
  HostNode& operator=(const HostNode&) = delete;

  int32_t Type() const { return type_; }
  uint64_t Serial() const { return serial_; }

  HostString name;
  HostContainer data;          // parameters and the data container
  uint32_t bits = 0;           // HostNodeBit flags, bit n = 1u << n
  std::vector<int32_t> messages;   // host messages received, in order

  // Tree links (kept by the insert and remove operations).
  HostNode* parent = nullptr;
  HostNode* prev = nullptr;
  HostNode* next = nullptr;
  HostNode* firstChild = nullptr;
  HostNode* lastChild = nullptr;
  HostDocument* document = nullptr;   // the document whose tree holds it, else null
  uint64_t layerLink = 0;             // serial of the assigned layer, 0 for none

 private:
  int32_t type_;
  uint64_t serial_;
};

// Allocates the right kind of node for the type: objects (HostObject, or
// HostPolygonObject for 5100), tags (built-in or registered plug-in tags, whose
// data is made and InitDefaults run), materials, shaders, layers. Null when the
// host refuses (failure injection) or an unknown plug-in tag type is asked for.
HostNode* HostNodeAlloc(int32_t type);
void HostNodeFree(HostNode* node);   // removes it from its tree first
int32_t HostNodeGetType(const HostNode* node);
// True for the exact type, or for a category (HOST_BASE_OBJECT, HOST_BASE_TAG,
// HOST_BASE_MATERIAL, HOST_BASE_SHADER) the node belongs to.
bool HostNodeIsInstanceOf(const HostNode* node, int32_t type);
HostContainer* HostNodeGetDataContainer(HostNode* node);
bool HostNodeSetParameter(HostNode* node, const HostDescriptorId& id, const HostValue* v, int32_t flags);
bool HostNodeGetParameter(HostNode* node, const HostDescriptorId& id, HostValue* out, int32_t flags);
HostString HostNodeGetName(const HostNode* node);
// flags: 1 = announce the change (recorded as HOST_MSG_NAME_CHANGED).
void HostNodeSetName(HostNode* node, const HostString& name, int32_t flags = 0);
bool HostNodeTestBit(const HostNode* node, int32_t bit);
void HostNodeChangeBit(HostNode* node, int32_t bit, int32_t mode);
// Records the message on the node; HOST_MSG_UPDATE on a polygon object also
// refreshes its bounding box. Always true.
bool HostNodeMessage(HostNode* node, int32_t id, void* data);
// Clone flags: the copy's links keep naming the original targets, also those inside the
// copied tree (a snapshot that is copied back onto the originals later).
inline constexpr int32_t HOST_CLONE_KEEP_LINKS = 1;
// A copy of the node with its data, children and tags; not inserted. A link that points
// into the copied tree names the target's copy, unless flags hold HOST_CLONE_KEEP_LINKS;
// links to anything outside stay. Counts as one node allocation (failure injection);
// null for documents.
HostNode* HostNodeClone(const HostNode* node, int32_t flags);
// Copies what `from` holds onto `to`, a node of the same class and type: name, data
// container, bits, layer, the class's own fields (placement, geometry, entries,
// channels) and, for objects, its tags (`to`'s own tags are replaced by copies).
// `to` keeps its place in its tree, its children and its identity, so links to it
// still reach it. False, with `to` unchanged, for nodes of different kinds, a
// document, or a plug-in tag whose data cannot be made (flags: none used).
bool HostNodeCopyTo(const HostNode* from, HostNode* to, int32_t flags);

// Tree walking. The parent of a top-level object (or of a top-level layer or
// material) is null: list heads are not reported as parents.
HostNode* HostNodeGetParent(const HostNode* node);
HostNode* HostNodeGetNext(const HostNode* node);
HostNode* HostNodeGetPrev(const HostNode* node);
HostNode* HostNodeGetFirstChild(const HostNode* node);
HostNode* HostListHeadGetFirst(const HostNode* head);
// Insertion. The node must not sit in a tree (false otherwise), nor be a document.
bool HostNodeInsertUnder(HostNode* parent, HostNode* node);       // first child
bool HostNodeInsertUnderLast(HostNode* parent, HostNode* node);   // last child
bool HostNodeInsertAfter(HostNode* pred, HostNode* node);         // after a sibling
bool HostNodeInsertBefore(HostNode* succ, HostNode* node);
bool HostNodeInsertShader(HostNode* parent, HostNode* shader);    // last shader of a material or shader
// Insert after / before a tag puts a tag into that tag list.
// Unlinks the node (and its subtree) from its tree; the caller owns it then. A
// document leaves the host's document list.
void HostNodeRemove(HostNode* node);

// Layers. HostNodeSetLayer(node, null) clears the assignment.
void HostNodeSetLayer(HostNode* node, HostNode* layer);
HostNode* HostNodeGetLayer(const HostNode* node);   // null when none or freed
HostNode* HostLayerAlloc();

// --- links (weak references in containers and values) ----------------------------------------
void HostValueSetLink(HostValue* v, const HostNode* target);
HostNode* HostValueGetLink(const HostValue* v);
void HostContainerSetLink(HostContainer* c, int32_t id, const HostNode* target);
HostNode* HostContainerGetLink(const HostContainer* c, int32_t id);   // null when missing or freed
HostNode* HostNodeFromSerial(uint64_t serial);                        // null when freed

// --- objects ---------------------------------------------------------------------------------
struct HostCPolygon {
  int32_t a = 0, b = 0, c = 0, d = 0;   // a triangle has c == d
};

class HostObject : public HostNode {
 public:
  explicit HostObject(int32_t type) : HostNode(type) {}
  ~HostObject() override;   // frees its tags
  HostVector position;
  HostVector rotation;          // heading, pitch, bank in radians
  HostVector scale{1.0, 1.0, 1.0};
  int32_t editorMode = HOST_MODE_UNDEF;
  int32_t renderMode = HOST_MODE_UNDEF;
  HostTag* firstTag = nullptr;
  HostTag* lastTag = nullptr;
};

class HostPolygonObject final : public HostObject {
 public:
  HostPolygonObject() : HostObject(HOST_OBJECT_POLYGON) {}
  std::vector<HostVector> points;
  std::vector<HostCPolygon> polygons;
  HostVector boxMin, boxMax;   // refreshed by HOST_MSG_UPDATE
};

HostObject* HostObjectAlloc(int32_t type);   // null on refusal
HostPolygonObject* HostPolygonObjectAlloc(int32_t pointCount, int32_t polygonCount);
// Resizes both arrays (existing entries kept, new ones zero); false when the object
// is no polygon object, or a count is negative or above HOST_MAX_ELEMENTS.
constexpr int32_t HOST_MAX_ELEMENTS = 1 << 27;
bool HostPolygonObjectSetCounts(HostObject* object, int32_t pointCount, int32_t polygonCount);
// The same, with the host's extra argument (the n-gon count, only 0 is supported).
bool HostPolygonObjectResize(HostObject* object, int32_t pointCount, int32_t polygonCount, int32_t ngonCount);
HostVector* HostPolygonObjectGetPoints(HostObject* object);       // null when none
HostCPolygon* HostPolygonObjectGetPolygons(HostObject* object);   // null when none
// 5600: points, 5604: polygons of a polygon object; 5671 / 5711: entries of its UVW
// or normal tag; 0 otherwise.
int32_t HostObjectGetTagDataCount(const HostObject* object, int32_t type);
// Every object of the tree below `first` (siblings in order, each before its children),
// with no stack that grows with the tree's depth.
void HostForEachObject(const HostNode* first, const std::function<void(const HostObject&)>& visit);

HostVector HostObjectGetPosition(const HostObject* object);
void HostObjectSetPosition(HostObject* object, const HostVector& v);
HostVector HostObjectGetRotation(const HostObject* object);
void HostObjectSetRotation(HostObject* object, const HostVector& v);
HostVector HostObjectGetScale(const HostObject* object);
void HostObjectSetScale(HostObject* object, const HostVector& v);
// which: 0 editor, 1 render.
int32_t HostObjectGetMode(const HostObject* object, int32_t which);
void HostObjectSetEditorMode(HostObject* object, int32_t mode);
void HostObjectSetRenderMode(HostObject* object, int32_t mode);
// Adds (or, with on false, removes) the phong tag; its data holds 1000 angle
// limit (bool) and 1001 angle (real). False when the tag cannot be made.
bool HostObjectSetPhong(HostObject* object, bool on, bool angleLimit, double angle);

// --- tags --------------------------------------------------------------------------------------
class HostTag : public HostNode {
 public:
  explicit HostTag(int32_t type);   // out of line: HostTagData is complete only there
  ~HostTag() override;
  HostObject* object = nullptr;     // the object whose tag list holds it
  std::unique_ptr<HostTagData> pluginData;   // registered plug-in tags only
};

struct HostUvwStruct {
  HostVector a, b, c, d;
};

class HostUvwTag final : public HostTag {
 public:
  HostUvwTag() : HostTag(HOST_TAG_UVW) {}
  std::vector<HostUvwStruct> entries;   // one per polygon
};

class HostNormalTag final : public HostTag {
 public:
  HostNormalTag() : HostTag(HOST_TAG_NORMAL) {}
  std::vector<HostUvwStruct> entries;   // four corner normals per polygon
};

// A texture tag: data entry 1010 links the material; parameters 1002, 1003
// (tile lengths), 1004 (projection) live in its data; scale and rotation are
// the tag's own placement.
constexpr int32_t HOST_TEXTURETAG_MATERIAL = 1010;
class HostTextureTag final : public HostTag {
 public:
  HostTextureTag() : HostTag(HOST_TAG_TEXTURE) {}
  HostVector scale{1.0, 1.0, 1.0};
  HostVector rotation;
  HostVector offset;
};

HostTag* HostTagAlloc(int32_t type);   // any tag type, null on refusal
HostUvwTag* HostUvwTagAlloc(int32_t polygonCount);
bool HostUvwTagSet(HostUvwTag* tag, int32_t index, const HostUvwStruct& value);   // false outside the range
HostTextureTag* HostTextureTagAlloc();
HostVector HostTextureTagGetScale(const HostTextureTag* tag);
void HostTextureTagSetScale(HostTextureTag* tag, const HostVector& v);
void HostTextureTagSetRotation(HostTextureTag* tag, const HostVector& v);

// Makes a tag of the type and inserts it after `pred` (null: first in the list).
// Null when the tag cannot be made.
HostTag* HostObjectMakeTag(HostObject* object, int32_t type, HostTag* pred);
// Inserts a tag that sits nowhere after `pred` (null: first).
bool HostObjectInsertTag(HostObject* object, HostTag* tag, HostTag* pred);
HostTag* HostObjectGetFirstTag(const HostObject* object);
HostTag* HostObjectGetLastTag(const HostObject* object);
// The index-th tag of the type (0 = the first), or null.
HostTag* HostObjectGetTag(const HostObject* object, int32_t type, int32_t index);
// Removes and frees the index-th tag of the type; false when there is none.
bool HostObjectRemoveTag(HostObject* object, int32_t type, int32_t index);
HostTag* HostTagGetNext(const HostTag* tag);

// --- materials and shaders ------------------------------------------------------------------
// A standard material has the channels 0 to 12 (0 colour, 6 bump, 7 alpha, ...),
// each with a settings container.
class HostChannel {
 public:
  int32_t id = 0;
  HostContainer settings;
};

// A reflectance layer of a material as a document file holds it (the document kit
// writes them; the host keeps and writes them back).
struct HostReflectionLayer {
  HostString name;
  int32_t flags = 0;
  int32_t dataId = 0;   // the layer's parameters are the material's at dataId + id
  bool operator==(const HostReflectionLayer& o) const {
    return HostStringCompare(name, o.name) == 0 && flags == o.flags && dataId == o.dataId;
  }
};

class HostMaterial final : public HostNode {
 public:
  explicit HostMaterial(int32_t type);
  std::vector<HostChannel> channels;   // empty for types other than the standard material
  std::vector<HostReflectionLayer> reflectionLayers;   // in stack order
  int32_t updates = 0;                 // HostMaterialUpdate calls
};

HostMaterial* HostMaterialAlloc(int32_t type);
HostChannel* HostMaterialGetChannel(HostMaterial* material, int32_t channel);   // null when it has none
HostContainer HostChannelGetData(const HostChannel* channel);
void HostChannelSetData(HostChannel* channel, const HostContainer& settings);
void HostMaterialUpdate(HostMaterial* material, bool preview, bool rttm);
// Shaders are plain nodes of their own class, so that HOST_BASE_SHADER finds them
// whatever their type id.
// A texture layer of a variation shader; its shader is one of the variation shader's
// children, named by serial (0 for none).
struct HostVariationLayer {
  uint64_t shaderSerial = 0;
  bool active = true;
  double probability = 1.0;
};

class HostShader final : public HostNode {
 public:
  explicit HostShader(int32_t type) : HostNode(type) {}
  bool hasVariationLayers = false;   // a variation shader's data, as a document file held it
  std::vector<HostVariationLayer> variationLayers;
};
HostNode* HostShaderAlloc(int32_t type);   // any type id

// --- views -------------------------------------------------------------------------------------
// A view of a document; parameter 1018 is its projection (0 perspective).
class HostView final : public HostNode {
 public:
  HostView();
  uint64_t sceneCamera = 0;   // serial of the scene camera it looks through, 0 for the editor camera
};
bool HostViewHasSceneCamera(const HostView* view);   // a live camera is set
void HostViewSetSceneCamera(HostView* view, HostObject* camera);
HostObject* HostViewGetSceneCamera(const HostView* view);

// --- documents -----------------------------------------------------------------------------------
// A document is a node (type HOST_DOCUMENT, its `name` is the document's name) so
// that messages reach it and the host's open documents are walked with
// HostNodeGetNext; it never sits in a node tree.
class HostDocument final : public HostNode {
 public:
  HostDocument();
  ~HostDocument() override;

  HostPath folder;                  // empty for a document never saved
  std::unique_ptr<HostNode> objects;     // list heads (HOST_LIST_HEAD)
  std::unique_ptr<HostNode> materials;
  std::unique_ptr<HostNode> layers;
  std::vector<std::unique_ptr<HostView>> views;
  int32_t activeView = -1;
  // By kind (0 .. HOST_MAX_SETTINGS - 1), made on first use; a new document's kind 2
  // holds its unit scale (HostUnitScale.h), as every document of the host does.
  std::vector<HostContainer> settings;
  // The program that wrote the file the document was loaded from, when it said.
  bool hasWriter = false;
  int32_t writerId = 0;
  HostString writerName;

  std::vector<HostUndoEntry> undo;
  int32_t undoGroups = 0;     // groups started
  bool undoOpen = false;
  int32_t undoDepth = 0;      // nested starts of the open group
};

constexpr int32_t HOST_MAX_SETTINGS = 64;

HostDocument* HostDocumentAlloc();   // null on refusal
void HostFreeDocument(HostDocument* doc);
HostString HostGetDocumentName(const HostDocument* doc);
void HostSetDocumentName(HostDocument* doc, const HostString& name);
HostPath HostGetDocumentFolder(const HostDocument* doc);   // empty when never saved
// Inserts the object under `parent` (null: top level) after `pred` (null: first
// among its siblings). The two flags are the host's (check names, announce); they
// do not change the placement. False when the object already sits in a tree.
bool HostDocumentInsertObject(HostDocument* doc, HostObject* object, HostObject* parent, HostObject* pred,
                              bool flag1, bool flag2);
HostObject* HostDocumentGetFirstObject(const HostDocument* doc);
// Selected objects (HOST_BIT_ACTIVE) in tree order; with flags & 1, objects below a
// selected object are left out.
std::vector<HostObject*> HostDocumentGetActiveObjects(const HostDocument* doc, int32_t flags);
// Inserts the material after `pred` (null: first) in the document's list.
bool HostDocumentInsertMaterial(HostDocument* doc, HostMaterial* material, HostMaterial* pred);
HostMaterial* HostDocumentGetFirstMaterial(const HostDocument* doc);
HostMaterial* HostDocumentFindMaterial(const HostDocument* doc, const HostString& name);   // exact name
HostNode* HostDocumentGetLayerRoot(HostDocument* doc);
HostView* HostDocumentGetActiveView(HostDocument* doc);   // null when it has none
HostView* HostDocumentEnsureView(HostDocument* doc);      // makes one active view when it has none
// The settings container of a kind (its id is the kind); null outside 0 .. HOST_MAX_SETTINGS - 1.
// Pointers stay valid as long as the document.
HostContainer* HostDocumentGetSettings(HostDocument* doc, int32_t kind);
bool HostDocumentStartUndo(HostDocument* doc);
bool HostDocumentEndUndo(HostDocument* doc);
bool HostDocumentAddUndo(HostDocument* doc, int32_t type, HostNode* node, int32_t flags);

// The host's open documents.
// Appends the document; the host owns it from now on. It becomes active when no
// document is. HostTestReset frees every open document.
void HostInsertDocument(HostDocument* doc);
HostDocument* HostGetFirstDocument();
HostDocument* HostGetNextDocument(const HostDocument* doc);
HostDocument* HostGetActiveDocument();
void HostSetActiveDocument(HostDocument* doc);
// Removes the document from the host's list and frees it; the first remaining
// document becomes active when it was.
void HostKillDocument(HostDocument* doc);

// --- failure injection for tests ------------------------------------------------------------------
// The n-th object, tag, material, shader, layer, clone or document allocation from now
// fails (1 = the next); 0 = none. HostTestReset clears it.
void HostTestFailNodeAllocAt(int32_t n);
