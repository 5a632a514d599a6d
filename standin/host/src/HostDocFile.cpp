// Saving documents: number the nodes in document order (links refer to those
// numbers), print the JSON in a fixed key order as the document is walked, write it
// beside the target and rename it into place.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "HostDocFileInternal.h"
#include "HostImportTag.h"
#include "HostInternal.h"
#include "docfile/DocFileImagePaths.h"
#include "floor/Floor.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

namespace {

using docfile::Json;
using docfile::Printer;
namespace key = docfile::key;

docfile::Vec3 Vec(const HostVector& v) { return {v.x, v.y, v.z}; }

// Object trees and the material list hold nothing else; a stray node of another
// kind is neither numbered nor written.
template <typename Node, typename F>
void ForEach(const HostNode* first, F f) {
  for (const HostNode* n = first; n; n = n->next)
    if (const auto* node = dynamic_cast<const Node*>(n)) f(*node);
}

// Collects the text in blocks taken from the framework allocator, so that a save
// meets the same allocation failures as the rest of the host, and hands each full
// block on to the file.
class BlockSink final : public docfile::Sink {
 public:
  explicit BlockSink(const vxfloor::WriteBytes& out) : out_(out) {
    block_ = static_cast<char*>(KernelAlloc(kBlock));
    if (!block_) throw std::bad_alloc();
  }
  ~BlockSink() override { KernelFree(block_); }
  BlockSink(const BlockSink&) = delete;
  BlockSink& operator=(const BlockSink&) = delete;

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (used_ == kBlock && !Flush()) return false;
      const size_t n = std::min(bytes.size(), static_cast<size_t>(kBlock - used_));
      std::memcpy(block_ + used_, bytes.data(), n);
      used_ += static_cast<int64_t>(n);
      bytes.remove_prefix(n);
    }
    return true;
  }
  bool Flush() {
    const bool ok = out_(std::string_view(block_, static_cast<size_t>(used_)));
    used_ = 0;
    return ok;
  }

 private:
  static constexpr int64_t kBlock = int64_t(256) << 10;
  const vxfloor::WriteBytes& out_;
  char* block_ = nullptr;
  int64_t used_ = 0;
};

// The reals and integers of an object's geometry and of its children's: nearly all of a
// large document's text, and what a save's progress counts.
int64_t GeometryNumbers(const HostObject& o) {
  int64_t numbers = 0;
  if (const auto* poly = dynamic_cast<const HostPolygonObject*>(&o))
    numbers += 3 * static_cast<int64_t>(poly->points.size()) + 4 * static_cast<int64_t>(poly->polygons.size());
  for (const HostTag* t = o.firstTag; t; t = HostTagGetNext(t)) {
    if (const auto* uvw = dynamic_cast<const HostUvwTag*>(t)) numbers += 12 * static_cast<int64_t>(uvw->entries.size());
    if (const auto* normals = dynamic_cast<const HostNormalTag*>(t))
      numbers += 12 * static_cast<int64_t>(normals->entries.size());
  }
  ForEach<HostObject>(o.firstChild, [&](const HostObject& c) { numbers += GeometryNumbers(c); });
  return numbers;
}

// Walks the document once to number its nodes and once to print it; the text goes
// out as it is made, so the document is never held twice. The meter (may be null)
// counts the geometry's numbers as they are printed. `folder` is the file's (absolute),
// which its image paths are written relative to; empty for a text that goes to no file.
class Saver {
 public:
  Saver(const HostDocument& doc, Printer& p, hostdoc::ProgressMeter* meter = nullptr, std::string folder = {})
      : doc_(doc),
        p_(p),
        meter_(meter),
        images_{folder},
        importTag_{std::move(folder), hostimport::kTextureFolderUsed} {}

