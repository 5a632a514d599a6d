// Saving a document in the document file format the host loads.
//
// Node numbers (what links are written as) follow the format's document order:
// objects (the kit's documents hold none), then every material followed by its
// shader tree depth first, then the layers. A link to a node outside the document is
// written as a link to nothing. The paths of the materials and their shaders (their
// images) are written relative to the file's folder, as the host writes them.
#include <exception>
#include <string>
#include <unordered_map>

#include "KitInternal.h"
#include "KitSteps.h"
#include "docfile/DocFile.h"
#include "docfile/DocFileContainer.h"
#include "docfile/DocFileImagePaths.h"

namespace {

using A = KitAccess;
using docfile::Json;
namespace key = docfile::key;

// The document settings kind that holds the document's own parameters.
constexpr int32_t kDocumentSettingsKind = 2;

docfile::Vec3 Vec(const KitVector& v) { return {v.x, v.y, v.z}; }

// `folder`: the file's, absolute.
class Saver {
 public:
  Saver(const BaseDocument& doc, std::string folder) : doc_(doc), folder_(std::move(folder)) {}

  // Needs the numbering done first, then fills the keys from top to bottom. Material, Common and
  // Data turn each node into Json, and links inside them are looked up in numbers_. Nothing here
  // changes the document.
  Json Document(int32_t writerId, const KitString& writerName) {
    // Must come before any container is written: a parameter may link forward, for example from
    // the first material to a layer, and a node without a number yet would be written as a link to
    // nothing.
    NumberAll();
    Json out = Json::object();
    out[key::format] = docfile::kFormatName;
    out[key::version] = docfile::kFormatVersion;
    out[key::name] = A::NameOf(doc_).Utf8();
    Json writer = Json::object();
    writer[key::id] = writerId;
    writer[key::name] = writerName.Utf8();
    out[key::writer] = std::move(writer);
    Json settings = Json::array();
    // Kinds 0 and 1 are written as empty containers, so that the document's own parameters, kind
    // 2, also stand at index 2 of the array.
    for (int32_t kind = 0; kind < kDocumentSettingsKind; ++kind) {
      docfile::Container empty;
      empty.id = kind;
      settings.push_back(docfile::WriteContainer(empty));
    }
    settings.push_back(Data(A::DataOf(doc_), kDocumentSettingsKind));
    out[key::settings] = std::move(settings);
    out[key::objects] = Json::array();
    Json materials = Json::array();
    // This walk and the one over the layers must meet the nodes in the order NumberAll counts
    // them. The file holds no explicit numbers, so a changed order here would silently redirect
    // links.
    for (const BaseMaterial* m = DocumentGetFirstMaterial(&doc_); m; m = MaterialGetNext(m))
      materials.push_back(Material(*m));
    out[key::materials] = std::move(materials);
    Json layers = Json::array();
    for (const BaseList2D* l = A::FirstOf(*A::LayerHeadOf(doc_)); l; l = A::NextOf(*l)) {
      // Written without the image flag, so a path in a layer's parameters stays as the document
      // holds it.
      Json layer = Common(*l);
      layer[key::children] = Json::array();
      layers.push_back(std::move(layer));
    }
    out[key::layers] = std::move(layers);
    out[key::views] = Json::array();
    // No view is active, as the list of views is empty.
    out[key::activeView] = -1;
    return out;
  }

 private:
  // Example: a first material with one shader that itself holds one, a second material without
  // shaders, and one layer. They get 0, 1, 2, 3 and 4 in that order.
  void NumberAll() {
    for (const BaseList2D* m = A::FirstOf(*A::MaterialsOf(doc_)); m; m = A::NextOf(*m)) NumberTree(*m);
    for (const BaseList2D* l = A::FirstOf(*A::LayerHeadOf(doc_)); l; l = A::NextOf(*l)) NumberTree(*l);
  }
  void NumberTree(const BaseList2D& node) {
    // The number is the map's size before the insertion, so counting starts at 0 without gaps. The
    // node is counted before its shaders, which gives the depth first order. Were a serial met
    // twice, emplace would keep its first number.
    numbers_.emplace(A::SerialOf(node), static_cast<int64_t>(numbers_.size()));
    for (const BaseList2D* s = A::FirstShaderOf(node); s; s = A::NextOf(*s)) NumberTree(*s);
  }

  // For places that hold a link directly as Json; a node that has no number gives a default Json
  // value. LinkNumber answers the same question for container values, where -1 stands for no node.
  Json Link(uint64_t serial) const {
    auto it = numbers_.find(serial);
    return it == numbers_.end() ? Json() : Json(it->second);
  }
  int64_t LinkNumber(uint64_t serial) const {
    auto it = numbers_.find(serial);
    return it == numbers_.end() ? -1 : it->second;
  }

  // `images`: its paths are image paths (a material's or a shader's container).
  Json Data(const BaseContainer& c, int32_t id = 0, bool images = false) const {
    return docfile::WriteContainer(ToFile(c, id, images));
  }

