// The library's parameter-definition database: built anew on every call of
// CreateMelangeMaterialFile from the compiled-in tables of the nine definition
// versions, each version by its four builders (enumerations, channels, shaders,
// default sets), then listed in the version list in ascending order.
#pragma once

#include <cstdint>
#include <memory>

#include "VEXAL_melange_KitTraits.h"

// The labels in the order they are registered and listed.
inline constexpr const char* kMaterialVersionLabels[] = {"1_2", "1_5", "1_6", "1_7", "1_8",
                                                          "1_9", "1_10", "1_11", "1_12"};

// A fresh database with the length scale and every version registered, or null when
// it cannot be allocated. Registration failures are reported and skipped.
std::unique_ptr<XmlMap> BuildMaterialXmlMap(double lengthScale);

// The four builders of every label; each registers its version's tables (nothing
// while a version's tables are not compiled in) and returns 1.
#define VEXAL_MELANGE_DECLARE_BUILDERS(label)        \
  int32_t BuildEnumMap_##label(XmlMap* map);         \
  int32_t BuildMatChannelMap_##label(XmlMap* map);   \
  int32_t BuildShaderMap_##label(XmlMap* map);       \
  int32_t BuildDefaultMap_##label(XmlMap* map);
VEXAL_MELANGE_DECLARE_BUILDERS(1_2)
VEXAL_MELANGE_DECLARE_BUILDERS(1_5)
VEXAL_MELANGE_DECLARE_BUILDERS(1_6)
VEXAL_MELANGE_DECLARE_BUILDERS(1_7)
VEXAL_MELANGE_DECLARE_BUILDERS(1_8)
VEXAL_MELANGE_DECLARE_BUILDERS(1_9)
VEXAL_MELANGE_DECLARE_BUILDERS(1_10)
VEXAL_MELANGE_DECLARE_BUILDERS(1_11)
VEXAL_MELANGE_DECLARE_BUILDERS(1_12)
#undef VEXAL_MELANGE_DECLARE_BUILDERS
