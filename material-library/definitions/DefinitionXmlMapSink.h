// The registrar that feeds the definition walkers into a parameter database: every row
// becomes the XmlMap registration call of its kind, names and texts made from the
// tables' 8-bit text, values made with the deliverable's value operations. Written over
// the database's traits, so the tests can fill any instantiation of it.
#pragma once

#include <cstdint>

#include "DefinitionWalk.h"
#include "VEXAL_import_XmlMapCore.h"

template <class T>
class DefinitionXmlMapSink {
 public:
  using Map = XmlMapT<T>;
  explicit DefinitionXmlMapSink(Map& map) : map_(map) {}

  // A walked value: angles are in radians already.
  typename T::Value MakeValue(const DefValue& v) {
    switch (v.kind) {
      case DefValueKind::None:
      case DefValueKind::Degrees:
      case DefValueKind::VectorDegrees:
        break;
      case DefValueKind::Int32:
        return T::MakeInt(v.number);
      case DefValueKind::Float:
        return T::MakeFloat(v.x);
      case DefValueKind::Vector:
        return T::MakeVector(v.x, v.y, v.z);
      case DefValueKind::String:
        // Stored upper-cased either way; the key is that form already.
        return T::MakeString(map_.TableTextOf(v.text).key);
    }
    return typename T::Value{};
  }

  typename Map::EnumMap* CreateEnumMap(const char* label) { return map_.CreateEnumMap(label); }
  typename Map::EnumValueMap* GetEnumValueMap(typename Map::EnumMap* enums, int32_t id) {
    return map_.GetEnumValueMap(enums, id);
  }
  void AddEnumValue(typename Map::EnumValueMap* values, const char* name, int32_t number) {
    map_.AddEnumValue(values, map_.TableName(name), number);
  }
  void AddEnumValueWithPreset(typename Map::EnumValueMap* values, const char* name, int32_t number,
                              const char* preset) {
    const typename T::Value presetValue = T::MakeString(map_.TableTextOf(preset).text);
    map_.AddEnumValueWithPreset(values, map_.TableName(name), number, presetValue);
  }

  typename Map::ChannelMap* CreateMatChannelMap(const char* label) { return map_.CreateChannelMap(label); }
  typename Map::Channel* AddMatChannel(typename Map::ChannelMap* channels, int32_t number, const char* name,
                                       const int32_t* pluginId) {
    return map_.AddChannel(channels, number, map_.TableName(name), pluginId);
  }
  void AddMatParam(typename Map::Channel* channel, const char* name, int32_t c4dId, int32_t code,
                   const DefValue& value) {
    map_.AddChannelParam(channel, map_.TableName(name), c4dId, code, MakeValue(value));
  }

  typename Map::ShaderMap CreateShaderMap(const char* label) {
    typename Map::ShaderMap pair;
    map_.CreateShaderMap(&pair, label);
    return pair;
  }
  typename Map::ShaderType* AddShaderType(const typename Map::ShaderMap& pair, const char* name, int32_t typeId,
                                          int32_t parentTypeId, int32_t c4dShaderId) {
    return map_.AddShaderType(&pair, map_.TableName(name), typeId, parentTypeId, c4dShaderId);
  }
  void AddShaderParamWithDefault(typename Map::ShaderType* type, const char* name, int32_t c4dId, int32_t code,
                                 const DefValue& value) {
    map_.AddShaderParamWithDefault(type, map_.TableName(name), c4dId, code, MakeValue(value));
  }
  void AddShaderParam(typename Map::ShaderType* type, const char* name, int32_t c4dId, int32_t code) {
    map_.AddShaderParam(type, map_.TableName(name), c4dId, code);
  }

  typename Map::DefaultSetMap* CreateDefaultMap(const char* label) { return map_.CreateDefaultMap(label); }
  typename Map::DefaultSetMap* CreateDefaultChannelMap(const char* label) {
    return map_.CreateDefaultChannelMap(label);
  }
  typename Map::DefaultValues* AddDefaultValues(typename Map::DefaultSetMap* sets, const char* name,
                                                int32_t shaderTypeId) {
    return map_.AddDefaultValues(sets, map_.TableName(name), shaderTypeId);
  }
  typename Map::DefaultValues* AddChannelDefaultValues(typename Map::DefaultSetMap* sets, const char* name,
                                                       const char* channelName) {
    return map_.AddChannelDefaultValues(sets, map_.TableName(name), map_.TableTextOf(channelName).text);
  }
  void AddDefaultParam(typename Map::DefaultValues* set, const char* name, const DefValue& value) {
    map_.AddDefaultParam(set, map_.TableName(name), MakeValue(value));
  }
  void AddChannelDefaultParam(typename Map::DefaultValues* set, const char* name, const DefValue& value) {
    map_.AddChannelDefaultParam(set, map_.TableName(name), MakeValue(value));
  }

 private:
  Map& map_;
};

// The four builders of one label over a database: enumerations, channels, shaders,
// default sets, each returning 1. A label that is none of the nine registers nothing.
template <class T>
int BuildDefinitionsOf(XmlMapT<T>& map, const char* label, int (*walk)(DefinitionXmlMapSink<T>&,
                                                                      const DefinitionTables&, const char*)) {
  const DefinitionTables* tables = FindDefinitionTables(label);
  if (tables == nullptr) return 1;
  DefinitionXmlMapSink<T> sink(map);
  return walk(sink, *tables, label);
}

// The whole database the way the material library builds it: the nine labels in
// order, each with its enumeration, channel, shader and default builders, then the
// label entered in the version list.
template <class T>
void BuildAllDefinitions(XmlMapT<T>& map) {
  for (const char* label : kDefinitionLabels) {
    BuildDefinitionsOf<T>(map, label, WalkEnumTable<DefinitionXmlMapSink<T>>);
    BuildDefinitionsOf<T>(map, label, WalkChannelTable<DefinitionXmlMapSink<T>>);
    BuildDefinitionsOf<T>(map, label, WalkShaderTable<DefinitionXmlMapSink<T>>);
    BuildDefinitionsOf<T>(map, label, WalkDefaultTable<DefinitionXmlMapSink<T>>);
    map.AppendVersion(T::FromText(label));
  }
}
