// The four builders of each definition version, as the material library's database
// construction calls them: BuildEnumMap_<label>, BuildMatChannelMap_<label>,
// BuildShaderMap_<label> and BuildDefaultMap_<label>, each taking the database under
// construction and returning 1, which the caller does not read. Each walks its
// version's compiled-in tables (DefinitionWalk.h) into the database. Templates over
// the database's traits, so the library instantiates them for its kit and the tests
// for the host.
#pragma once

#include "DefinitionXmlMapSink.h"

#define VX_DEFINITION_BUILDERS(suffix, label)                                                                \
  template <class T>                                                                                          \
  int BuildEnumMap_##suffix(XmlMapT<T>* map) {                                                                \
    return BuildDefinitionsOf<T>(*map, label, WalkEnumTable<DefinitionXmlMapSink<T>>);                        \
  }                                                                                                           \
  template <class T>                                                                                          \
  int BuildMatChannelMap_##suffix(XmlMapT<T>* map) {                                                          \
    return BuildDefinitionsOf<T>(*map, label, WalkChannelTable<DefinitionXmlMapSink<T>>);                     \
  }                                                                                                           \
  template <class T>                                                                                          \
  int BuildShaderMap_##suffix(XmlMapT<T>* map) {                                                              \
    return BuildDefinitionsOf<T>(*map, label, WalkShaderTable<DefinitionXmlMapSink<T>>);                      \
  }                                                                                                           \
  template <class T>                                                                                          \
  int BuildDefaultMap_##suffix(XmlMapT<T>* map) {                                                             \
    return BuildDefinitionsOf<T>(*map, label, WalkDefaultTable<DefinitionXmlMapSink<T>>);                     \
  }

VX_DEFINITION_BUILDERS(1_2, "1_2")
VX_DEFINITION_BUILDERS(1_5, "1_5")
VX_DEFINITION_BUILDERS(1_6, "1_6")
VX_DEFINITION_BUILDERS(1_7, "1_7")
VX_DEFINITION_BUILDERS(1_8, "1_8")
VX_DEFINITION_BUILDERS(1_9, "1_9")
VX_DEFINITION_BUILDERS(1_10, "1_10")
VX_DEFINITION_BUILDERS(1_11, "1_11")
VX_DEFINITION_BUILDERS(1_12, "1_12")

#undef VX_DEFINITION_BUILDERS