  // Keeps the entries in the order the container gives them. Containers nest through custom data:
  // Value calls Custom, and a gradient or a blend list calls Data again for its own parameters.
  // The image flag is handed down all the way, so a path deep in a material is treated like one at
  // its top.
  docfile::Container ToFile(const BaseContainer& c, int32_t id, bool images) const {
    docfile::Container out;
    out.id = id;
    for (const A::Entry& e : A::Entries(c)) {
      docfile::Entry entry;
      entry.id = e.id;
      Value(e.value, &entry.value, images);
      out.entries.push_back(std::move(entry));
    }
    return out;
  }

  // Sets the type and only the field that goes with it, so `f` must come in fresh. A bool has no
  // field of its own and travels as 1 or 0 in the integer.
  void Value(const Variant& v, docfile::Value* f, bool images) const {
    switch (VariantGetType(v)) {
      case VARIANT_NIL: f->type = docfile::ValueType::Nil; break;
      case VARIANT_BOOL:
        f->type = docfile::ValueType::Bool;
        f->integer = VariantGetBool(v) ? 1 : 0;
        break;
      case VARIANT_INT32:
        f->type = docfile::ValueType::Int;
        f->integer = VariantGetInt32(v);
        break;
      case VARIANT_FLOAT:
        f->type = docfile::ValueType::Real;
        f->real = VariantGetFloat(v);
        break;
      case VARIANT_VECTOR:
        f->type = docfile::ValueType::Vector;
        f->vector = Vec(VariantGetVector(v));
        break;
      case VARIANT_STRING:
        f->type = docfile::ValueType::String;
        f->text = VariantGetString(v).Utf8();
        break;
      // Only image paths are made relative to the file's folder; paths in the document's settings
      // and in layers are written as they are.
      case VARIANT_FILENAME: {
        f->type = docfile::ValueType::Path;
        const std::string path = VariantGetFilename(v).Utf8();
        f->text = images ? docfile::ImagePathToFile(path, folder_) : path;
        break;
      }
      // The value holds the target's serial, which means nothing in the file; it is exchanged for
      // the node's number in document order.
      case VARIANT_LINK:
        f->type = docfile::ValueType::Link;
        f->integer = LinkNumber(VariantAccess::Link(v));
        break;
      // Any type without a case above is custom data, whose type id is the value's type. The
      // payload must exist here; AdoptCustom keeps this rule by setting type and payload together.
      default:
        f->type = docfile::ValueType::Custom;
        f->customType = VariantGetType(v);
        f->custom = Custom(*VariantAccess::Custom(v), images);
        break;
    }
  }

  // The casts rely on Type() naming the real class. A kind without a case gives a default Json
  // value, while Value still records its type id beside it.
  Json Custom(const KitCustomData& data, bool images) const {
    switch (data.Type()) {
      case CUSTOMDATA_GRADIENT: return Gradient(static_cast<const GradientData&>(data), images);
      case CUSTOMDATA_SPLINE: return Spline(static_cast<const SplineCurveData&>(data));
      case CUSTOMDATA_BLEND: return Blend(static_cast<const BlendData&>(data), images);
      case CUSTOMDATA_UNITSCALE: {
        const auto& u = static_cast<const UnitScale&>(data);
        return docfile::WriteUnitScale(u.scale, u.unit);
      }
      default: return Json();
    }
  }

  // The alpha channel is a whole gradient of its own, hence the recursion. Without one the key is
  // still written, with a default Json value.
  Json Gradient(const GradientData& g, bool images) const {
    Json knots = Json::array();
    // The knot's fields are passed by position, so their order must match the file format's
    // struct.
    for (const GradientKnot& k : g.knots)
      knots.push_back(docfile::WriteGradientKnot(
          {Vec(k.colour), k.brightness, k.position, k.bias, k.index, k.interpolation}));
    Json out = Json::object();
    out["knots"] = std::move(knots);
    out[key::data] = Data(g.data, 0, images);
    out["alpha"] = g.alpha ? Gradient(*g.alpha, images) : Json();
    return out;
  }

  Json Spline(const SplineCurveData& s) const {
    Json knots = Json::array();
    for (const SplineKnot& k : s.knots)
      knots.push_back(docfile::WriteSplineKnot(
          {Vec(k.position), k.flags, Vec(k.tangentLeft), Vec(k.tangentRight), k.interpolation}));
    Json out = Json::object();
    out["rangeMin"] = docfile::Real(s.rangeMin);
    out["rangeMax"] = docfile::Real(s.rangeMax);
    out["knots"] = std::move(knots);
    return out;
  }

