// Definitions of the default-tree steps and the value conversion. Included once per
// deliverable, by the source file that instantiates them for its traits.
#pragma once

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "VEXAL_import_SceneFileName.h"
#include "VEXAL_import_XmlMapDefaults.h"
#include "VEXAL_import_XmlNumber.h"
#include "VEXAL_import_XmlText.h"

namespace xmlmap_detail {

// Sets a preset value on the parameter of the same name, or adds the parameter with
// the preset value as default and value. False when it could not be added.
template <class T>
bool SetPresetValue(XmlParamMapT<T>& params, const DefaultParamT<T>& preset) {
  bool inserted = false;
  auto* node = params.FindOrInsert(preset.name, &inserted);
  if (!node) return false;
  if (inserted) {
    node->value = MakeXmlParam<T>(preset.c4dId, preset.typeCode, preset.value);
  } else {
    node->value.value = preset.value;
  }
  return true;
}

// Merges every parameter of the map. A preset applied while merging may add
// parameters to the very map being walked; those are merged after the ones that were
// there before, so a preset's shader lists reach the tree as well.
// Entries are never removed and nodes stay where they are when the map grows, so the
// count tells whether a pass added anything and a node's address marks it merged.
template <class T>
void MergeAll(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, XmlParamMapT<T>& params, ShaderNodeT<T>* node) {
  using Node = typename XmlParamMapT<T>::Node;
  std::vector<Node*> pending;
  pending.reserve(static_cast<size_t>(params.Count()));
  for (Node& entry : params) pending.push_back(&entry);
  std::unordered_set<const Node*> merged;
  while (!pending.empty()) {
    for (Node* entry : pending) MergeXmlParam(context, tree, entry->key, entry->value, node);
    if (static_cast<size_t>(params.Count()) == merged.size() + pending.size()) return;
    merged.insert(pending.begin(), pending.end());
    pending.clear();
    for (Node& entry : params) {
      if (!merged.contains(&entry)) pending.push_back(&entry);
    }
  }
}

// A whole line through the deliverable's print function.
template <class T>
void PrintLine(const char* line) {
  XmlPrint<T>("%s", line);
}

// The key a record's own group or parameter name takes in the tree. The plug-in names
// light channels, parameters and their gradient and knot parameters without regard to
// case, as its tables are keyed; the library keeps a name as its record writes it.
template <class T>
typename T::String RecordKey(const typename T::String& name) {
  if constexpr (T::kDialect == XmlDialect::Plugin) {
    return XmlText<T>::Upper(name);
  } else {
    return name;
  }
}

template <class T>
void StartNodeFromType(ShaderNodeT<T>& node, const ShaderTypeT<T>& type) {
  node.name = type.name;
  node.typeId = type.typeId;
  node.parentTypeId = type.parentTypeId;
  node.c4dShaderId = type.c4dShaderId;
  node.params.Assign(type.params);
  node.parentParams.Assign(type.parentParams);
}

}  // namespace xmlmap_detail

// --- grouping --------------------------------------------------------------------------------

template <class T>
bool TreeBuildContextT<T>::AddParamToGroup(const ParamRecord& record) {
  const String group = xmlmap_detail::RecordKey<T>(T::FromUtf8(ParamRecordText::Group(record).c_str()));
  if (XmlText<T>::IsEmpty(group)) {
    XmlPrint<T>("Error: Group Name is empty: %s\n", ParamRecordText::Full(record).c_str());
    return false;
  }
  return AddTo(groups_, group, record);
}

template <class T>
bool TreeBuildContextT<T>::AddParamToChannelEnum(const ParamRecord& record) {
  return AddTo(shaderGroups_, XmlText<T>::Decimal(record.parsed.channel), record);
}

template <class T>
bool TreeBuildContextT<T>::AddTo(ParamGroupMapT<T>* map, const String& key, const ParamRecord& record) {
  bool inserted = false;
  auto* node = map ? map->FindOrInsert(key, &inserted) : nullptr;
  if (!node || !node->value.Append(&record)) {
    XmlPrint<T>("Error: Cannot get channel node: %s\n", ParamRecordText::Group(record).c_str());
    return false;
  }
  if (counters_) {
    if (inserted) ++counters_->groupsCreated;
    ++counters_->recordsGrouped;
  }
  return true;
}

