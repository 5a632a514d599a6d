// The kit's inner classes and the access its units share.
#pragma once

#include <cstdint>

#include "kit/Kit.h"
#include "kit/KitTest.h"

// True when an armed failure fires for this call of point (and counts the call).
bool KitFails(KitFailPoint point);
// The variation-layer limit in force.
int32_t KitVariationLayerLimit();

// Base of every payload a Variant can hold. A payload in a Variant is shared by the
// Variant's copies (refs) and never changed there.
class KitCustomData : public KitObject {
 public:
  // The CUSTOMDATA_ id of the concrete class, which tells the payload kinds apart without a cast.
  virtual int32_t Type() const = 0;
  // A deep copy, or null when memory is out.
  virtual KitCustomData* Clone() const = 0;
  virtual bool Equals(const KitCustomData& other) const = 0;
  // Starts at 1 for whoever made the payload; VariantAccess::AdoptCustom takes over that first
  // reference.
  int32_t refs = 1;
};

// Copies every entry of from into to; false when memory is out.
bool KitCopyContainer(const BaseContainer& from, BaseContainer& to);
bool KitContainersEqual(const BaseContainer& a, const BaseContainer& b);

// A gradient can carry a second gradient in alpha, which its destructor deletes. No two objects
// may hold the same alpha pointer, so a copy needs an alpha of its own or null.
class GradientData final : public KitCustomData {
 public:
  ~GradientData() override { delete alpha; }
  int32_t Type() const override { return CUSTOMDATA_GRADIENT; }
  KitCustomData* Clone() const override;
  bool Equals(const KitCustomData& other) const override;

  KitArray<GradientKnot> knots;
  BaseContainer data;
  GradientData* alpha = nullptr;   // owned
  bool isAlpha = false;
};

// The curve's knots together with the range they belong to, which is 0 to 1 unless set. It holds
// no raw pointers, so it needs no destructor of its own.
class SplineCurveData final : public KitCustomData {
 public:
  int32_t Type() const override { return CUSTOMDATA_SPLINE; }
  KitCustomData* Clone() const override;
  bool Equals(const KitCustomData& other) const override;

  double rangeMin = 0.0, rangeMax = 1.0;
  KitArray<SplineKnot> knots;
};

class UnitScale final : public KitCustomData {
 public:
  int32_t Type() const override { return CUSTOMDATA_UNITSCALE; }
  KitCustomData* Clone() const override;
  bool Equals(const KitCustomData& other) const override;

  double scale = 1.0;
  int32_t unit = UNITSCALE_DEFAULT_UNIT;
};

// Names a node by serial instead of by pointer, so it can outlive the node without dangling.
// DocumentFindNode turns a serial back into a node and gives null for the default 0.
class BaseLink {
 public:
  uint64_t serial = 0;
};

// One class serves several kinds of layer, and which of link, gradient and children matters
// depends on the kind. The others keep their empty defaults.
class BlendLayer final : public KitObject {
 public:
  ~BlendLayer() override;
  int32_t type = 0;
  int32_t id = 0;
  bool enabled = true;
  BaseContainer params;
  BaseLink link;                 // shader layers
  Variant gradient;              // colorize layers
  // BlendData holds BlendLayers and a folder layer holds a BlendData again, so folders nest to any
  // depth and whatever walks them has to recurse.
  BlendData* children = nullptr; // folders, owned
};

// The array holds plain pointers, so copying it would leave two owners of the same layers. A copy
// has to make new layers, down through the folders.
class BlendData final : public KitCustomData {
 public:
  ~BlendData() override;
  int32_t Type() const override { return CUSTOMDATA_BLEND; }
  KitCustomData* Clone() const override;
  bool Equals(const KitCustomData& other) const override;

  KitArray<BlendLayer*> layers;   // owned
};

// A layer keeps only its name, flags and dataId. Its parameters live in the material's own
// container, in the block of REFLECTION_DATA_BLOCK ids that starts at dataId.
class ReflectionLayer final : public KitObject {
 public:
  KitString name;
  int32_t flags = 0;
  int32_t dataId = 0;
};

// Everything the kit's units reach inside the public classes.
struct KitAccess {
  using Entry = BaseContainer::Entry;
  // Direct access to the entries, in the order their ids were first set. ContainerSetData keeps
  // each id to one entry; code that pushes here directly has to keep that rule itself.
  static KitArray<Entry>& Entries(BaseContainer& c) { return c.entries_; }
  static const KitArray<Entry>& Entries(const BaseContainer& c) { return c.entries_; }

