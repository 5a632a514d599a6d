// Loading documents: the text is read as it streams in, its geometry straight into
// flat arrays of the host's own types and the rest into a small JSON tree. One walk
// over that tree makes every node in document order, takes the geometry over and
// checks every value; containers wait until the walk is done, because their links
// may name nodes further on. Any fault frees what was made.
#include <csignal>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "HostDocFileInternal.h"
#include "HostImportTag.h"
#include "HostInternal.h"
#include "docfile/DocFileImagePaths.h"
#include "host/HostDocFile.h"
#include "host/HostPlugins.h"
#include "host/HostSteps.h"
#include "host/HostTest.h"
#include "host/HostUnitScale.h"

namespace {

using docfile::Json;
using docfile::Members;
using docfile::Where;
namespace key = docfile::key;

// The geometry arrays of a document as the stream hands them over, each in the
// vector its node takes over. An array keeps one element past the host's limit, so
// that the loader can say it is too long without holding more of it.
class GeometryArrays final : public docfile::BulkSink {
 public:
  void Begin(docfile::BulkKind kind) override {
    kind_ = kind;
    switch (kind) {
      case docfile::BulkKind::Points: points.emplace_back(); break;
      case docfile::BulkKind::Polygons: polygons.emplace_back(); break;
      case docfile::BulkKind::Entries: entries.emplace_back(); break;
    }
  }
  void Reals(const double* v) override {
    if (kind_ == docfile::BulkKind::Points) {
      if (Room(points.back())) points.back().push_back(HostVector{v[0], v[1], v[2]});
    } else if (Room(entries.back())) {
      entries.back().push_back(
          HostUvwStruct{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, {v[9], v[10], v[11]}});
    }
  }
  void Corners(const int32_t* c) override {
    if (Room(polygons.back())) polygons.back().push_back(HostCPolygon{c[0], c[1], c[2], c[3]});
  }

  std::vector<std::vector<HostVector>> points;
  std::vector<std::vector<HostCPolygon>> polygons;
  std::vector<std::vector<HostUvwStruct>> entries;

 private:
  template <typename T>
  static bool Room(const std::vector<T>& v) {
    return v.size() <= static_cast<size_t>(HOST_MAX_ELEMENTS);
  }
  docfile::BulkKind kind_ = docfile::BulkKind::Points;
};

// `folder` is the file's (absolute), which its image paths are relative to; empty for a
// text that came from no file.
class Loader {
 public:
  Loader(docfile::Reader& reader, HostDocument* doc, const docfile::StreamParser& parsed, GeometryArrays& geometry,
         std::string folder)
      : r_(reader),
        doc_(doc),
        parsed_(parsed),
        geometry_(geometry),
        images_{folder},
        importTag_{std::move(folder), hostimport::kTextureFolderUsed} {}

  bool Document(const Json& root) {
    const Where top;
    Members m(r_, root, top);
    std::string format;
    int32_t version = 0;
    std::string name;
    if (!m.String(key::format, &format).Int32(key::version, &version).String(key::name, &name, false).Ok()) return false;
    if (format != docfile::kFormatName) return r_.Fail(top.At(key::format), "not a document of this host");
    if (version < 1 || version > docfile::kFormatVersion)
      return r_.Fail(top.At(key::version), "version " + std::to_string(version) + " is not known");
    doc_->name = HostString(DecodeUtf8(name));
    if (!Writer(m) || !Settings(m) || !ObjectList(m, nullptr, 0)) return false;
    if (!List(m, key::materials, [&](const Json& j, const Where& w) { return Material(j, w); })) return false;
    if (!LayerList(m, doc_->layers.get(), 0)) return false;
    if (!List(m, key::views, [&](const Json& j, const Where& w) { return View(j, w); })) return false;
    int32_t active = -1;
    if (!m.Int32(key::activeView, &active, false).Ok()) return false;
    if (active < -1 || active >= static_cast<int32_t>(doc_->views.size()))
      return r_.Fail(top.At(key::activeView), "no such view");
    doc_->activeView = active;
    return Finish();
  }

