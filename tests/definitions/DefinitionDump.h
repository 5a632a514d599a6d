// One definition version of a built parameter database as lines of text, in the maps'
// iteration order: every enumeration value with its number and preset, every channel
// and type with their parameters, every set with its values. Two labels hold equal
// records exactly when their dumps are equal, and a difference shows as the lines
// that differ. Written over the database's traits, like DefinitionCounts.h.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "VEXAL_import_XmlMapCore.h"

// The text starts with the value's kind, so an Int32 1 ("int 1") and a Float 1 ("float 1") never
// compare equal. Seventeen significant digits are enough to tell any two different doubles apart,
// so a change in the last bit still shows.
template <class T>
std::string DumpDefinitionValue(const typename T::Value& v) {
  // The vector is the longest text: 7 characters of prefix, three numbers of at most 24
  // characters, two blanks and the final zero make 82 bytes.
  char buffer[96];
  switch (T::TypeOf(v)) {
    case kXmlValueNil:
      return "none";
    case kXmlValueInt32:
      return "int " + std::to_string(T::GetInt(v));
    case kXmlValueFloat:
      std::snprintf(buffer, sizeof buffer, "float %.17g", T::GetFloat(v));
      return buffer;
    case kXmlValueVector: {
      const XmlTriple t = T::GetVector(v);
      std::snprintf(buffer, sizeof buffer, "vector %.17g %.17g %.17g", t.x, t.y, t.z);
      return buffer;
    }
    case kXmlValueString:
      // The quotes keep an empty String (string "") distinct from a missing default (none).
      return "string \"" + T::ToUtf8(T::GetString(v)) + "\"";
    default:
      return "type " + std::to_string(T::TypeOf(v));
  }
}

// A label that a map doesn't hold adds no lines, so an unknown label gives an empty list. A new
// field of a record must be added to its line here, or comparisons of two versions will not notice
// it.
template <class T>
std::vector<std::string> DumpDefinitions(const XmlMapT<T>& map, const char* label) {
  using Map = XmlMapT<T>;
  const typename T::String key = Map::LabelKey(label);
  const auto u = [](const typename T::String& s) { return T::ToUtf8(s); };
  // Each line repeats its owner, so it can be found or compared on its own: "channel CHGRA param
  // SEGMENTS 10014 2 int 8" is key, id, type code and default.
  const auto param = [&](const std::string& owner, const auto& node) {
    return owner + " param " + u(node.key) + " " + std::to_string(node.value.c4dId) + " " +
           std::to_string(node.value.typeCode) + " " + DumpDefinitionValue<T>(node.value.defaultValue);
  };
  // Serves both set maps; a null entry, for a version without that map, gives no lines.
  const auto sets = [&](const char* kind, const auto* top) {
    std::vector<std::string> out;
    if (!top) return out;
    for (const auto& set : top->value.sets) {
      // A set that belongs to a channel has its channel pointer set; the others are named by their
      // type id.
      const std::string owner = set.value.channel ? "channel " + u(set.value.channel->name)
                                                  : "type " + std::to_string(set.value.shaderTypeId);
      out.push_back(std::string(kind) + " " + u(set.key) + " " + owner);
      for (int32_t i = 0; i < set.value.values.Count(); ++i) {
        const auto& value = set.value.values[i];
        out.push_back(std::string(kind) + " " + u(set.key) + " value " + u(value.name) + " " +
                      std::to_string(value.c4dId) + " " + std::to_string(value.typeCode) + " " +
                      DumpDefinitionValue<T>(value.value));
      }
    }
    return out;
  };

  std::vector<std::string> out;
  if (const auto* enums = map.EnumMaps().Find(key)) {
    for (const auto& e : enums->value) {
      for (const auto& v : e.value) {
        out.push_back("enum " + std::to_string(e.key) + " " + u(v.key) + " " + std::to_string(v.value.value) +
                      " preset " + DumpDefinitionValue<T>(v.value.preset));
      }
    }
  }
  if (const auto* channels = map.ChannelMaps().Find(key)) {
    for (const auto& c : channels->value) {
      const std::string owner = "channel " + u(c.key);
      out.push_back(owner + " " + std::to_string(c.value.channelNumber) + " " + std::to_string(c.value.pluginId));
      for (const auto& p : c.value.params) out.push_back(param(owner, p));
    }
  }
  if (const auto* types = map.ShaderMapsStr().Find(key)) {
    for (const auto& t : types->value) {
      const std::string owner = "type " + u(t.key);
      out.push_back(owner + " " + std::to_string(t.value->typeId) + " " + std::to_string(t.value->parentTypeId) + " " +
                    std::to_string(t.value->c4dShaderId));
      for (const auto& p : t.value->params) out.push_back(param(owner, p));
    }
  }
  // Types are indexed twice, by name and by id. Listing the second index too shows a type that is
  // missing from just one of them.
  if (const auto* types = map.ShaderMapsInt().Find(key)) {
    for (const auto& t : types->value) out.push_back("type id " + std::to_string(t.key) + " " + u(t.value->name));
  }
  for (std::string& line : sets("set", map.DefaultMaps().Find(key))) out.push_back(std::move(line));
  for (std::string& line : sets("channelset", map.DefaultChannelMaps().Find(key))) out.push_back(std::move(line));
  return out;
}