  // These return references, so the kit's units can write through them. The variants ending in Of
  // take a const node and serve the read-only paths.
  static int32_t& Type(BaseList2D& n) { return n.type_; }
  static uint64_t& Serial(BaseList2D& n) { return n.serial_; }
  static KitString& Name(BaseList2D& n) { return n.name_; }
  static BaseContainer& Data(BaseList2D& n) { return n.data_; }
  static NodeData*& Node(BaseList2D& n) { return n.nodeData_; }
  // Set while the node sits in another node's shader list, and then Head is null. KitUnlink relies
  // on this to know which list's ends to repair.
  static BaseList2D*& Owner(BaseList2D& n) { return n.owner_; }
  // Set while the node sits in a list head, such as a document's materials. Prev and Next serve
  // both kinds of list, so a node can be in only one list at a time.
  static GeListHead*& Head(BaseList2D& n) { return n.head_; }
  static BaseList2D*& Prev(BaseList2D& n) { return n.prev_; }
  static BaseList2D*& Next(BaseList2D& n) { return n.next_; }
  // The ends of the list of direct shaders. Both are null when it is empty, and both point to the
  // same node when it holds one.
  static BaseList2D*& FirstShader(BaseList2D& n) { return n.firstShader_; }
  static BaseList2D*& LastShader(BaseList2D& n) { return n.lastShader_; }
  static int32_t TypeOf(const BaseList2D& n) { return n.type_; }
  static uint64_t SerialOf(const BaseList2D& n) { return n.serial_; }
  static const KitString& NameOf(const BaseList2D& n) { return n.name_; }
  static const BaseContainer& DataOf(const BaseList2D& n) { return n.data_; }
  static const NodeData* NodeOf(const BaseList2D& n) { return n.nodeData_; }
  static BaseList2D* NextOf(const BaseList2D& n) { return n.next_; }
  static BaseList2D* PrevOf(const BaseList2D& n) { return n.prev_; }
  static BaseList2D* FirstShaderOf(const BaseList2D& n) { return n.firstShader_; }
  static BaseList2D* OwnerOf(const BaseList2D& n) { return n.owner_; }
  static GeListHead* HeadOf(const BaseList2D& n) { return n.head_; }

  static BaseList2D*& First(GeListHead& h) { return h.first_; }
  static BaseList2D*& Last(GeListHead& h) { return h.last_; }
  static BaseList2D* FirstOf(const GeListHead& h) { return h.first_; }

  static KitArray<ReflectionLayer*>& Layers(BaseMaterial& m) { return m.layers_; }
  static const KitArray<ReflectionLayer*>& LayersOf(const BaseMaterial& m) { return m.layers_; }
  // Counts the blocks handed out, not the layers present. Removing layers does not lower it, so a
  // new layer never gets the ids of a removed one.
  static int32_t& NextLayerSerial(BaseMaterial& m) { return m.nextLayerSerial_; }

  static RootMaterial*& Materials(BaseDocument& d) { return d.materials_; }
  static RootObject*& Objects(BaseDocument& d) { return d.objects_; }
  static RootLayer*& LayerHead(BaseDocument& d) { return d.layers_; }
  static RootRenderData*& RenderData(BaseDocument& d) { return d.renderData_; }
  static RootViewPanel*& ViewPanels(BaseDocument& d) { return d.viewPanels_; }
  // Callers dereference the result without a test. That holds because DocumentAlloc returns a
  // document only when all five heads exist.
  static const RootMaterial* MaterialsOf(const BaseDocument& d) { return d.materials_; }
  static const RootLayer* LayerHeadOf(const BaseDocument& d) { return d.layers_; }
  static int32_t& WriterId(BaseDocument& d) { return d.writerId_; }
  static KitString& WriterName(BaseDocument& d) { return d.writerName_; }
  static int32_t WriterIdOf(const BaseDocument& d) { return d.writerId_; }
  static const KitString& WriterNameOf(const BaseDocument& d) { return d.writerName_; }

  // The way back from a shader's data to its node. ShaderAlloc sets it, and VariationAddLayer
  // needs it to find the owner for a layer's shader.
  static BaseList2D*& NodeOfData(NodeData& d) { return d.node_; }
  // Points to the first slot of the layer array. Only the slots below VariationCount hold layers,
  // so check an index against the count first.
  static VariationLayer* VariationLayers(VariationShaderData& d) { return d.layers_; }
  static const VariationLayer* VariationLayersOf(const VariationShaderData& d) { return d.layers_; }
  static int32_t& VariationCount(VariationShaderData& d) { return d.count_; }
  static int32_t VariationCountOf(const VariationShaderData& d) { return d.count_; }
};

// Takes node out of whatever list it sits in (an owner's shader list or a list head).
void KitUnlink(BaseList2D* node);
// Appends node to a list head.
void KitAppendToHead(GeListHead* head, BaseList2D* node);

// Access to a Variant's inside.
struct VariantAccess {
  // The readers below do not check that the field fits the type. Test Type first, as
  // ContainerGetLink does before it reads the serial with Link.
  static int32_t Type(const Variant& v) { return v.type_; }
  static int32_t Int(const Variant& v) { return v.int_; }
  static double Float(const Variant& v) { return v.float_; }
  static const KitVector& Vector(const Variant& v) { return v.vector_; }
  static const KitString& String(const Variant& v) { return v.string_; }
  static const FilePath& Path(const Variant& v) { return v.path_; }
  static uint64_t Link(const Variant& v) { return v.link_; }
  static const KitCustomData* Custom(const Variant& v) { return v.custom_; }

  // Sets only the type and leaves the value at its default. The caller then fills the matching
  // field through one of the Ref functions below.
  static Variant Of(int32_t type) {
    Variant v;
    v.type_ = type;
    return v;
  }
  static int32_t& IntRef(Variant& v) { return v.int_; }
  static double& FloatRef(Variant& v) { return v.float_; }
  static KitVector& VectorRef(Variant& v) { return v.vector_; }
  static KitString& StringRef(Variant& v) { return v.string_; }
  static FilePath& PathRef(Variant& v) { return v.path_; }
  static uint64_t& LinkRef(Variant& v) { return v.link_; }
  // Stores a payload the caller made (refs 1), releasing what v held.
  static void AdoptCustom(Variant& v, KitCustomData* data);
};
