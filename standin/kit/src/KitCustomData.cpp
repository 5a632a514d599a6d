// Gradients, spline curves, unit scales and layer lists.
#include "KitInternal.h"

namespace {

// Appends copies to `to`, so callers pass a fresh, empty array. On failure `to` may hold part of
// the elements; the Clone methods then delete the whole copy.
template <typename T>
bool CopyArray(const KitArray<T>& from, KitArray<T>& to) {
  if (!to.Reserve(from.Count())) return false;
  for (const T& e : from)
    if (!to.Push(e)) return false;
  return true;
}

// Order counts: the same elements in another order compare as different.
template <typename T>
bool ArraysEqual(const KitArray<T>& a, const KitArray<T>& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// Takes the pointer by reference and nulls it, so freeing the same variable twice does nothing the
// second time.
template <typename T>
void FreeData(T*& data) {
  delete data;
  data = nullptr;
}

// Declared ahead because ListsEqual and LayersEqual call each other, one round per folder level.
bool LayersEqual(const BlendLayer& a, const BlendLayer& b);

// Shared by BlendLayerAppend and BlendData::Clone. It does not consult the BlendLayerAppend
// failure point, so copying a list never uses up a failure armed for that call.
BlendLayer* AppendLayer(BlendData* list, int32_t type, int32_t id, bool enabled) {
  auto* layer = new BlendLayer;
  if (!layer) return nullptr;
  layer->type = type;
  layer->id = id;
  layer->enabled = enabled;
  if (!list->layers.Push(layer)) {
    // The list has not taken the layer yet, so it must be freed here or it would leak.
    delete layer;
    return nullptr;
  }
  return layer;
}

// True when list holds layer at any depth.
bool Holds(const BlendData* list, const BlendLayer* layer) {
  if (!list) return false;
  // Compares addresses, not contents, and descends into the children of each layer; an equal layer
  // elsewhere does not count.
  for (const BlendLayer* l : list->layers)
    if (l == layer || Holds(l->children, layer)) return true;
  return false;
}

bool ListsEqual(const BlendData* a, const BlendData* b) {
  // With a null on either side, only two nulls are equal: a folder without a list differs from one
  // with an empty list.
  if (!a || !b) return a == b;
  if (a->layers.Count() != b->layers.Count()) return false;
  for (int32_t i = 0; i < a->layers.Count(); ++i)
    if (!LayersEqual(*a->layers[i], *b->layers[i])) return false;
  return true;
}

// Links compare by serial, so two links to nothing (serial 0) are equal, while links to two
// identical shaders are not. Children are compared to full depth.
bool LayersEqual(const BlendLayer& a, const BlendLayer& b) {
  return a.type == b.type && a.id == b.id && a.enabled == b.enabled && KitContainersEqual(a.params, b.params) &&
         a.link.serial == b.link.serial && VariantEquals(a.gradient, b.gradient) && ListsEqual(a.children, b.children);
}

}  // namespace

// --- gradients ----------------------------------------------------------------------------------

KitCustomData* GradientData::Clone() const {
  // Each part that can fail is copied in turn and `ok` carries the result, so a failure anywhere
  // drops the half-made copy and gives null. The alpha gradient is cloned too, so the copy shares
  // no alpha with the source.
  auto* copy = new GradientData;
  if (!copy) return nullptr;
  copy->isAlpha = isAlpha;
  bool ok = CopyArray(knots, copy->knots) && KitCopyContainer(data, copy->data);
  if (ok && alpha) {
    copy->alpha = static_cast<GradientData*>(alpha->Clone());
    ok = copy->alpha != nullptr;
  }
  if (!ok) {
    delete copy;
    return nullptr;
  }
  return copy;
}

bool GradientData::Equals(const KitCustomData& other) const {
  // The type must be settled before the cast below, which checks nothing at run time.
  if (other.Type() != Type()) return false;
  const auto& o = static_cast<const GradientData&>(other);
  if (isAlpha != o.isAlpha || !ArraysEqual(knots, o.knots) || !KitContainersEqual(data, o.data)) return false;
  // Reached with at least one null alpha; the pointers then match only when both are null.
  if (!alpha || !o.alpha) return alpha == o.alpha;
  return alpha->Equals(*o.alpha);
}

GradientData* GradientAlloc() {
  if (KitFails(KitFailPoint::GradientAlloc)) return nullptr;
  return new GradientData;
}

void GradientFree(GradientData*& g) { FreeData(g); }

// Appends without sorting by position and returns the new knot's index, or -1 when g is null or
// the knot cannot be stored.
int32_t GradientInsertKnot(GradientData* g, const GradientKnot& knot) {
  if (!g || !g->knots.Push(knot)) return -1;
  return g->knots.Count() - 1;
}

int32_t GradientKnotCount(const GradientData* g) { return g ? g->knots.Count() : 0; }

const GradientKnot* GradientGetKnot(const GradientData* g, int32_t i) {
  return g && i >= 0 && i < g->knots.Count() ? &g->knots[i] : nullptr;
}

bool GradientSetData(GradientData* g, int32_t id, const Variant& value) {
  return g && ContainerSetData(&g->data, id, value);
}

const Variant* GradientGetData(const GradientData* g, int32_t id) { return g ? ContainerGetData(&g->data, id) : nullptr; }

// Creates the alpha gradient on first request, and g owns it. An alpha gradient has none of its
// own, which limits the nesting to one level. Calling this changes g: it no longer equals a
// gradient without alpha. GradientFindAlpha looks without creating.
GradientData* GradientGetAlpha(GradientData* g) {
  if (!g || g->isAlpha) return nullptr;
  if (!g->alpha) {
    g->alpha = new GradientData;
    if (g->alpha) g->alpha->isAlpha = true;
  }
  return g->alpha;
}

const GradientData* GradientFindAlpha(const GradientData* g) { return g ? g->alpha : nullptr; }

// --- spline curves --------------------------------------------------------------------------------

KitCustomData* SplineCurveData::Clone() const {
  auto* copy = new SplineCurveData;
  if (!copy) return nullptr;
  copy->rangeMin = rangeMin;
  copy->rangeMax = rangeMax;
  if (!CopyArray(knots, copy->knots)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

bool SplineCurveData::Equals(const KitCustomData& other) const {
  if (other.Type() != Type()) return false;
  const auto& o = static_cast<const SplineCurveData&>(other);
  return rangeMin == o.rangeMin && rangeMax == o.rangeMax && ArraysEqual(knots, o.knots);
}

SplineCurveData* SplineAlloc() {
  if (KitFails(KitFailPoint::SplineAlloc)) return nullptr;
  return new SplineCurveData;
}

void SplineFree(SplineCurveData*& s) { FreeData(s); }

// Replaces the knots with n evenly spaced ones on the diagonal, x equal to y. With a range of 0 to
// 10 and n = 3, t runs 0, 0.5, 1 and the knots are (0, 0), (5, 5), (10, 10).
bool SplineMakeLinear(SplineCurveData* s, int32_t n) {
  if (!s || n < 1) return false;
  // Built aside, so running out of memory leaves the curve's old knots untouched.
  KitArray<SplineKnot> knots;
  if (!knots.Reserve(n)) return false;
  const double span = s->rangeMax - s->rangeMin;
  for (int32_t i = 0; i < n; ++i) {
    SplineKnot k;
    // A single knot would divide 0 by 0; it is placed at rangeMin instead.
    const double t = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
    k.position = KitVector{s->rangeMin + span * t, s->rangeMin + span * t, 0.0};
    // The result is not checked because room for all n knots was reserved above.
    knots.Push(k);
  }
  s->knots = std::move(knots);
  return true;
}

int32_t SplineKnotCount(const SplineCurveData* s) { return s ? s->knots.Count() : 0; }

// Points into the curve's own array, so the pointer must not be kept across SplineMakeLinear,
// which replaces that array.
SplineKnot* SplineGetKnot(SplineCurveData* s, int32_t i) {
  return s && i >= 0 && i < s->knots.Count() ? &s->knots[i] : nullptr;
}

const SplineKnot* SplineGetKnot(const SplineCurveData* s, int32_t i) {
  return s && i >= 0 && i < s->knots.Count() ? &s->knots[i] : nullptr;
}

// --- unit scale ------------------------------------------------------------------------------------

KitCustomData* UnitScale::Clone() const {
  auto* copy = new UnitScale;
  if (copy) {
    copy->scale = scale;
    copy->unit = unit;
  }
  return copy;
}

bool UnitScale::Equals(const KitCustomData& other) const {
  if (other.Type() != Type()) return false;
  const auto& o = static_cast<const UnitScale&>(other);
  // Exact comparison of the stored pair; equal lengths expressed in different units are not equal.
  return scale == o.scale && unit == o.unit;
}

UnitScale* UnitScaleAlloc() {
  if (KitFails(KitFailPoint::UnitScaleAlloc)) return nullptr;
  return new UnitScale;
}

void UnitScaleFree(UnitScale*& u) { FreeData(u); }

bool UnitScaleSet(UnitScale* u, double scale, int32_t unit) {
  if (!u) return false;
  u->scale = scale;
  u->unit = unit;
  return true;
}

bool UnitScaleGet(const UnitScale* u, double* scale, int32_t* unit) {
  // Both outputs are required; if either is null, neither is written.
  if (!u || !scale || !unit) return false;
  *scale = u->scale;
  *unit = u->unit;
  return true;
}

// --- layer lists ---------------------------------------------------------------------------------------

BlendLayer::~BlendLayer() { delete children; }

// Deleting a layer deletes its child list, which comes back here, so the whole tree below a list
// goes with it.
BlendData::~BlendData() { BlendDataInit(this); }

KitCustomData* BlendData::Clone() const {
  auto* copy = new BlendData;
  if (!copy) return nullptr;
  for (const BlendLayer* layer : layers) {
    // The new layer belongs to `copy` from here on, so deleting `copy` on a later failure frees it
    // as well.
    BlendLayer* made = AppendLayer(copy, layer->type, layer->id, layer->enabled);
    bool ok = made && KitCopyContainer(layer->params, made->params);
    if (ok) {
      // The link still names the same shader and the gradient payload is shared; only parameters
      // and children are duplicated.
      made->link = layer->link;
      made->gradient = layer->gradient;
      if (layer->children) {
        made->children = static_cast<BlendData*>(layer->children->Clone());
        ok = made->children != nullptr;
      }
    }
    if (!ok) {
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

bool BlendData::Equals(const KitCustomData& other) const {
  return other.Type() == Type() && ListsEqual(this, &static_cast<const BlendData&>(other));
}

BlendData* BlendDataAlloc() {
  if (KitFails(KitFailPoint::BlendDataAlloc)) return nullptr;
  return new BlendData;
}

void BlendDataFree(BlendData*& list) { FreeData(list); }

// Empties the list but keeps it usable. Layer pointers obtained from it earlier are dangling
// afterwards.
void BlendDataInit(BlendData* list) {
  if (!list) return;
  for (BlendLayer* layer : list->layers) delete layer;
  list->layers.Clear();
}

int32_t BlendDataLayerCount(const BlendData* list) { return list ? list->layers.Count() : 0; }

BlendLayer* BlendDataGetLayer(BlendData* list, int32_t i) {
  return list && i >= 0 && i < list->layers.Count() ? list->layers[i] : nullptr;
}

const BlendLayer* BlendDataGetLayer(const BlendData* list, int32_t i) {
  return list && i >= 0 && i < list->layers.Count() ? list->layers[i] : nullptr;
}

BlendLayer* BlendLayerAppend(BlendData* list, int32_t type, int32_t id, bool enabled) {
  // The arguments are tested before the failure point, so a call refused for a null list or a type
  // out of range does not reach it.
  if (!list || type < BLENDLAYER_FOLDER || type > BLENDLAYER_TRANSFORM || KitFails(KitFailPoint::BlendLayerAppend))
    return nullptr;
  return AppendLayer(list, type, id, enabled);
}

int32_t BlendLayerGetType(const BlendLayer* layer) { return layer ? layer->type : 0; }
int32_t BlendLayerGetId(const BlendLayer* layer) { return layer ? layer->id : 0; }
bool BlendLayerGetEnabled(const BlendLayer* layer) { return layer && layer->enabled; }

bool BlendLayerSetParam(BlendLayer* layer, int32_t id, const Variant& value) {
  return layer && ContainerSetData(&layer->params, id, value);
}

const Variant* BlendLayerGetParam(const BlendLayer* layer, int32_t id) {
  return layer ? ContainerGetData(&layer->params, id) : nullptr;
}

int32_t BlendLayerParamCount(const BlendLayer* layer) { return layer ? ContainerCount(&layer->params) : 0; }

// Every layer has the link field, but it is handed out for shader layers alone; other types give
// null.
BaseLink* BlendLayerGetLink(BlendLayer* layer) {
  return layer && layer->type == BLENDLAYER_SHADER ? &layer->link : nullptr;
}

const BaseLink* BlendLayerGetLink(const BlendLayer* layer) {
  return layer && layer->type == BLENDLAYER_SHADER ? &layer->link : nullptr;
}

bool LinkSetTarget(BaseLink* link, const BaseList2D* node) {
  if (!link) return false;
  // A null node gives serial 0, which clears the link and still counts as success.
  link->serial = NodeGetSerial(node);
  return true;
}

uint64_t LinkGetTargetSerial(const BaseLink* link) { return link ? link->serial : 0; }

bool BlendLayerSetGradient(BlendLayer* layer, const Variant& value) {
  // The value must already hold a gradient; a nil Variant is refused, so this cannot clear a
  // gradient once set.
  if (!layer || layer->type != BLENDLAYER_COLORIZE || !VariantGetGradient(value)) return false;
  layer->gradient = value;
  return true;
}

// For a colorize layer the result is non-null even before a gradient is set, so test the Variant's
// content too.
const Variant* BlendLayerGetGradient(const BlendLayer* layer) {
  return layer && layer->type == BLENDLAYER_COLORIZE ? &layer->gradient : nullptr;
}

bool BlendFolderSetChildren(BlendLayer* folder, BlendData*& children) {
  // A list that holds the folder itself would own its owner.
  if (!folder || folder->type != BLENDLAYER_FOLDER || !children || Holds(children, folder)) return false;
  delete folder->children;
  // Ownership moves to the folder and the caller's pointer becomes null. When the call is refused
  // above, the caller still owns the list.
  folder->children = std::exchange(children, nullptr);
  return true;
}

// Null means either that this is no folder or that the folder has no list yet.
const BlendData* BlendFolderGetChildren(const BlendLayer* folder) {
  return folder && folder->type == BLENDLAYER_FOLDER ? folder->children : nullptr;
}