// --- tree steps -----------------------------------------------------------------------------

template <class T>
void AddToDefaultTree(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& channelName) {
  const XmlChannelT<T>* channel = context.Database().FindChannel(context.Version(), channelName);
  if (!channel) return;
  auto* node = tree.channels.FindOrInsert(channelName, nullptr);
  if (!node) {
    XmlPrint<T>("Fatal: Create VexChannel in AddToDefaultTree: %s\n", T::ToUtf8(channelName).c_str());
    return;
  }
  node->value.pluginId = channel->pluginId;
  node->value.channelNumber = channel->channelNumber;
  node->value.name = channel->name;
  node->value.params.Assign(channel->params);
}

template <class T>
void AddXmlParamToChannel(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, VexChannelT<T>& channel) {
  using Value = typename T::Value;
  const auto* group = context.Groups() ? context.Groups()->Find(channel.name) : nullptr;
  if (!group) {
    XmlPrint<T>("Error: not found Channel in tree: '%s'\n", T::ToUtf8(channel.name).c_str());
  } else {
    for (int32_t i = 0; i < group->value.Count(); ++i) {
      const ParamRecord& record = *group->value[i];
      const typename T::String shortName = xmlmap_detail::RecordKey<T>(T::FromUtf8(ParamRecordText::Short(record).c_str()));
      if (auto* own = channel.params.Find(shortName)) {
        Value value;
        if (!GetXmlValue(context.Values(), own->value.typeCode, record, &value)) value = Value();
        own->value.value = std::move(value);
        continue;
      }
      const XmlParamT<T>* definition = context.Database().FindChannelParam(context.Version(), channel.name, shortName);
      if (!definition) continue;
      Value value;
      GetXmlValue(context.Values(), definition->typeCode, record, &value);
      XmlParamT<T> added;
      added.c4dId = definition->c4dId;
      added.typeCode = definition->typeCode;
      added.value = std::move(value);
      auto* node = channel.params.FindOrInsert(shortName, nullptr);
      if (!node) {
        XmlPrint<T>("Error: in XmlParam add to Channel: '%s'-'%s'\n", T::ToUtf8(channel.name).c_str(),
                    T::ToUtf8(shortName).c_str());
        continue;
      }
      node->value = std::move(added);
    }
  }
  // Parameters the record did not set are merged too: that is how defaults take effect.
  xmlmap_detail::MergeAll(context, tree, channel.params, static_cast<ShaderNodeT<T>*>(nullptr));
}

template <class T>
void MergeXmlParam(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& name,
                   XmlParamT<T>& param, ShaderNodeT<T>* node) {
  if (T::TypeOf(param.value) == kXmlValueNil) param.value = param.defaultValue;
  const int32_t defaultType = T::TypeOf(param.defaultValue);
  const int32_t valueType = T::TypeOf(param.value);
  if (valueType == kXmlValueFileName && defaultType == kXmlValueString) return;
  if (defaultType != kXmlValueNil && valueType != kXmlValueNil && defaultType != valueType) {
    XmlPrint<T>("Warning: XmlParam type is different: '%s' %d - %d\n", T::ToUtf8(name).c_str(), defaultType, valueType);
  }
  if (valueType != kXmlValueString) return;
  const typename T::String text = T::GetString(param.value);
  if (IsEnumTypeCode(param.typeCode)) {
    if (node) {
      ApplyShaderPreset(context, param, *node);
    } else {
      ApplyChannelPreset(context, tree, param);
    }
  } else if (param.typeCode >= 1001) {
    // The value keeps the list: the builders find the shaders through it later.
    if (!XmlText<T>::IsEmpty(text)) {
      for (const auto& part : XmlText<T>::Split(text, U',')) AddShaderToTree(context, tree, part);
    }
  } else if (!IsFileParam<T>(param.typeCode, name)) {
    XmlPrint<T>("Warning: Unknown string value: %s %s\n", T::ToUtf8(name).c_str(), T::ToUtf8(text).c_str());
  }
}

