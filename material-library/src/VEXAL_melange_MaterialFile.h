// One call of CreateMelangeMaterialFile: the document of materials for an array of
// material records, built through the parameter database and saved at the path the
// plug-in chose: made there, or replacing a regular file there, never through a link or
// onto anything else. Everything lives for the call only.
#pragma once

#include <cstdint>
#include <memory>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"
#include "VEXAL_melange_KitTraits.h"

// What the record loop works with: the document, the database and the values'
// context (borrowed pieces are the call context's).
struct MaterialBuildContext {
  BaseDocument* document = nullptr;
  const XmlMap* map = nullptr;
  std::unique_ptr<SharedValueContext> values;
  const MaterialRecord* records = nullptr;
  int32_t count = 0;
  FilePath textureFolder;
  double lengthScale = 1.0;
};

// One per call. The teardown (the destructor) frees a document still held (the
// build stopped early), then the build context, then the database.
struct MaterialFileContext {
  MaterialFileContext() = default;
  ~MaterialFileContext();
  MaterialFileContext(const MaterialFileContext&) = delete;
  MaterialFileContext& operator=(const MaterialFileContext&) = delete;

  BaseDocument* document = nullptr;
  std::unique_ptr<XmlMap> map;
  std::unique_ptr<MaterialBuildContext> build;
  const MaterialRecord* records = nullptr;
  FilePath outputPath;
  FilePath textureFolder;
  double lengthScale = 1.0;
  int32_t count = 0;
};

// The document unit-scale parameter and its custom data.
constexpr int32_t kDocumentUnitScaleParam = 2117;
// Length scales of a smaller magnitude (or not finite) are refused.
constexpr double kMinimumLengthScale = 1e-6;

// Builds and saves the document; 1 when saved, 0 otherwise.
int32_t BuildMaterialDocument(MaterialFileContext& context, double docUnitScale, int32_t docUnit);
