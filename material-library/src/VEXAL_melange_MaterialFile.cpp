#include "VEXAL_melange_MaterialFile.h"

#include <cmath>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include "VEXAL_melange_Interface.h"
#include "VEXAL_melange_MaterialBuilder.h"
#include "VEXAL_melange_XmlMap.h"

namespace {

// The unit scale goes into the document before anything can fail, so every
// document the call got carries it.
void SetDocumentUnitScale(BaseDocument* document, double docUnitScale, int32_t docUnit) {
  UnitScale* unitScale = UnitScaleAlloc();
  if (!unitScale) return;
  UnitScaleSet(unitScale, docUnitScale, docUnit);
  Variant value;
  VariantInit(value);
  if (VariantSetCustomData(value, CUSTOMDATA_UNITSCALE, unitScale)) {
    NodeSetParamById(document, kDocumentUnitScaleParam, value);
  }
  UnitScaleFree(unitScale);
}

bool UsableLengthScale(double lengthScale) {
  // NaN and infinities fail the comparison as they would fail every later product.
  return std::isfinite(lengthScale) && std::fabs(lengthScale) >= kMinimumLengthScale;
}

void InsertMaterials(MaterialBuildContext& build) {
  for (int32_t i = 0; i < build.count; ++i) {
    const MaterialRecord& record = build.records[i];
    // No parameter whose name parsed: nothing to build (a negative count is no better).
    if (record.validCount <= 0) continue;
    MaterialBuilder builder(build.values.get(), build.records, i);
    if (!builder.Resolved()) continue;
    builder.BuildMaterials();
    if (BaseMaterial* main = builder.TakeMainMaterial()) {
      if (!DocumentInsertMaterial(build.document, main, nullptr)) MaterialFree(main);
    }
    if (builder.GrassState() != 0) {
      if (BaseMaterial* grass = builder.TakeGrassMaterial()) {
        if (!DocumentInsertMaterial(build.document, grass, nullptr)) MaterialFree(grass);
      }
    }
  }
}

// Whether the document may go to the path the plug-in named: nothing there yet, or a
// regular file that the save replaces. A link (wherever it points), a folder or any
// other kind of file is refused and left as it is. The save itself writes beside the
// path and renames the whole document over it, so even what is put there after this
// look is replaced as a name, never written through or into.
bool SavablePath(const std::string& utf8) {
  // The path is UTF-8 on both systems: Windows looks it up as UTF-16, never in the ANSI
  // code page, so a user folder outside ASCII is the one named.
  std::filesystem::path path;
  try {
    path = std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception&) {
    return false;
  }
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  return !error && status.type() == std::filesystem::file_type::regular;
}

}  // namespace

MaterialFileContext::~MaterialFileContext() {
  if (document) DocumentFree(document);
  build.reset();
  map.reset();
}

int32_t BuildMaterialDocument(MaterialFileContext& context, double docUnitScale, int32_t docUnit) {
  context.document = DocumentAlloc();
  if (!context.document) return 0;
  SetDocumentUnitScale(context.document, docUnitScale, docUnit);
  context.map = BuildMaterialXmlMap(context.lengthScale);
  if (!context.map || !context.records || !UsableLengthScale(context.lengthScale)) return 0;

  context.build.reset(new (std::nothrow) MaterialBuildContext);
  if (!context.build) return 0;
  MaterialBuildContext& build = *context.build;
  build.document = context.document;
  build.map = context.map.get();
  build.records = context.records;
  build.count = context.count;
  build.textureFolder = context.textureFolder;
  build.lengthScale = context.lengthScale;
  build.values.reset(new (std::nothrow) SharedValueContext);
  if (!build.values) return 0;
  build.values->map = build.map;
  build.values->lengthScale = context.lengthScale;
  build.values->textureFolder = context.textureFolder;

  InsertMaterials(build);

  // The kit writes beside the path and renames the complete document over it, so a
  // failed save leaves what the path held before, never a part.
  if (!SavablePath(context.outputPath.Utf8())) return 0;
  const bool saved = DocumentSave(context.document, context.outputPath, 0);
  DocumentFree(context.document);
  return saved ? 1 : 0;
}

// --- the exports ----------------------------------------------------------------------------------

extern "C" {

__attribute__((visibility("default"))) int32_t GetDllVersion() { return kMelangeDllVersion; }
__attribute__((visibility("default"))) int32_t GetCompilerVersion() { return kMelangeCompilerVersion; }
__attribute__((visibility("default"))) int32_t GetPlatform() { return kMelangePlatform; }

__attribute__((visibility("default"))) int32_t CreateMelangeMaterialFile(const char* c4dPath,
                                                                        const char* textureFolder,
                                                                        const MaterialRecord* records, int32_t count,
                                                                        double lengthScale, double docUnitScale,
                                                                        int32_t docUnit) {
  // Both texts are required; without them there is nowhere to write or to resolve.
  if (!c4dPath || !textureFolder) return 0;
  // Nothing may unwind into the plug-in: a container node that cannot be allocated
  // ends the call as a failure, and the context's teardown frees what was built.
  try {
    std::unique_ptr<MaterialFileContext> context(new (std::nothrow) MaterialFileContext);
    if (!context) return 0;
    context->records = records;
    context->count = count;
    context->lengthScale = lengthScale;
    context->outputPath = FilePathFromString(KitStringFromCString(c4dPath, KIT_ENC_UTF8));
    context->textureFolder = FilePathFromString(KitStringFromCString(textureFolder, KIT_ENC_UTF8));
    return BuildMaterialDocument(*context, docUnitScale, docUnit);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