namespace xmlmap_detail {

// One value of a record's shader into its node: under the name as the record writes it
// among the node's own parameters (the plug-in's in upper case), or over the inherited
// parameter of that name, which counts in parentValues.
template <class T>
void SetRecordValue(TreeBuildContextT<T>& context, const typename T::String& reference, const ParamRecord& record,
                    ShaderNodeT<T>& node, int32_t& parentValues) {
  using Value = typename T::Value;
  using String = typename T::String;
  const String shortName = RecordKey<T>(T::FromUtf8(ParamRecordText::Short(record).c_str()));
  const String upper = XmlText<T>::Upper(shortName);
  if (const auto* own = node.params.Find(upper)) {
    Value value;
    if (!GetXmlValue(context.Values(), own->value.typeCode, record, &value)) value = Value();
    bool inserted = false;
    auto* exact = node.params.FindOrInsert(shortName, &inserted);
    if (!exact) {
      XmlPrint<T>("Error: in AddShaderToTree: '%s'-'%s'\n", T::ToUtf8(reference).c_str(), T::ToUtf8(shortName).c_str());
    } else if (inserted) {
      exact->value = MakeXmlParam<T>(own->value.c4dId, own->value.typeCode, value);
    } else {
      exact->value.value = std::move(value);
    }
  } else if (const auto* inherited = node.parentParams.Find(upper)) {
    Value value;
    if (!GetXmlValue(context.Values(), inherited->value.typeCode, record, &value)) value = Value();
    if (auto* exact = node.parentParams.Find(shortName)) {
      exact->value.value = std::move(value);
      ++parentValues;
    } else {
      XmlPrint<T>("Error: Parent parameter not exist: '%s'-'%s'\n", T::ToUtf8(reference).c_str(),
                  T::ToUtf8(shortName).c_str());
    }
  } else {
    XmlPrint<T>("Error: not found ShaderParam: '%s'-'%s'\n", T::ToUtf8(node.name).c_str(),
                T::ToUtf8(shortName).c_str());
  }
}

// The node of a shader of the record: its type is named by the group name of its
// parameters, and the record's values replace the type's. false when there is none.
template <class T>
bool NodeFromRecord(TreeBuildContextT<T>& context, const typename T::String& reference, const ParamGroupT<T>& group,
                    ShaderNodeT<T>& node, int32_t& parentValues) {
  if (group.Count() == 0) {
    XmlPrint<T>("Fatal: ArchiCAD shader param size is null: %s\n", T::ToUtf8(reference).c_str());
    return false;
  }
  const typename T::String typeName = T::FromUtf8(ParamRecordText::Group(*group[0]).c_str());
  const ShaderTypeT<T>* type = context.Database().FindShaderTypeByName(context.Version(), typeName);
  if (!type) return false;
  StartNodeFromType(node, *type);
  AddInheritedShaderParams(context, node, type->parentTypeId);
  for (int32_t i = 0; i < group.Count(); ++i) SetRecordValue(context, reference, *group[i], node, parentValues);
  return true;
}

// The node of the version's shader preset the reference names. false when there is none.
template <class T>
bool NodeFromPreset(TreeBuildContextT<T>& context, const typename T::String& reference, ShaderNodeT<T>& node) {
  if (XmlText<T>::IsEmpty(reference)) {
    if constexpr (T::kDialect == XmlDialect::Plugin) XmlPrint<T>("Fatal: DefaultShaderName is empty:\n");
    return false;
  }
  const DefaultValuesT<T>* set = context.Database().FindDefaultValues(context.Version(), reference);
  if (!set || !set->shaderType) return false;
  StartNodeFromType(node, *set->shaderType);
  AddInheritedShaderParams(context, node, set->shaderType->parentTypeId);
  for (int32_t i = 0; i < set->values.Count(); ++i) {
    if (!SetPresetValue(node.params, set->values[i])) {
      XmlPrint<T>("Error: in AddShaderToTree: '%s'-'%s'\n", T::ToUtf8(reference).c_str(),
                  T::ToUtf8(set->values[i].name).c_str());
    }
  }
  return true;
}

// Merges the node's values, the inherited ones only when the record gave one of them a
// value, and stores the node under the reference. 1 when the tree holds it.
template <class T>
int32_t MergeAndStore(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& reference,
                      ShaderNodeT<T>& node, int32_t parentValues) {
  if (parentValues > 0) {
    MergeAll(context, tree, node.parentParams, &node);
  } else {
    node.parentParams.Clear();
  }
  MergeAll(context, tree, node.params, &node);
  auto* stored = tree.shaders.FindOrInsert(reference, nullptr);
  if (!stored) {
    XmlPrint<T>("Fatal: In AddShaderToTree: %s\n", T::ToUtf8(reference).c_str());
    return 0;
  }
  stored->value = std::move(node);
  ++context.Counters().nodesStored;
  return 1;
}

}  // namespace xmlmap_detail