 private:
  struct PendingData {
    HostContainer* target;
    docfile::Container data;
    hostdoc::SavedWhere where;
    const hostdoc::ImagePaths* images;  // which of its paths are image paths; null: none
  };
  struct PendingLink {
    HostNode* node;
    int64_t number;
    hostdoc::SavedWhere where;
  };
  struct VariationLink {
    HostShader* shader;
    size_t layer;
    int64_t number;
    hostdoc::SavedWhere where;
  };
  struct NamedLayer {
    HostNode* node;
    std::string name;
    hostdoc::SavedWhere where;
  };

  // Calls `each` for every element of an optional array member.
  template <typename F>
  bool List(Members& m, const char* name, F each) {
    const Json* list = m.Get(name, false);
    if (!m.Ok()) return false;
    if (!list) return true;
    const Where at = m.At().At(name);
    return r_.Each(*list, at, each);
  }

  // Places a node just made into its tree (so that the document owns it from
  // here on) and into the numbering; null, with a fault, when it could not be
  // made or placed.
  template <typename Node, typename Insert>
  Node* Adopt(Node* node, const Where& w, const char* what, Insert insert) {
    if (!node) {
      r_.Fail(w, std::string("the ") + what + " cannot be made");
      return nullptr;
    }
    if (!insert(node)) {
      HostNodeFree(node);
      r_.Fail(w, std::string("the ") + what + " cannot be inserted");
      return nullptr;
    }
    nodes_.push_back(node);
    return node;
  }

  bool Writer(Members& m) {
    const Json* writer = m.Get(key::writer, false);
    if (!m.Ok() || !writer) return m.Ok();
    std::string name;
    if (!Members(r_, *writer, m.At().At(key::writer)).Int32(key::id, &doc_->writerId).String(key::name, &name).Ok())
      return false;
    doc_->writerName = HostString(DecodeUtf8(name));
    doc_->hasWriter = true;
    return true;
  }

  // The file's containers by kind, from kind 0 on; a kind the file leaves out keeps
  // what a new document has there.
  bool Settings(Members& m) {
    int32_t kind = 0;
    return List(m, key::settings, [&](const Json& j, const Where& w) {
      HostContainer* target = HostDocumentGetSettings(doc_, kind++);
      return target ? Data(j, w, target) : r_.Fail(w, "too many settings");
    });
  }

  // Reads the container now and fills it once every node exists.
  bool Data(const Json& j, const Where& w, HostContainer* target, const hostdoc::ImagePaths* images = nullptr) {
    PendingData pending{target, {}, {}, images};
    if (!docfile::ReadContainer(r_, j, w, &pending.data)) return false;
    pending.where.text = w.Text();
    data_.push_back(std::move(pending));
    return true;
  }

  // Name, bits, data and layer of any node; `images` says which of its data's paths are
  // image paths (null: none).
  bool Common(Members& m, HostNode* node, const hostdoc::ImagePaths* images = nullptr) {
    std::string name;
    int64_t layer = -1;
    std::string layerName;
    bool byName = false;
    if (!m.String(key::name, &name, false).Uint32(key::bits, &node->bits, false).Link(key::layerLink, &layer, false).Ok())
      return false;
    node->name = HostString(DecodeUtf8(name));
    // A file written by hand may name the layer only.
    if (layer < 0 && !m.Get(key::layerLink, false)) {
      const Json* l = m.Get(key::layer, false);
      if (l && !l->is_null()) {
        if (!m.String(key::layer, &layerName).Ok()) return false;
        byName = true;
      }
    }
    if (layer >= 0) layers_.push_back(PendingLink{node, layer, {m.At().At(key::layerLink).Text()}});
    if (byName) namedLayers_.push_back(NamedLayer{node, layerName, {m.At().At(key::layer).Text()}});
    const Json* data = m.Get(key::data, false);
    return !data || Data(*data, m.At().At(key::data), &node->data, images);
  }

  bool ObjectList(Members& m, HostObject* parent, int32_t depth) {
    HostObject* pred = nullptr;
    return List(m, parent ? key::children : key::objects, [&](const Json& j, const Where& w) {
      return Object(j, w, parent, &pred, depth);
    });
  }

