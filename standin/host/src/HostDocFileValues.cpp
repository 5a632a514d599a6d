// Containers and custom data between the host's values and the document format.
#include <algorithm>
#include <memory>

#include "HostDocFileInternal.h"
#include "HostInternal.h"
#include "docfile/DocFileImagePaths.h"
#include "host/HostUnitScale.h"

namespace hostdoc {

namespace {

using docfile::Json;
using docfile::Reader;
using docfile::Where;

// Custom data of a type the host does not know, kept as the JSON it came as so
// that saving writes it back unchanged.
class StoredCustomData final : public HostCustomData {
 public:
  // The JSON is taken by value and moved in, so the object holds its own tree and doesn't depend
  // on the document it was read from.
  StoredCustomData(int32_t type, Json data) : type_(type), data_(std::move(data)) {}
  StoredCustomData(const StoredCustomData&) = default;
  ~StoredCustomData() override { docfile::Release(data_); }   // may run while memory is short
  int32_t Type() const override { return type_; }
  // Goes through the copy constructor, so the type number and the JSON are copied together.
  std::unique_ptr<HostCustomData> Clone() const override { return std::make_unique<StoredCustomData>(*this); }
  // Data of another class is never equal, since the cast gives null. The type numbers must match
  // too, so the same JSON under two different types still counts as a difference.
  bool Equals(const HostCustomData& other) const override {
    const auto* o = dynamic_cast<const StoredCustomData*>(&other);
    return o && o->type_ == type_ && o->data_ == data_;
  }
  const Json& Data() const { return data_; }