template <class T>
int32_t AddShaderToTree(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, const typename T::String& reference) {
  // Every build of a reference gives the same node, so a stored one is not rebuilt;
  // shared references then cost one build each, however often they are named.
  if (tree.shaders.Find(reference)) {
    ++context.Counters().nodesReused;
    return 1;
  }
  const ShaderReferenceScopeT<T> scope(tree.building, reference, xmlmap_detail::PrintLine<T>);
  if (!scope.Entered()) return 0;
  ShaderNodeT<T> node;
  int32_t parentValues = 0;
  const auto* group = context.ShaderGroups() ? context.ShaderGroups()->Find(reference) : nullptr;
  const bool made = group ? xmlmap_detail::NodeFromRecord(context, reference, group->value, node, parentValues)
                          : xmlmap_detail::NodeFromPreset(context, reference, node);
  return made ? xmlmap_detail::MergeAndStore(context, tree, reference, node, parentValues) : 0;
}

template <class T>
void AddInheritedShaderParams(TreeBuildContextT<T>& context, ShaderNodeT<T>& node, int32_t typeId) {
  // Nearest ancestor first, so the farthest definition of a name is the one that stays.
  for (int32_t steps = 0; typeId > 0; ++steps) {
    if (steps == kXmlMaxParentChain) {
      XmlPrint<T>("Error: Shader parent chain does not end: %s\n", T::ToUtf8(node.name).c_str());
      return;
    }
    const ShaderTypeT<T>* ancestor = context.Database().FindShaderTypeById(context.Version(), typeId);
    if (!ancestor) return;
    // Reflectance-layer structures hand their parameters down as the child's own.
    const bool asOwn = IsReflectionStructureCode(ancestor->typeId);
    for (const auto& entry : ancestor->params) {
      XmlParamT<T> copy = entry.value;
      if (!asOwn) copy.ownerTypeId = ancestor->typeId;
      auto* target = (asOwn ? node.params : node.parentParams).FindOrInsert(entry.key, nullptr);
      if (target) target->value = std::move(copy);
    }
    typeId = ancestor->parentTypeId;
  }
}

namespace xmlmap_detail {

// The non-empty String preset of the enumeration value a parameter names, or null.
template <class T>
const typename T::Value* EnumPreset(TreeBuildContextT<T>& context, const XmlParamT<T>& param) {
  const EnumValueT<T>* value =
      context.Database().FindEnumValue(context.Version(), param.typeCode, T::GetString(param.value));
  if (!value || T::TypeOf(value->preset) != kXmlValueString) return nullptr;
  if (XmlText<T>::IsEmpty(T::GetString(value->preset))) return nullptr;
  return &value->preset;
}

}  // namespace xmlmap_detail

template <class T>
void ApplyShaderPreset(TreeBuildContextT<T>& context, XmlParamT<T>& param, ShaderNodeT<T>& node) {
  const typename T::Value* preset = xmlmap_detail::EnumPreset(context, param);
  if (!preset) return;
  const DefaultValuesT<T>* set = context.Database().FindDefaultValues(context.Version(), T::GetString(*preset));
  if (!set || !set->shaderType) return;
  if (set->shaderType->typeId != node.typeId) {
    XmlPrint<T>("Error: Different Shader root: '%s' - '%s'\n", T::ToUtf8(set->shaderType->name).c_str(),
                T::ToUtf8(node.name).c_str());
    return;
  }
  for (int32_t i = 0; i < set->values.Count(); ++i) xmlmap_detail::SetPresetValue(node.params, set->values[i]);
}

