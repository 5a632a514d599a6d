/*
 * Fills a new parameter map by running a fixed table of builder functions over it, version by
 * version, and hands the finished map to the caller, who owns it.
 */
#include "VEXAL_melange_XmlMap.h"

#include <new>

#include "DefinitionBuilders.h"

std::unique_ptr<XmlMap> BuildMaterialXmlMap(double lengthScale) {
  std::unique_ptr<XmlMap> storage(new (std::nothrow) XmlMap(lengthScale));
  if (!storage) return nullptr;
  using K = KitXmlTraits;
  using Builder = int (*)(XmlMap*);
  // Row order is the order of registration and of the version list; sorting by label as text would
  // put "1_10" before "1_9".
  static constexpr struct {
    const char* label;
    Builder builders[4];
  } kVersions[] = {
      {"1_2", {BuildEnumMap_1_2<K>, BuildMatChannelMap_1_2<K>, BuildShaderMap_1_2<K>, BuildDefaultMap_1_2<K>}},
      {"1_5", {BuildEnumMap_1_5<K>, BuildMatChannelMap_1_5<K>, BuildShaderMap_1_5<K>, BuildDefaultMap_1_5<K>}},
      {"1_6", {BuildEnumMap_1_6<K>, BuildMatChannelMap_1_6<K>, BuildShaderMap_1_6<K>, BuildDefaultMap_1_6<K>}},
      {"1_7", {BuildEnumMap_1_7<K>, BuildMatChannelMap_1_7<K>, BuildShaderMap_1_7<K>, BuildDefaultMap_1_7<K>}},
      {"1_8", {BuildEnumMap_1_8<K>, BuildMatChannelMap_1_8<K>, BuildShaderMap_1_8<K>, BuildDefaultMap_1_8<K>}},
      {"1_9", {BuildEnumMap_1_9<K>, BuildMatChannelMap_1_9<K>, BuildShaderMap_1_9<K>, BuildDefaultMap_1_9<K>}},
      {"1_10", {BuildEnumMap_1_10<K>, BuildMatChannelMap_1_10<K>, BuildShaderMap_1_10<K>, BuildDefaultMap_1_10<K>}},
      {"1_11", {BuildEnumMap_1_11<K>, BuildMatChannelMap_1_11<K>, BuildShaderMap_1_11<K>, BuildDefaultMap_1_11<K>}},
      {"1_12", {BuildEnumMap_1_12<K>, BuildMatChannelMap_1_12<K>, BuildShaderMap_1_12<K>, BuildDefaultMap_1_12<K>}},
  };
  for (const auto& version : kVersions) {
    // The builders' int results are dropped, so one that fails stops neither the later ones nor
    // the label, which is appended once its version's four builders have run.
    for (const Builder build : version.builders) build(storage.get());
    storage->AppendVersion(K::FromText(version.label));
  }
  return storage;
}
