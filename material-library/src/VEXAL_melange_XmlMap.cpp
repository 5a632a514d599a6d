#include "VEXAL_melange_XmlMap.h"

#include <new>

#include "DefinitionXmlMapSink.h"

namespace {

using Walker = int (*)(DefinitionXmlMapSink<KitXmlTraits>&, const DefinitionTables&, const char*);

int32_t RunBuilder(XmlMap* map, const char* label, Walker walk) {
  if (!map) return 1;
  return BuildDefinitionsOf<KitXmlTraits>(*map, label, walk);
}

}  // namespace

// Each builder is the walker of its kind over its label's tables.
#define VEXAL_MELANGE_DEFINE_BUILDERS(label)                                                                   \
  int32_t BuildEnumMap_##label(XmlMap* map) { return RunBuilder(map, #label, WalkEnumTable); }               \
  int32_t BuildMatChannelMap_##label(XmlMap* map) { return RunBuilder(map, #label, WalkChannelTable); }      \
  int32_t BuildShaderMap_##label(XmlMap* map) { return RunBuilder(map, #label, WalkShaderTable); }           \
  int32_t BuildDefaultMap_##label(XmlMap* map) { return RunBuilder(map, #label, WalkDefaultTable); }
VEXAL_MELANGE_DEFINE_BUILDERS(1_2)
VEXAL_MELANGE_DEFINE_BUILDERS(1_5)
VEXAL_MELANGE_DEFINE_BUILDERS(1_6)
VEXAL_MELANGE_DEFINE_BUILDERS(1_7)
VEXAL_MELANGE_DEFINE_BUILDERS(1_8)
VEXAL_MELANGE_DEFINE_BUILDERS(1_9)
VEXAL_MELANGE_DEFINE_BUILDERS(1_10)
VEXAL_MELANGE_DEFINE_BUILDERS(1_11)
VEXAL_MELANGE_DEFINE_BUILDERS(1_12)
#undef VEXAL_MELANGE_DEFINE_BUILDERS

std::unique_ptr<XmlMap> BuildMaterialXmlMap(double lengthScale) {
  std::unique_ptr<XmlMap> storage(new (std::nothrow) XmlMap(lengthScale));
  if (!storage) return nullptr;
  struct Version {
    const char* label;
    int32_t (*builders[4])(XmlMap*);
  };
#define VEXAL_MELANGE_VERSION(label) \
  Version{#label, {BuildEnumMap_##label, BuildMatChannelMap_##label, BuildShaderMap_##label, BuildDefaultMap_##label}}
  static constexpr Version kVersions[] = {
      VEXAL_MELANGE_VERSION(1_2), VEXAL_MELANGE_VERSION(1_5),  VEXAL_MELANGE_VERSION(1_6),
      VEXAL_MELANGE_VERSION(1_7), VEXAL_MELANGE_VERSION(1_8),  VEXAL_MELANGE_VERSION(1_9),
      VEXAL_MELANGE_VERSION(1_10), VEXAL_MELANGE_VERSION(1_11), VEXAL_MELANGE_VERSION(1_12),
  };
#undef VEXAL_MELANGE_VERSION
  for (const Version& version : kVersions) {
    for (const auto build : version.builders) build(storage.get());
    storage->AppendVersion(KitXmlTraits::FromText(version.label));
  }
  return storage;
}