template <class T>
void ApplyChannelPreset(TreeBuildContextT<T>& context, DefaultTreeT<T>& tree, XmlParamT<T>& param) {
  const typename T::Value* preset = xmlmap_detail::EnumPreset(context, param);
  if (!preset) return;
  const typename T::String presetName = T::GetString(*preset);
  const DefaultValuesT<T>* set = context.Database().FindChannelDefaultValues(context.Version(), presetName);
  if (!set || !set->channel) return;
  auto* channel = tree.channels.Find(set->channel->name);
  if (!channel) {
    XmlPrint<T>("Error: Missing EnumChannel: %s\n", T::ToUtf8(presetName).c_str());
    return;
  }
  for (int32_t i = 0; i < set->values.Count(); ++i) xmlmap_detail::SetPresetValue(channel->value.params, set->values[i]);
}

// --- value conversion ----------------------------------------------------------------------

template <class T>
int32_t GetXmlValue(const SharedValueContextT<T>& values, int32_t typeCode, const ParamRecord& record,
                    typename T::Value* out) {
  int32_t result = 0;
  if (IsEnumTypeCode(typeCode) || typeCode >= 1001) {
    if (record.kind == PARAM_TEXT) {
      const std::string text = ParamRecordText::Text(record);
      if (IsEnumTypeCode(typeCode) || !text.empty()) {
        *out = T::MakeString(T::FromUtf8(text.c_str()));
        result = 1;
      }
    }
  } else {
    result = ConvertXmlValue(values, typeCode, record, out);
  }
  if (!result) XmlPrint<T>("Warning: Not found GetXmlValue: '%s'\n", ParamRecordText::Full(record).c_str());
  return result;
}

template <class T>
int32_t ConvertXmlValue(const SharedValueContextT<T>& values, int32_t typeCode, const ParamRecord& record,
                        typename T::Value* out) {
  switch (typeCode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
      if (record.kind != PARAM_NUMBER) return 0;
      const double number = record.number;
      if (typeCode <= 2) {
        *out = T::MakeInt(XmlNumberToInt32(number));
      } else if (typeCode == 4) {
        *out = T::MakeFloat(number * values.lengthScale);
      } else if (typeCode == 7) {
        *out = T::MakeFloat(number * 3.141592653589793 / 180);
      } else {
        *out = T::MakeFloat(number);
      }
      return 1;
    }
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
      // Three rows, or a bare column of at least three; a row of three is no vector.
      if (record.kind != PARAM_NUMBER_CELLS || !record.cells) return 0;
      if (!(record.rows == 3 || (record.columns == 0 && record.rows >= 3))) return 0;
      const int64_t cellCount = int64_t{record.rows} * std::max(record.columns, 1);
      if (cellCount < 3) return 0;
      const auto component = [&](double c) {
        if (typeCode == 9) return c * 3.141592653589793 / 180;
        if (typeCode == 11) return c * values.lengthScale;
        return c;
      };
      const ParamCell* cells = record.cells;
      *out = T::MakeVector(component(cells[0].number), component(cells[1].number), component(cells[2].number));
      return 1;
    }
    case 13: {
      if (record.kind != PARAM_TEXT) return 0;
      const std::string full = ParamRecordText::Full(record);
      const typename T::String text = T::FromUtf8(ParamRecordText::Text(record).c_str());
      if (full == "C4D_SHIMAGE_FILE" || full == "C4D_PHO_FILE") {
        // Only ever a file of the texture folder: a text that names a path gives its last
        // name, one that leaves no name gives the parameter's default, no file.
        const std::u32string name = SceneFileName(T::Chars(text));
        *out = name.empty() ? T::MakeString(T::FromChars(std::u32string()))
                            : T::MakeFileName(values.textureFolder, T::FromChars(name));
      } else {
        XmlPrint<T>("Warning: String value set: '%s' '%s'\n", full.c_str(), T::ToUtf8(text).c_str());
        *out = T::MakeString(text);
      }
      return 1;
    }
    default:
      return 0;
  }
}