  void Document() {
    NumberAll();
    p_.BeginObject();
    p_.Key(key::format);
    p_.String(docfile::kFormatName);
    p_.Key(key::version);
    p_.Int(docfile::kFormatVersion);
    p_.Key(key::name);
    p_.String(doc_.name.Utf8());
    if (doc_.hasWriter) {
      p_.Key(key::writer);
      p_.BeginObject();
      p_.Key(key::id);
      p_.Int(doc_.writerId);
      p_.Key(key::name);
      p_.String(doc_.writerName.Utf8());
      p_.EndObject();
    }
    p_.Key(key::settings);
    p_.BeginArray(Printer::Layout::Block);
    for (const HostContainer& c : doc_.settings) Data(c);
    p_.EndArray();
    p_.Key(key::objects);
    p_.BeginArray(Printer::Layout::Block);
    ForEach<HostObject>(doc_.objects->firstChild, [&](const HostObject& o) { Object(o); });
    p_.EndArray();
    p_.Key(key::materials);
    p_.BeginArray(Printer::Layout::Block);
    ForEach<HostMaterial>(doc_.materials->firstChild, [&](const HostMaterial& m) { Material(m); });
    p_.EndArray();
    p_.Key(key::layers);
    Layers(doc_.layers.get());
    p_.Key(key::views);
    p_.BeginArray(Printer::Layout::Block);
    for (const auto& view : doc_.views) {
      p_.BeginObject();
      Common(*view);
      p_.Key(key::camera);
      Link(view->sceneCamera);
      p_.EndObject();
    }
    p_.EndArray();
    p_.Key(key::activeView);
    p_.Int(doc_.activeView);
    p_.EndObject();
  }

 private:
  // Document order: each object, its tags, its children; each material and its
  // shaders; the layers; the views.
  void NumberAll() {
    ForEach<HostObject>(doc_.objects->firstChild, [&](const HostObject& o) { NumberObject(o); });
    ForEach<HostMaterial>(doc_.materials->firstChild, [&](const HostMaterial& m) { NumberTree(m); });
    for (const HostNode* l = doc_.layers->firstChild; l; l = l->next) NumberTree(*l);
    for (const auto& view : doc_.views) Number(*view);
  }
  void Number(const HostNode& node) { numbers_.emplace(node.Serial(), static_cast<int64_t>(numbers_.size())); }
  void NumberObject(const HostObject& o) {
    Number(o);
    for (const HostTag* t = o.firstTag; t; t = HostTagGetNext(t)) Number(*t);
    ForEach<HostObject>(o.firstChild, [&](const HostObject& c) { NumberObject(c); });
  }
  void NumberTree(const HostNode& node) {
    Number(node);
    for (const HostNode* c = node.firstChild; c; c = c->next) NumberTree(*c);
  }

  Json LinkValue(uint64_t serial) const {
    auto it = numbers_.find(serial);
    return it == numbers_.end() ? Json() : Json(it->second);
  }
  void Link(uint64_t serial) {
    auto it = numbers_.find(serial);
    if (it == numbers_.end())
      p_.Null();
    else
      p_.Int(it->second);
  }

  void Advance(int64_t numbers) {
    if (meter_) meter_->Advance(numbers);
  }

  // A container goes through the format's own converter and is printed entry by entry;
  // `images` says which of its paths are image paths (null: none).
  void Data(const HostContainer& c, const hostdoc::ImagePaths* images = nullptr) {
    docfile::PrintContainer(p_, hostdoc::ToFile(c, numbers_, images));
  }

  void Vector(const char* name, const HostVector& v) {
    p_.Key(name);
    p_.Vector(Vec(v));
  }

  // The entries of a UVW or normal tag: twelve reals per polygon.
  void Entries(const std::vector<HostUvwStruct>& entries) {
    p_.Key(key::entries);
    p_.BeginArray(Printer::Layout::Block);
    for (const HostUvwStruct& e : entries) {
      Advance(12);
      p_.BeginArray(Printer::Layout::Inline);
      for (const HostVector* v : {&e.a, &e.b, &e.c, &e.d}) {
        p_.Real(v->x);
        p_.Real(v->y);
        p_.Real(v->z);
      }
      p_.EndArray();
    }
    p_.EndArray();
  }

