// Gradient and spline custom data: plain knot lists, copied deep.
#include "host/HostData.h"

namespace {

// Components are compared exactly, without tolerance, so a NaN makes a vector unequal even to
// itself.
bool SameVector(const HostVector& a, const HostVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool SameKnot(const HostGradientKnot& a, const HostGradientKnot& b) {
  return SameVector(a.colour, b.colour) && a.brightness == b.brightness && a.position == b.position && a.bias == b.bias &&
         a.index == b.index && a.interpolation == b.interpolation;
}

bool SameKnot(const HostSplineKnot& a, const HostSplineKnot& b) {
  return SameVector(a.position, b.position) && a.flags == b.flags && SameVector(a.tangentLeft, b.tangentLeft) &&
         SameVector(a.tangentRight, b.tangentRight) && a.interpolation == b.interpolation;
}

// The knot type picks the SameKnot overload, so a new kind of knot needs only its own overload to
// be compared here.
template <typename Knot>
bool SameKnots(const std::vector<Knot>& a, const std::vector<Knot>& b) {
  // Tested first because the loop reads b up to a's size. Knots are compared in list order: the
  // same knots in another order are different.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameKnot(a[i], b[i])) return false;
  return true;
}

}  // namespace

// --- gradient ----------------------------------------------------------------------
std::unique_ptr<HostCustomData> HostGradient::Clone() const {
  auto copy = std::make_unique<HostGradient>();
  copy->knots = knots;
  copy->data = data;
  // The alpha gradient is held by unique pointer and needs its own deep copy. Clone returns the
  // base type, and the downcast holds because this very method creates a HostGradient.
  if (alpha) copy->alpha.reset(static_cast<HostGradient*>(alpha->Clone().release()));
  return copy;
}

bool HostGradient::Equals(const HostCustomData& other) const {
  // The static_cast below relies on this type test, so it has to come first.
  if (other.Type() != Type()) return false;
  const auto& g = static_cast<const HostGradient&>(other);
  if (!SameKnots(knots, g.knots) || !(data == g.data)) return false;
  // With at least one alpha absent, the gradients are equal only if both are. An empty alpha
  // gradient therefore differs from none.
  if (!alpha || !g.alpha) return !alpha && !g.alpha;
  return alpha->Equals(*g.alpha);
}

HostGradient* HostGradientAlloc() { return new HostGradient; }
void HostGradientFree(HostGradient* g) { delete g; }

// Appends without sorting by position and returns the new knot's index: 0 for the first, 1 for the
// second.
int32_t HostGradientInsertKnot(HostGradient* g, const HostGradientKnot& knot) {
  if (!g) return -1;
  g->knots.push_back(knot);
  return static_cast<int32_t>(g->knots.size()) - 1;
}

bool HostGradientSetData(HostGradient* g, int32_t id, const HostValue* v) {
  if (!g || !v) return false;
  g->data.Set(id, *v);
  return true;
}

// Creates the alpha gradient on first request, so even a call that only looks can make g unequal
// to a gradient without alpha. The result stays owned by g and must not be freed by the caller.
HostGradient* HostGradientGetAlpha(HostGradient* g) {
  if (!g) return nullptr;
  if (!g->alpha) g->alpha = std::make_unique<HostGradient>();
  return g->alpha.get();
}

// --- spline --------------------------------------------------------------------------
std::unique_ptr<HostCustomData> HostSpline::Clone() const { return std::make_unique<HostSpline>(*this); }

bool HostSpline::Equals(const HostCustomData& other) const {
  if (other.Type() != Type()) return false;
  const auto& s = static_cast<const HostSpline&>(other);
  return rangeMin == s.rangeMin && rangeMax == s.rangeMax && SameKnots(knots, s.knots);
}

HostSpline* HostSplineAlloc() { return new HostSpline; }
void HostSplineFree(HostSpline* s) { delete s; }

bool HostSplineMakeLinear(HostSpline* s, int32_t n) {
  // A refused count leaves the existing knots untouched; past this line they are all replaced.
  if (!s || n < 1) return false;
  s->knots.assign(static_cast<size_t>(n), HostSplineKnot{});
  // n knots enclose n - 1 gaps: a range of 0 to 1 with 5 knots gives a step of 0.25 and knots at
  // 0, 0.25, 0.5, 0.75 and 1. A single knot has no gap, so the guard avoids dividing by zero and
  // the knot sits at rangeMin.
  const double step = n > 1 ? (s->rangeMax - s->rangeMin) / (n - 1) : 0.0;
  for (int32_t i = 0; i < n; ++i) {
    HostSplineKnot& k = s->knots[static_cast<size_t>(i)];
    // The last knot lands exactly on rangeMax, free of rounding drift.
    const double at = i == n - 1 && n > 1 ? s->rangeMax : s->rangeMin + step * i;
    // The same number for x and y puts the knots on the line y = x, so the spline maps its range
    // onto itself.
    k.position = HostVector{at, at, 0.0};
    k.interpolation = HOST_SPLINE_INTERP_LINEAR;
  }
  return true;
}

// The pointer leads into the knot vector and is invalid once HostSplineMakeLinear refills it or
// the vector grows.
HostSplineKnot* HostSplineGetKnot(HostSpline* s, int32_t i) {
  if (!s || i < 0 || i >= static_cast<int32_t>(s->knots.size())) return nullptr;
  return &s->knots[static_cast<size_t>(i)];
}

// Copies field by field because the entries own their gradient and children through unique
// pointers. A field added to the entry must be added here and in Equals, or copies silently lose
// it.
std::unique_ptr<HostCustomData> HostLayerList::Clone() const {
  auto copy = std::make_unique<HostLayerList>();
  copy->layers.reserve(layers.size());
  for (const HostLayerListEntry& l : layers) {
    HostLayerListEntry& e = copy->layers.emplace_back();
    e.type = l.type;
    e.id = l.id;
    e.enabled = l.enabled;
    e.data = l.data;
    e.hasLink = l.hasLink;
    e.linkSerial = l.linkSerial;
    // The flags are copied independently of the pointers, so an entry whose flag is set while its
    // pointer is null keeps that state.
    e.hasGradient = l.hasGradient;
    if (l.gradient) e.gradient.reset(static_cast<HostGradient*>(l.gradient->Clone().release()));
    e.hasChildren = l.hasChildren;
    // Recurses through nested lists, so the call depth follows the nesting depth.
    if (l.children) e.children.reset(static_cast<HostLayerList*>(l.children->Clone().release()));
  }
  return copy;
}

namespace {

template <typename T>
bool SameData(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  // Two absent objects are equal, one absent and one present are not; only when both exist are the
  // contents compared.
  if (!a || !b) return !a && !b;
  return a->Equals(*b);
}

}  // namespace

bool HostLayerList::Equals(const HostCustomData& other) const {
  if (other.Type() != Type()) return false;
  const auto& o = static_cast<const HostLayerList&>(other);
  if (layers.size() != o.layers.size()) return false;
  for (size_t i = 0; i < layers.size(); ++i) {
    const HostLayerListEntry& a = layers[i];
    const HostLayerListEntry& b = o.layers[i];
    // Layers are compared position by position. The plain fields stand before the recursive
    // comparisons, so a simple difference ends the test without walking nested lists.
    if (a.type != b.type || a.id != b.id || a.enabled != b.enabled || !(a.data == b.data) || a.hasLink != b.hasLink ||
        a.linkSerial != b.linkSerial || a.hasGradient != b.hasGradient || a.hasChildren != b.hasChildren ||
        !SameData(a.gradient, b.gradient) || !SameData(a.children, b.children))
      return false;
  }
  return true;
}
