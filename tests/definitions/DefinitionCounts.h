// The record counts of one definition version as a built parameter database holds
// them, for the table-driven count tests of every version. Counted from a real XmlMapT
// filled through DefinitionXmlMapSink and the walkers, so a row that the database
// refuses or merges (a duplicate name, a set of an unknown type) shows as a missing
// count. Written over the database's traits: the plug-in's XmlMap and the library's
// kit instantiation count the same way.
#pragma once

#include <cstdint>
#include <ostream>
#include <tuple>

#include "DefinitionXmlMapSink.h"
#include "VEXAL_import_XmlText.h"

struct DefinitionCountRow {
  const char* label;
  int enums, values, valuesWithPreset, enumKeys, channels, channelParams, types, typeParams,
      typeParamsWithoutDefault, shaderSets, shaderSetValues, channelSets, channelSetValues;

  auto Fields() const {
    return std::tie(enums, values, valuesWithPreset, enumKeys, channels, channelParams, types, typeParams,
                    typeParamsWithoutDefault, shaderSets, shaderSetValues, channelSets, channelSetValues);
  }
  // The counts only; the label names the row.
  bool operator==(const DefinitionCountRow& other) const { return Fields() == other.Fields(); }
};

inline std::ostream& operator<<(std::ostream& out, const DefinitionCountRow& r) {
  return out << r.label << ": enums " << r.enums << ", values " << r.values << " (" << r.valuesWithPreset
             << " with preset), keys " << r.enumKeys << ", channels " << r.channels << " (" << r.channelParams
             << " params), types " << r.types << " (" << r.typeParams << " params, " << r.typeParamsWithoutDefault
             << " without default), shader sets " << r.shaderSets << " (" << r.shaderSetValues
             << " values), channel sets " << r.channelSets << " (" << r.channelSetValues << " values)";
}

// The counts of one label in a database; channelSets and channelSetValues are -1 when
// the label has no channel-preset map, and every other count is 0 for a label that
// registered nothing of that kind.
//   values            registered values: the keys less the blank-free second keys that
//                     a name with a blank also gets;
//   valuesWithPreset  values whose preset is not empty;
//   enumKeys          keys of the value maps;
//   typeParamsWithoutDefault  shader parameters registered without a default.
template <class T>
DefinitionCountRow CountDefinitions(const XmlMapT<T>& map, const char* label) {
  using Map = XmlMapT<T>;
  const typename T::String key = Map::LabelKey(label);
  DefinitionCountRow row{label, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1};

  if (const auto* enums = map.EnumMaps().Find(key)) {
    int namesWithBlank = 0;
    for (const auto& enumNode : enums->value) {
      ++row.enums;
      for (const auto& valueNode : enumNode.value) {
        ++row.enumKeys;
        // Each name with a blank stands twice: itself and its blank-free second key.
        if (XmlText<T>::HasBlank(valueNode.key)) ++namesWithBlank;
        if (T::TypeOf(valueNode.value.preset) != kXmlValueNil) ++row.valuesWithPreset;
      }
    }
    row.values = row.enumKeys - namesWithBlank;
  }
  if (const auto* channels = map.ChannelMaps().Find(key)) {
    for (const auto& channelNode : channels->value) {
      ++row.channels;
      row.channelParams += channelNode.value.params.Count();
    }
  }
  if (const auto* types = map.ShaderMapsStr().Find(key)) {
    for (const auto& typeNode : types->value) {
      ++row.types;
      for (const auto& paramNode : typeNode.value->params) {
        ++row.typeParams;
        if (T::TypeOf(paramNode.value.defaultValue) == kXmlValueNil) ++row.typeParamsWithoutDefault;
      }
    }
  }
  if (const auto* sets = map.DefaultMaps().Find(key)) {
    for (const auto& setNode : sets->value.sets) {
      ++row.shaderSets;
      row.shaderSetValues += setNode.value.values.Count();
    }
  }
  if (const auto* sets = map.DefaultChannelMaps().Find(key)) {
    row.channelSets = 0;
    row.channelSetValues = 0;
    for (const auto& setNode : sets->value.sets) {
      ++row.channelSets;
      row.channelSetValues += setNode.value.values.Count();
    }
  }
  return row;
}