  // A folder layer holds another blend list, so the result nests: a folder with one shader layer
  // has `children`, whose own layer array has one entry with a `link`. The keys `link`, `gradient`
  // and `children` appear only on the layer type they belong to.
  Json Blend(const BlendData& list, bool images) const {
    Json layers = Json::array();
    for (const BlendLayer* l : list.layers) {
      Json layer = Json::object();
      layer[key::type] = l->type;
      layer[key::id] = l->id;
      layer["enabled"] = l->enabled;
      layer[key::data] = Data(l->params, 0, images);
      if (l->type == BLENDLAYER_SHADER) layer["link"] = Link(l->link.serial);
      if (l->type == BLENDLAYER_COLORIZE) {
        // Null when the layer's value holds no gradient; the key is then written with a default
        // Json value.
        const GradientData* g = VariantGetGradient(l->gradient);
        layer["gradient"] = g ? Gradient(*g, images) : Json();
      }
      if (l->type == BLENDLAYER_FOLDER) layer[key::children] = l->children ? Blend(*l->children, images) : Json();
      layers.push_back(std::move(layer));
    }
    Json out = Json::object();
    out[key::layers] = std::move(layers);
    return out;
  }

  // The part that materials, shaders and layers have in common; callers add their own keys to the
  // object it returns.
  Json Common(const BaseList2D& node, bool images = false) const {
    Json out = Json::object();
    out[key::type] = A::TypeOf(node);
    out[key::name] = A::NameOf(node).Utf8();
    out[key::bits] = 0;
    out[key::data] = Data(A::DataOf(node), 0, images);
    return out;
  }

  Json Material(const BaseMaterial& m) const {
    Json out = Common(m, true);
    out[key::shaders] = Shaders(m);
    const auto& stack = A::LayersOf(m);
    // The key is left out altogether for a material without reflection layers.
    if (!stack.Empty()) {
      Json layers = Json::array();
      for (const ReflectionLayer* l : stack)
        layers.push_back(docfile::WriteReflectionLayer({l->name.Utf8(), l->flags, l->dataId}));
      out[key::reflectionLayers] = std::move(layers);
    }
    return out;
  }

  // Siblings in list order, each with its own shaders nested inside it: the same walk as
  // NumberTree, and the two must stay alike for links to hit their targets.
  Json Shaders(const BaseList2D& owner) const {
    Json out = Json::array();
    for (const BaseList2D* s = A::FirstShaderOf(owner); s; s = A::NextOf(*s)) {
      Json shader = Common(*s, true);
      shader[key::shaders] = Shaders(*s);
      // The cast gives null for any other kind of node data, so only variation shaders get this
      // key.
      if (const auto* data = dynamic_cast<const VariationShaderData*>(A::NodeOf(*s)))
        shader[key::variation] = Variation(*s, *data);
      out.push_back(std::move(shader));
    }
    return out;
  }

  // A layer's shader is written only while it still sits in the variation shader's
  // list; one freed since is a link to nothing.
  Json Variation(const BaseList2D& shader, const VariationShaderData& data) const {
    Json layers = Json::array();
    for (int32_t i = 0; i < VariationLayerCount(&data); ++i) {
      const VariationLayer* l = VariationGetLayer(&data, i);
      uint64_t serial = 0;
      // The layer's pointer is only compared, never followed, since its shader may be gone. The
      // serial is read from the node found in the list; without a match it stays 0.
      for (const BaseList2D* s = A::FirstShaderOf(shader); s; s = A::NextOf(*s))
        if (s == l->shader) serial = A::SerialOf(*s);
      layers.push_back(docfile::WriteVariationLayer(Link(serial), l->active, l->probability));
    }
    Json out = Json::object();
    out[key::layers] = std::move(layers);
    return out;
  }

  const BaseDocument& doc_;
  const std::string folder_;
  // From a node's serial to its number in the file. Filled by NumberAll and only read after that.
  std::unordered_map<uint64_t, int64_t> numbers_;
};

}  // namespace

// Returns false for a null document, an exception while the text is built, an injected failure or
// a failed write. The writer's id and name are also stored in the document, and stay there when a
// later step fails.
bool DocumentSave(BaseDocument* doc, const FilePath& path, int32_t /*flags*/) {
  if (!doc) return false;
  int32_t writerId = 0;
  KitString writerName;
  HostGetWriterInfo(writerId, writerName);
  A::WriterId(*doc) = writerId;
  A::WriterName(*doc) = writerName;
  std::string bytes;
  // The whole text is built in memory before the file is touched, so a failure here leaves an
  // existing file as it was.
  try {
    bytes = docfile::Dump(Saver(*doc, docfile::AbsoluteFolderOf(path.Utf8())).Document(writerId, writerName));
  } catch (const std::exception&) {
    return false;   // out of memory on a huge document
  }
  // An injected failure stands for a disk that fills up: nothing is written.
  if (KitFails(KitFailPoint::DocumentSave)) return false;
  // The step is announced only once `put` has taken all the bytes. The lambda borrows `bytes` and
  // `path`, which live until the call returns.
  return HostWriteFile(path, [&bytes, &path](const KitPutBytes& put) {
    if (!put(bytes)) return false;
    KitReached(KitStep::DocumentWritten, path.Utf8().c_str());
    return true;
  });
}