  // What every node has; objects always say their layer, other nodes when they have one.
  void Common(const HostNode& node, bool layer = false, const hostdoc::ImagePaths* images = nullptr) {
    p_.Key(key::type);
    p_.Int(node.Type());
    p_.Key(key::name);
    p_.String(node.name.Utf8());
    p_.Key(key::bits);
    p_.Uint(node.bits);
    if (layer || node.layerLink != 0) {
      const HostNode* l = HostNodeGetLayer(&node);
      p_.Key(key::layer);
      if (l)
        p_.String(l->name.Utf8());
      else
        p_.Null();
      p_.Key(key::layerLink);
      Link(node.layerLink);
    }
    p_.Key(key::data);
    Data(node.data, images);
  }

  void Object(const HostObject& o) {
    p_.BeginObject();
    Common(o, true);
    Vector(key::position, o.position);
    Vector(key::rotation, o.rotation);
    Vector(key::scale, o.scale);
    p_.Key(key::editorMode);
    p_.Int(o.editorMode);
    p_.Key(key::renderMode);
    p_.Int(o.renderMode);
    if (const auto* poly = dynamic_cast<const HostPolygonObject*>(&o)) {
      p_.Key(key::points);
      p_.BeginArray(Printer::Layout::Block);
      for (const HostVector& point : poly->points) {
        Advance(3);
        p_.Vector(Vec(point));
      }
      p_.EndArray();
      p_.Key(key::polygons);
      p_.BeginArray(Printer::Layout::Block);
      for (const HostCPolygon& polygon : poly->polygons) {
        Advance(4);
        p_.BeginArray(Printer::Layout::Inline);
        for (int32_t corner : {polygon.a, polygon.b, polygon.c, polygon.d}) p_.Int(corner);
        p_.EndArray();
      }
      p_.EndArray();
    }
    p_.Key(key::tags);
    p_.BeginArray(Printer::Layout::Block);
    for (const HostTag* t = o.firstTag; t; t = HostTagGetNext(t)) Tag(*t);
    p_.EndArray();
    p_.Key(key::children);
    p_.BeginArray(Printer::Layout::Block);
    ForEach<HostObject>(o.firstChild, [&](const HostObject& c) { Object(c); });
    p_.EndArray();
    p_.EndObject();
  }

  void Tag(const HostTag& t) {
    p_.BeginObject();
    Common(t, false, t.Type() == hostimport::kTag ? &importTag_ : nullptr);
    if (const auto* uvw = dynamic_cast<const HostUvwTag*>(&t)) Entries(uvw->entries);
    if (const auto* normals = dynamic_cast<const HostNormalTag*>(&t)) Entries(normals->entries);
    if (const auto* texture = dynamic_cast<const HostTextureTag*>(&t)) {
      Vector(key::scale, texture->scale);
      Vector(key::rotation, texture->rotation);
      Vector(key::offset, texture->offset);
    }
    p_.EndObject();
  }

  void Material(const HostMaterial& m) {
    p_.BeginObject();
    Common(m, false, &images_);
    p_.Key(key::channels);
    p_.BeginArray(Printer::Layout::Block);
    for (const HostChannel& c : m.channels) {
      p_.BeginObject();
      p_.Key(key::id);
      p_.Int(c.id);
      p_.Key(key::settings);
      Data(c.settings, &images_);
      p_.EndObject();
    }
    p_.EndArray();
    p_.Key(key::shaders);
    Shaders(m);
    if (!m.reflectionLayers.empty()) {
      p_.Key(key::reflectionLayers);
      p_.BeginArray(Printer::Layout::Block);
      for (const HostReflectionLayer& l : m.reflectionLayers)
        p_.Value(docfile::WriteReflectionLayer({l.name.Utf8(), l.flags, l.dataId}));
      p_.EndArray();
    }
    p_.EndObject();
  }