  bool Object(const Json& j, const Where& w, HostObject* parent, HostObject** pred, int32_t depth) {
    if (!r_.Depth(depth, w)) return false;
    Members m(r_, j, w);
    int32_t type = 0;
    if (!m.Int32(key::type, &type).Ok()) return false;
    HostObject* object = Adopt(HostObjectAlloc(type), w, "object", [&](HostObject* o) {
      return HostDocumentInsertObject(doc_, o, parent, *pred, false, false);
    });
    if (!object) return false;
    *pred = object;
    if (!Common(m, object) || !m.Vector(key::position, &object->position, false)
                                   .Vector(key::rotation, &object->rotation, false)
                                   .Vector(key::scale, &object->scale, false)
                                   .Int32(key::editorMode, &object->editorMode, false)
                                   .Int32(key::renderMode, &object->renderMode, false)
                                   .Ok())
      return false;
    if (auto* poly = dynamic_cast<HostPolygonObject*>(object))
      if (!Geometry(m, poly)) return false;
    HostTag* last = nullptr;
    if (!List(m, key::tags, [&](const Json& t, const Where& tw) { return Tag(t, tw, object, &last); })) return false;
    return ObjectList(m, object, depth + 1);
  }

  bool Geometry(Members& m, HostPolygonObject* poly) {
    const docfile::BulkArray* points = nullptr;
    if (!Take(m, key::points, geometry_.points, &poly->points, "points", &points) ||
        !Replay(points, m.At().At(key::points), [&](const Json& j, const Where& pw) {
          docfile::Vec3 p;
          return r_.Vector(j, pw, &p);
        }))
      return false;
    const docfile::BulkArray* polygons = nullptr;
    if (!Take(m, key::polygons, geometry_.polygons, &poly->polygons, "polygons", &polygons)) return false;
    // The corners the stream took are checked against the points before its fault.
    const auto count = static_cast<int64_t>(poly->points.size());
    const Where at = m.At().At(key::polygons);
    for (size_t i = 0; i < poly->polygons.size(); ++i) {
      const HostCPolygon& p = poly->polygons[i];
      const Where pw = at.At(static_cast<int64_t>(i));
      int64_t k = 0;
      for (int32_t corner : {p.a, p.b, p.c, p.d})
        if (!Corner(corner, count, pw.At(k++))) return false;
    }
    return Replay(polygons, at, [&](const Json& j, const Where& pw) {
      if (!r_.Array(j, pw, 4)) return false;
      int32_t c[4];
      for (int64_t k = 0; k < 4; ++k)
        if (!r_.Int32(j[static_cast<size_t>(k)], pw.At(k), &c[k]) || !Corner(c[k], count, pw.At(k))) return false;
      return true;
    });
  }

  bool Corner(int32_t corner, int64_t count, const Where& w) {
    return (corner >= 0 && corner < count) || r_.Fail(w, "no such point");
  }

  // A geometry array: the elements the stream took go to *out, and *array is the
  // stream's record of it (null when the member is missing), for Replay.
  template <typename T>
  bool Take(Members& m, const char* name, std::vector<std::vector<T>>& taken, std::vector<T>* out, const char* what,
            const docfile::BulkArray** array) {
    const Json* list = m.Get(name, false);
    if (!m.Ok()) return false;
    if (!list) return true;
    const Where at = m.At().At(name);
    *array = parsed_.Bulk(*list);
    if (!*array) return r_.Array(*list, at);   // every array here came as geometry
    *out = std::move(taken[(*array)->index]);
    if (out->size() > static_cast<size_t>(HOST_MAX_ELEMENTS)) {
      const Where w = at.At(int64_t{HOST_MAX_ELEMENTS});
      return r_.Fail(w, std::string("too many ") + what);
    }
    return true;
  }

  // The fault the stream found after the elements it took, checked again here with
  // its place (`at` is the array's).
  template <typename Check>
  bool Replay(const docfile::BulkArray* array, const Where& at, Check check) {
    if (!array || array->fault.element < 0) return true;
    const docfile::BulkFault& f = array->fault;
    const Where w = at.At(f.element);
    if (f.value.is_array() && f.count != docfile::BulkWidth(array->kind)) return r_.Count(w, docfile::BulkWidth(array->kind), f.count);
    check(f.value, w);
    // The stream refused the element, so its checks fail here too.
    return r_.Failed() ? false : r_.Fail(w, "cannot be read");
  }