 private:
  int32_t type_;
  Json data_;
};

// The host and the format each have their own vector type. These two convert component by
// component and are each other's inverse.
docfile::Vec3 ToVec(const HostVector& v) { return {v.x, v.y, v.z}; }
HostVector FromVec(const docfile::Vec3& v) { return {v.x, v.y, v.z}; }

// Recurses through the alpha gradient, which is a whole gradient of its own. The member "alpha" is
// written even without one, as JSON null, because GradientFromFile looks at it unconditionally and
// takes null as the end of the chain.
Json GradientToFile(const HostGradient& g, const NodeNumbers& numbers, const ImagePaths* images) {
  Json knots = Json::array();
  for (const HostGradientKnot& k : g.knots)
    knots.push_back(docfile::WriteGradientKnot(
        {ToVec(k.colour), k.brightness, k.position, k.bias, k.index, k.interpolation}));
  Json out = Json::object();
  out["knots"] = std::move(knots);
  // The gradient's own container takes the same route as any other container, so links inside it
  // become node numbers as well.
  out[docfile::key::data] = docfile::WriteContainer(ToFile(g.data, numbers, images));
  out["alpha"] = g.alpha ? GradientToFile(*g.alpha, numbers, images) : Json();
  return out;
}

// A spline holds only numbers and vectors, so unlike the other writers it needs neither the node
// numbers nor the image paths.
Json SplineToFile(const HostSpline& s) {
  Json knots = Json::array();
  for (const HostSplineKnot& k : s.knots)
    knots.push_back(docfile::WriteSplineKnot(
        {ToVec(k.position), k.flags, ToVec(k.tangentLeft), ToVec(k.tangentRight), k.interpolation}));
  Json out = Json::object();
  out["rangeMin"] = docfile::Real(s.rangeMin);
  out["rangeMax"] = docfile::Real(s.rangeMax);
  out["knots"] = std::move(knots);
  return out;
}

// Writes the layers in list order. Link, gradient and children are optional members: absent when
// the layer's flag is off, null when the flag is on but nothing is there. LayerListFromFile sets
// the flags again from the mere presence of the members.
Json LayerListToFile(const HostLayerList& list, const NodeNumbers& numbers, const ImagePaths* images) {
  Json layers = Json::array();
  for (const HostLayerListEntry& l : list.layers) {
    Json layer = Json::object();
    layer[docfile::key::type] = l.type;
    layer[docfile::key::id] = l.id;
    layer["enabled"] = l.enabled;
    layer[docfile::key::data] = docfile::WriteContainer(ToFile(l.data, numbers, images));
    if (l.hasLink) {
      // Serials mean something only in the running host, so the file gets the node's number
      // instead. With serial 57 mapped to 3 the link is written as 3. A node that isn't in the map
      // gives null, which still records that the layer has a link slot.
      auto it = numbers.find(l.linkSerial);
      layer["link"] = it == numbers.end() ? Json() : Json(it->second);
    }
    // The flag and the pointer are tested apart, so a gradient slot that is empty stays distinct
    // from a layer without one.
    if (l.hasGradient) layer["gradient"] = l.gradient ? GradientToFile(*l.gradient, numbers, images) : Json();
    if (l.hasChildren)
      layer[docfile::key::children] = l.children ? LayerListToFile(*l.children, numbers, images) : Json();
    layers.push_back(std::move(layer));
  }
  Json out = Json::object();
  out[docfile::key::layers] = std::move(layers);
  return out;
}

// Picks the writer by the object's class, not by its type number. CustomFromFile goes by the
// number, so a new kind needs a branch in both functions.
Json CustomToFile(const HostCustomData& data, const NodeNumbers& numbers, const ImagePaths* images) {
  if (const auto* g = dynamic_cast<const HostGradient*>(&data)) return GradientToFile(*g, numbers, images);
  if (const auto* s = dynamic_cast<const HostSpline*>(&data)) return SplineToFile(*s);
  if (const auto* u = dynamic_cast<const HostUnitScale*>(&data)) return docfile::WriteUnitScale(u->scale, u->unit);
  if (const auto* l = dynamic_cast<const HostLayerList*>(&data)) return LayerListToFile(*l, numbers, images);
  if (const auto* stored = dynamic_cast<const StoredCustomData*>(&data)) return stored->Data();
  return Json();   // a kind the format has no form for
}

// Fills the gradient in place and returns false at the first error, when it may be half filled.
// The callers then give up the whole object, so a partial gradient isn't passed on.
bool GradientFromFile(const Json& j, const std::vector<HostNode*>& nodes, Reader& reader, const Where& where,
                      HostGradient* out, const ImagePaths* images) {
  docfile::Members f(reader, j, where);
  const Json* knots = f.Get("knots");
  const Json* data = f.Get(docfile::key::data);
  const Json* alpha = f.Get("alpha");
  // The three pointers may be used only after this test, as the code below dereferences them
  // without checking each one.
  if (!f.Ok()) return false;
  const Where at = where.At("knots");
  if (!reader.Each(*knots, at, [&](const Json& k, const Where& w) {
        docfile::GradientKnot knot;
        if (!docfile::ReadGradientKnot(reader, k, w, &knot)) return false;
        out->knots.push_back(
            {FromVec(knot.colour), knot.brightness, knot.position, knot.bias, knot.index, knot.interpolation});
        return true;
      }))
    return false;
  // Reading goes in two steps: the JSON becomes a format container, then FromFile turns that into
  // a host container and resolves its links through the node list.
  docfile::Container container;
  if (!docfile::ReadContainer(reader, *data, where.At(docfile::key::data), &container) ||
      !FromFile(container, nodes, reader, where.At(docfile::key::data), &out->data, images))
    return false;
  if (alpha->is_null()) return true;
  // The alpha gradient is attached before it is filled, so it belongs to its parent and is freed
  // with it if the nested read fails.
  out->alpha = std::make_unique<HostGradient>();
  return GradientFromFile(*alpha, nodes, reader, where.At("alpha"), out->alpha.get(), images);
}

// The counterpart of SplineToFile. The range goes straight into the spline, even before the
// members are checked, so the result counts only when this returns true.
bool SplineFromFile(const Json& j, Reader& reader, const Where& where, HostSpline* out) {
  docfile::Members f(reader, j, where);
  const Json* knots = f.Real("rangeMin", &out->rangeMin).Real("rangeMax", &out->rangeMax).Get("knots");
  if (!f.Ok()) return false;
  const Where at = where.At("knots");
  return reader.Each(*knots, at, [&](const Json& k, const Where& w) {
    docfile::SplineKnot knot;
    if (!docfile::ReadSplineKnot(reader, k, w, &knot)) return false;
    out->knots.push_back({FromVec(knot.position), knot.flags, FromVec(knot.tangentLeft), FromVec(knot.tangentRight),
                          knot.interpolation});
    return true;
  });
}

// Layer lists nest through their folders; a hostile file is stopped at the format's depth.
bool LayerListFromFile(const Json& j, const std::vector<HostNode*>& nodes, Reader& reader, const Where& where,
                       int32_t depth, HostLayerList* out, const ImagePaths* images) {
  // Checked before the JSON is touched, so the recursion ends here and not on the stack.
  // CustomFromFile starts at 0 and each level of children adds one.
  if (!reader.Depth(depth, where)) return false;
  docfile::Members m(reader, j, where);
  const Json* layers = m.Get(docfile::key::layers);
  if (!m.Ok()) return false;
  const Where at = where.At(docfile::key::layers);
  return reader.Each(*layers, at, [&](const Json& l, const Where& w) {
    // The reference stays valid for this whole call, because nested lists grow in the entry's own
    // children and not in this list. It must not be kept beyond the call, since the next layer may
    // move the entries.
    HostLayerListEntry& e = out->layers.emplace_back();
    docfile::Members lm(reader, l, w);
    const Json* data = lm.Int32(docfile::key::type, &e.type).Int32(docfile::key::id, &e.id).Bool("enabled", &e.enabled)
                           .Get(docfile::key::data);
    if (!lm.Ok()) return false;
    docfile::Container container;
    if (!docfile::ReadContainer(reader, *data, w.At(docfile::key::data), &container) ||
        !FromFile(container, nodes, reader, w.At(docfile::key::data), &e.data, images))
      return false;
    // Starts as "no node", so a link that brings no number ends up as serial 0 below.
    int64_t link = -1;
    // Asked for as optional first: a layer without the member is fine and keeps its flag as it
    // was, while a member that is there must read as a link.
    if (lm.Get("link", false)) {
      e.hasLink = true;
      if (!lm.Link("link", &link).Ok()) return false;
      // The size is cast to signed so that -1 compares as less than it. Compared as unsigned, -1
      // would be a huge number and every empty link would fail. With 5 nodes, 4 is the last number
      // accepted and 5 is an error.
      if (link >= static_cast<int64_t>(nodes.size()))
        return reader.Fail(w.At("link"), "links to node " + std::to_string(link) + " of " + std::to_string(nodes.size()));
      // Turns the number back into the serial of the node loaded at that place, so the node list
      // must be in the order of the numbers in the file.
      e.linkSerial = link < 0 ? 0 : nodes[static_cast<size_t>(link)]->Serial();
    }
    // Presence sets the flag and null leaves the pointer empty, which restores both states that
    // LayerListToFile tells apart.
    if (const Json* g = lm.Get("gradient", false)) {
      e.hasGradient = true;
      if (!g->is_null()) {
        e.gradient = std::make_unique<HostGradient>();
        if (!GradientFromFile(*g, nodes, reader, w.At("gradient"), e.gradient.get(), images)) return false;
      }
    }
    // Handled like the gradient: a null member means a layer that can have children but has none.
    if (const Json* c = lm.Get(docfile::key::children, false)) {
      e.hasChildren = true;
      if (!c->is_null()) {
        e.children = std::make_unique<HostLayerList>();
        const Where cw = w.At(docfile::key::children);
        if (!LayerListFromFile(*c, nodes, reader, cw, depth + 1, e.children.get(), images)) return false;
      }
    }
    return true;
  });
}

// Builds the object that fits the type number, or returns null once a reader has failed. The
// half-filled object is then freed on the way out.
std::unique_ptr<HostCustomData> CustomFromFile(int32_t type, const Json& data, const std::vector<HostNode*>& nodes,
                                               Reader& reader, const Where& where, const ImagePaths* images) {
  if (type == HOST_CUSTOMDATA_GRADIENT) {
    auto g = std::make_unique<HostGradient>();
    return GradientFromFile(data, nodes, reader, where, g.get(), images) ? std::move(g) : nullptr;
  }
  if (type == HOST_CUSTOMDATA_SPLINE) {
    auto s = std::make_unique<HostSpline>();
    return SplineFromFile(data, reader, where, s.get()) ? std::move(s) : nullptr;
  }
  if (type == HOST_CUSTOMDATA_LAYERLIST) {
    auto l = std::make_unique<HostLayerList>();
    return LayerListFromFile(data, nodes, reader, where, 0, l.get(), images) ? std::move(l) : nullptr;
  }
  if (type == HOST_CUSTOMDATA_UNITSCALE) {
    auto u = std::make_unique<HostUnitScale>();
    return docfile::ReadUnitScale(reader, data, where, &u->scale, &u->unit) ? std::move(u) : nullptr;
  }
  // An unknown type is accepted with any JSON. The type number is kept beside it, so ToFile writes
  // the same pair again.
  return std::make_unique<StoredCustomData>(type, data);
}

}  // namespace

// Writes one entry for each value, in the container's order and under its id. Values without a
// form in the file still give an entry, so no id gets lost.
docfile::Container ToFile(const HostContainer& c, const NodeNumbers& numbers, const ImagePaths* images) {
  docfile::Container out;
  out.id = c.Id();
  out.entries.reserve(static_cast<size_t>(c.Count()));
  for (int32_t i = 0; i < c.Count(); ++i) {
    const HostValue& v = c.ValueAt(i);
    docfile::Entry e;
    e.id = c.IdAt(i);
    docfile::Value& f = e.value;
    switch (v.Type()) {
      case HostValueType::Nil:
      // A pointer has no meaning outside the running process, so only its id survives and it loads
      // as an empty value.
      case HostValueType::Pointer: f.type = docfile::ValueType::Nil; break;
      case HostValueType::Bool:
        f.type = docfile::ValueType::Bool;
        f.integer = v.GetBool() ? 1 : 0;
        break;
      case HostValueType::Int:
        f.type = docfile::ValueType::Int;
        f.integer = v.GetInt();
        break;
      case HostValueType::Int64:
        f.type = docfile::ValueType::Int64;
        f.integer = v.GetInt64();
        break;
      case HostValueType::Float:
        f.type = docfile::ValueType::Real;
        f.real = v.GetFloat();
        break;
      case HostValueType::Vector:
        f.type = docfile::ValueType::Vector;
        f.vector = ToVec(v.GetVector());
        break;
      case HostValueType::String: {
        f.type = docfile::ValueType::String;
        const HostString s = v.GetString();
        // Kept apart from the text because a null string and an empty one would otherwise look the
        // same in the file. FromFile makes a null string again from this flag.
        f.missing = s.IsNull();
        f.text = s.Utf8();
        break;
      }
      case HostValueType::Path:
        f.type = docfile::ValueType::Path;
        // The plain text is the default; it is replaced below only for ids that the image paths
        // claim.
        f.text = v.GetPath().text;
        // An image path in the file system's form (a scene's '\' separates), relative to the file.
        if (images && images->Takes(e.id))
          f.text = docfile::ImagePathToFile(HostNativePath(v.GetPath()), images->folder);
        break;
      case HostValueType::Container:
        f.type = docfile::ValueType::Container;
        // Inner containers get the nested form of the image paths, since the ids that count at
        // this level need not be the ones that count further in. Without image paths, null is
        // passed down.
        f.container = std::make_unique<docfile::Container>(
            ToFile(*v.GetContainer(), numbers, images ? images->Nested() : nullptr));
        break;
      case HostValueType::CustomData:
        f.type = docfile::ValueType::Custom;
        // The type number must go with the data, because CustomFromFile chooses its reader by it.
        f.customType = v.GetCustomData()->Type();
        // The nested form is taken here once; gradients and layer lists then hand it on to their
        // own containers unchanged.
        f.custom = CustomToFile(*v.GetCustomData(), numbers, images ? images->Nested() : nullptr);
        break;
      case HostValueType::Link: {
        f.type = docfile::ValueType::Link;
        auto it = numbers.find(v.GetLinkSerial());
        // A link to a node outside the map, such as one that isn't being saved, becomes -1, which
        // FromFile reads as an empty link.
        f.integer = it == numbers.end() ? -1 : it->second;
        break;
      }
    }
    // Moved, because an entry may own an inner container through a unique pointer.
    out.entries.push_back(std::move(e));
  }
  return out;
}

// The counterpart of ToFile. On false the reader has the error and the container may hold just the
// first entries, so callers must not use it. The node list has to be complete before this runs,
// since links are resolved at once.
bool FromFile(const docfile::Container& c, const std::vector<HostNode*>& nodes, Reader& reader, const Where& where,
              HostContainer* out, const ImagePaths* images) {
  // Old entries must go first, or the duplicate test below would take them for repeated ids.
  out->Clear();
  out->SetId(c.id);
  // The host counts in 32 bits. A larger size is cut to the maximum here, where a bare cast could
  // turn it negative.
  out->Reserve(static_cast<int32_t>(std::min(c.entries.size(), static_cast<size_t>(INT32_MAX))));
  const Where entries = where.At(docfile::key::entries);
  for (size_t i = 0; i < c.entries.size(); ++i) {
    const docfile::Value& f = c.entries[i].value;
    const Where w = entries.At(static_cast<int64_t>(i));
    // A host container holds an id once; a second one would be lost on loading.
    if (out->Has(c.entries[i].id)) return reader.Fail(w.At(docfile::key::id), "the id is there twice");
    HostValue v;
    switch (f.type) {
      // The value stays empty but is still set under its id below, so the entry survives and also
      // counts in the duplicate test.
      case docfile::ValueType::Nil: break;
      case docfile::ValueType::Bool: v.SetBool(f.integer != 0); break;
      case docfile::ValueType::Int: v.SetInt(static_cast<int32_t>(f.integer)); break;
      case docfile::ValueType::Int64: v.SetInt64(f.integer); break;
      case docfile::ValueType::Real: v.SetFloat(f.real); break;
      case docfile::ValueType::Vector: v.SetVector(FromVec(f.vector)); break;
      case docfile::ValueType::String:
        v.SetString(f.missing ? HostString() : HostString(DecodeUtf8(f.text)));
        break;
      case docfile::ValueType::Path:
        // Undoes what ToFile did: image paths are resolved against the folder, other paths keep
        // their text. Both directions must ask about the same ids, or a path would be converted
        // one way only.
        v.SetPath(HostPath::Native(
            images && images->Takes(c.entries[i].id) ? docfile::ImagePathFromFile(f.text, images->folder) : f.text));
        break;
      case docfile::ValueType::Link:
        // Must come before the lookup below. Only numbers from 0 to the node count less one index
        // the list; negative ones mean no node and pass this test.
        if (f.integer >= static_cast<int64_t>(nodes.size()))
          return reader.Fail(w.At(docfile::key::value), "links to node " + std::to_string(f.integer) + " of " +
                                                            std::to_string(nodes.size()));
        HostValueSetLink(&v, f.integer < 0 ? nullptr : nodes[static_cast<size_t>(f.integer)]);
        break;
      case docfile::ValueType::Container: {
        // Filled completely before it goes into the value, so an inner error leaves nothing of it
        // in the outer container.
        HostContainer inner;
        if (!FromFile(*f.container, nodes, reader, w.At(docfile::key::value), &inner,
                      images ? images->Nested() : nullptr))
          return false;
        v.SetContainer(inner);
        break;
      }
      case docfile::ValueType::Custom: {
        // Only names the place for error messages: the data member within this entry's value.
        const Where value = w.At(docfile::key::value);
        const Where at = value.At(docfile::key::data);
        std::unique_ptr<HostCustomData> data =
            CustomFromFile(f.customType, f.custom, nodes, reader, at, images ? images->Nested() : nullptr);
        if (!data) return false;
        v.SetCustomData(*data);
        break;
      }
    }
    // Comes last, so an entry that failed above is never stored.
    out->Set(c.entries[i].id, v);
  }
  return true;
}

}  // namespace hostdoc