  void Shaders(const HostNode& parent) {
    p_.BeginArray(Printer::Layout::Block);
    for (const HostNode* s = parent.firstChild; s; s = s->next) {
      p_.BeginObject();
      Common(*s, false, &images_);
      p_.Key(key::shaders);
      Shaders(*s);
      const auto* variation = dynamic_cast<const HostShader*>(s);
      if (variation && variation->hasVariationLayers) {
        p_.Key(key::variation);
        p_.BeginObject();
        p_.Key(key::layers);
        p_.BeginArray(Printer::Layout::Block);
        for (const HostVariationLayer& l : variation->variationLayers)
          p_.Value(docfile::WriteVariationLayer(LinkValue(l.shaderSerial), l.active, l.probability));
        p_.EndArray();
        p_.EndObject();
      }
      p_.EndObject();
    }
    p_.EndArray();
  }

  void Layers(const HostNode* parent) {
    p_.BeginArray(Printer::Layout::Block);
    for (const HostNode* l = parent->firstChild; l; l = l->next) {
      p_.BeginObject();
      Common(*l);
      p_.Key(key::children);
      Layers(l);
      p_.EndObject();
    }
    p_.EndArray();
  }

  const HostDocument& doc_;
  Printer& p_;
  hostdoc::ProgressMeter* meter_;
  const hostdoc::ImagePaths images_;     // a material's or shader's: every path
  const hostdoc::ImagePaths importTag_;  // the import tag's: the texture folder it used
  hostdoc::NodeNumbers numbers_;
};

}  // namespace

bool HostSaveDocumentText(const HostDocument* doc, std::string* out) {
  if (!doc || !out) return false;
  std::string text;
  try {
    docfile::StringSink sink(&text);
    Printer printer(sink);
    Saver(*doc, printer).Document();
    if (!printer.Finish()) return false;
  } catch (const std::exception&) {
    return false;  // out of memory, or a text too long for a string
  }
  *out = std::move(text);
  return true;
}

int32_t HostSaveDocumentFile(const HostDocument* doc, const HostPath& path, const HostDocumentProgress* progress,
                             vxfloor::Placement* placement) {
  if (!doc) return HOST_FILEERROR_INVALID;
  // Nothing that unwinds from an allocation failure allocates: the text is never a
  // tree, and the temporary file removes itself unless committed.
  return HostSaveNotingErrors([&] {
    int64_t numbers = 0;
    ForEach<HostObject>(doc->objects->firstChild, [&](const HostObject& o) { numbers += GeometryNumbers(o); });
    hostdoc::ProgressMeter meter(progress, "Saving document...", numbers);
    // A document saved for no program of ours is a save all the same.
    vxfloor::Placement save(vxfloor::kSaveWriter);
    return vxfloor::WriteFileReplacing(
        path,
        [&](const vxfloor::WriteBytes& put) {
          BlockSink blocks(put);
          Printer printer(blocks);
          Saver(*doc, printer, &meter, docfile::AbsoluteFolderOf(HostNativePath(path))).Document();
          return printer.Finish() && blocks.Flush();
        },
        placement ? placement : &save);
  });
}

bool HostSaveDocument(const HostDocument* doc, const HostPath& path) {
  return HostSaveDocumentFile(doc, path) == HOST_FILEERROR_NONE;
}

const HostDocumentProgress& HostStatusBarProgress() {
  static const HostDocumentProgress bar = [](std::string_view stage, int32_t percent) {
    if (stage.empty()) {
      HostStatusClear();
      HostStatusClearProgress();
      HostTestFinishStatus();
      return;
    }
    if (stage != HostTestGetStatus().text)
      HostStatusSetText(HostStringFromCString(std::string(stage).c_str(), HOST_ENC_UTF8));
    HostStatusSetPercent(percent);
  };
  return bar;
}