  // Registered plug-in tags come from their plug-in; other types the host cannot
  // make become plain tags that keep their data.
  HostTag* MakeTag(int32_t type) {
    HostTag* tag = HostTagAlloc(type);
    const bool special = type == HOST_TAG_UVW || type == HOST_TAG_NORMAL || type == HOST_TAG_TEXTURE;
    if (tag || special || HostFindPlugin(type, HOST_PLUGIN_TAG)) return tag;
    return new HostTag(type);
  }

  bool Tag(const Json& j, const Where& w, HostObject* object, HostTag** last) {
    Members m(r_, j, w);
    int32_t type = 0;
    if (!m.Int32(key::type, &type).Ok()) return false;
    HostTag* tag = Adopt(MakeTag(type), w, "tag", [&](HostTag* t) { return HostObjectInsertTag(object, t, *last); });
    if (!tag) return false;
    *last = tag;
    if (!Common(m, tag, type == hostimport::kTag ? &importTag_ : nullptr)) return false;
    if (auto* uvw = dynamic_cast<HostUvwTag*>(tag)) return Entries(m, &uvw->entries);
    if (auto* normals = dynamic_cast<HostNormalTag*>(tag)) return Entries(m, &normals->entries);
    if (auto* texture = dynamic_cast<HostTextureTag*>(tag))
      return m.Vector(key::scale, &texture->scale, false)
          .Vector(key::rotation, &texture->rotation, false)
          .Vector(key::offset, &texture->offset, false)
          .Ok();
    return true;
  }

  bool Entries(Members& m, std::vector<HostUvwStruct>* out) {
    const docfile::BulkArray* array = nullptr;
    if (!Take(m, key::entries, geometry_.entries, out, "entries", &array)) return false;
    return Replay(array, m.At().At(key::entries), [&](const Json& j, const Where& w) {
      if (!r_.Array(j, w, 12)) return false;
      double v;
      for (int64_t k = 0; k < 12; ++k)
        if (!r_.Real(j[static_cast<size_t>(k)], w.At(k), &v)) return false;
      return true;
    });
  }

  bool Material(const Json& j, const Where& w) {
    Members m(r_, j, w);
    int32_t type = 0;
    if (!m.Int32(key::type, &type).Ok()) return false;
    HostMaterial* material = Adopt(HostMaterialAlloc(type), w, "material", [&](HostMaterial* made) {
      return HostDocumentInsertMaterial(doc_, made, lastMaterial_);
    });
    if (!material) return false;
    lastMaterial_ = material;
    if (!Common(m, material, &images_)) return false;
    if (m.Get(key::channels, false)) material->channels.clear();
    if (!List(m, key::channels, [&](const Json& c, const Where& cw) {
          Members cm(r_, c, cw);
          HostChannel channel;
          if (!cm.Int32(key::id, &channel.id).Ok()) return false;
          material->channels.push_back(channel);
          return true;
        }))
      return false;
    // The channel list is complete now, so the settings containers stay put.
    size_t index = 0;
    if (!List(m, key::channels, [&](const Json& c, const Where& cw) {
          Members cm(r_, c, cw);
          const Json* settings = cm.Get(key::settings, false);
          HostContainer* target = &material->channels[index++].settings;
          return cm.Ok() && (!settings || Data(*settings, cw.At(key::settings), target, &images_));
        }))
      return false;
    if (!List(m, key::reflectionLayers, [&](const Json& l, const Where& lw) {
          docfile::ReflectionLayer layer;
          if (!docfile::ReadReflectionLayer(r_, l, lw, &layer)) return false;
          material->reflectionLayers.push_back({HostString(DecodeUtf8(layer.name)), layer.flags, layer.dataId});
          return true;
        }))
      return false;
    return Shaders(m, material, 0);
  }

  bool Shaders(Members& m, HostNode* parent, int32_t depth) {
    return List(m, key::shaders, [&](const Json& j, const Where& w) {
      if (!r_.Depth(depth, w)) return false;
      Members sm(r_, j, w);
      int32_t type = 0;
      if (!sm.Int32(key::type, &type).Ok()) return false;
      HostNode* shader = Adopt(HostShaderAlloc(type), w, "shader", [&](HostNode* n) { return HostNodeInsertShader(parent, n); });
      return shader && Common(sm, shader, &images_) && Variation(sm, static_cast<HostShader*>(shader)) &&
             Shaders(sm, shader, depth + 1);
    });
  }

  // A variation shader's layers; their shaders are linked once every node exists.
  bool Variation(Members& m, HostShader* shader) {
    const Json* variation = m.Get(key::variation, false);
    if (!m.Ok() || !variation) return m.Ok();
    const Where at = m.At().At(key::variation);
    Members vm(r_, *variation, at);
    shader->hasVariationLayers = true;
    return List(vm, key::layers, [&](const Json& l, const Where& lw) {
      HostVariationLayer layer;
      int64_t number = -1;
      if (!docfile::ReadVariationLayer(r_, l, lw, &number, &layer.active, &layer.probability)) return false;
      if (number >= 0)
        variationLinks_.push_back(
            VariationLink{shader, shader->variationLayers.size(), number, {lw.At("shader").Text()}});
      shader->variationLayers.push_back(layer);
      return shader->variationLayers.size() <= static_cast<size_t>(HOST_MAX_ELEMENTS) || r_.Fail(lw, "too many layers");
    });
  }

  bool LayerList(Members& m, HostNode* parent, int32_t depth) {
    return List(m, depth == 0 ? key::layers : key::children, [&](const Json& j, const Where& w) {
      if (!r_.Depth(depth, w)) return false;
      Members lm(r_, j, w);
      if (!lm.Ok()) return false;
      HostNode* layer = Adopt(HostLayerAlloc(), w, "layer", [&](HostNode* n) { return HostNodeInsertUnderLast(parent, n); });
      return layer && Common(lm, layer) && LayerList(lm, layer, depth + 1);
    });
  }

  bool View(const Json& j, const Where& w) {
    Members m(r_, j, w);
    if (!m.Ok()) return false;
    auto* view = Adopt(static_cast<HostView*>(HostNodeAlloc(HOST_VIEW)), w, "view", [&](HostView* v) {
      v->document = doc_;
      doc_->views.emplace_back(v);
      return true;
    });
    if (!view) return false;
    int64_t camera = -1;
    if (!Common(m, view) || !m.Link(key::camera, &camera, false).Ok()) return false;
    if (camera >= 0) cameras_.push_back(PendingLink{view, camera, {w.At(key::camera).Text()}});
    return true;
  }

  HostNode* Linked(const PendingLink& link) {
    if (link.number >= static_cast<int64_t>(nodes_.size())) {
      r_.Fail(link.where.At(), "links to node " + std::to_string(link.number) + " of " + std::to_string(nodes_.size()));
      return nullptr;
    }
    return nodes_[static_cast<size_t>(link.number)];
  }

  HostNode* LayerNamed(const HostNode* parent, const std::string& name) {
    for (HostNode* l = parent->firstChild; l; l = l->next) {
      if (l->name.Utf8() == name) return l;
      if (HostNode* inner = LayerNamed(l, name)) return inner;
    }
    return nullptr;
  }

  bool Finish() {
    for (const PendingData& d : data_)
      if (!hostdoc::FromFile(d.data, nodes_, r_, d.where.At(), d.target, d.images)) return false;
    for (const PendingLink& l : layers_) {
      HostNode* layer = Linked(l);
      if (!layer) return false;
      if (layer->Type() != HOST_LAYER) return r_.Fail(l.where.At(), "links to a node that is no layer");
      HostNodeSetLayer(l.node, layer);
    }
    for (const NamedLayer& l : namedLayers_) {
      HostNode* layer = LayerNamed(doc_->layers.get(), l.name);
      if (!layer) return r_.Fail(l.where.At(), "no layer is named \"" + l.name.substr(0, 64) + "\"");
      HostNodeSetLayer(l.node, layer);
    }
    for (const PendingLink& c : cameras_) {
      HostNode* camera = Linked(c);
      if (!camera) return false;
      auto* object = dynamic_cast<HostObject*>(camera);
      if (!object) return r_.Fail(c.where.At(), "links to a node that is no object");
      HostViewSetSceneCamera(static_cast<HostView*>(c.node), object);
    }
    for (const VariationLink& v : variationLinks_) {
      HostNode* linked = Linked(PendingLink{v.shader, v.number, v.where});
      if (!linked) return false;
      if (linked->parent != v.shader) return r_.Fail(v.where.At(), "links to a shader that is not the variation shader's");
      v.shader->variationLayers[v.layer].shaderSerial = linked->Serial();
    }
    // Every document of the host has a unit scale, whether the file gave one or not.
    HostDocumentEnsureUnitScale(doc_);
    return true;
  }

  docfile::Reader& r_;
  HostDocument* doc_;
  const docfile::StreamParser& parsed_;
  GeometryArrays& geometry_;
  std::vector<HostNode*> nodes_;   // document order
  std::vector<PendingData> data_;
  std::vector<PendingLink> layers_;
  std::vector<NamedLayer> namedLayers_;
  std::vector<PendingLink> cameras_;
  std::vector<VariationLink> variationLinks_;
  HostMaterial* lastMaterial_ = nullptr;
  const hostdoc::ImagePaths images_;     // a material's or shader's: every path
  const hostdoc::ImagePaths importTag_;  // the import tag's: the texture folder it used
};

// Never throws: it runs where memory has already run out once.
void SetError(HostString* error, const std::string& text) noexcept {
  if (!error) return;
  try {
    *error = HostStringFromCString(text.c_str(), HOST_ENC_UTF8);
  } catch (const std::exception&) {
    *error = HostString();
  }
}

// A text the caller holds whole.
class TextSource final : public docfile::Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::string_view Next() override { return std::exchange(text_, std::string_view()); }

 private:
  std::string_view text_;
};

// The document of a streamed text; null with the fault in *error. A source that fails
// (the file cannot be read whole) is `readFault`, whatever the text held up to there.
// `folder`: the file's, absolute (empty for a text from no file).
HostDocument* Load(docfile::Source& source, const std::string& readFault, HostString* error,
                   const std::string& folder = {}) {
  HostDocument* doc = nullptr;
  try {
    GeometryArrays geometry;
    docfile::StreamParser parser(geometry);
    const bool parsed = parser.Parse(source);
    if (source.Failed()) {
      SetError(error, readFault);
      return nullptr;
    }
    if (!parsed) {
      SetError(error, parser.OutOfMemory() ? std::string("out of memory") : "not a document: " + parser.Error());
      return nullptr;
    }
    doc = HostDocumentAlloc();
    if (!doc) {
      SetError(error, "the document cannot be made");
      return nullptr;
    }
    docfile::Reader reader;
    if (Loader(reader, doc, parser, geometry, folder).Document(parser.Root())) return doc;
    SetError(error, reader.Error());
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory");
  } catch (const std::exception& e) {
    SetError(error, std::string("the document cannot be read: ") + e.what());
  }
  HostFreeDocument(doc);
  return nullptr;
}

}  // namespace

HostDocument* HostLoadDocumentText(std::string_view text, HostString* error) {
  TextSource source(text);
  return Load(source, std::string(), error);
}

HostDocument* HostLoadDocument(const HostPath& path, int32_t /*flags*/, void* /*thread*/, HostString* error,
                               const HostDocumentProgress* progress) {
  HostReached(HostStep::DocumentLoading, HostNativePath(path).c_str());
  try {
    HostFileChunks file(path);
    // What is no regular file is refused in the host's words, never waited on.
    if (!file.Opened()) {
      SetError(error, file.OpenFailure().why);
      return nullptr;
    }
    hostdoc::ChunkSource source(file, progress);
    HostDocument* doc =
        Load(source, "the file cannot be read: " + path.text, error, docfile::AbsoluteFolderOf(HostNativePath(path)));
    // A document named by its bare name lies in the working folder: it has a folder, as
    // one named "./doc.json" has, and is no document never saved.
    if (doc) {
      doc->folder = HostPathGetDirectory(path);
      if (doc->folder.text.empty()) doc->folder = path.WithText(".");
    }
    return doc;
  } catch (const std::exception&) {
    SetError(error, "out of memory");
    return nullptr;
  }
}

