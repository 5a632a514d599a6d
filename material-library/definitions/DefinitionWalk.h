// The four walkers that feed one definition version's tables into a registrar, shared
// by every version: each makes exactly one registration call per row, in row order, and
// hands the handle of the last parent row (enumeration, channel, type, set) to the rows
// that follow it. They decide nothing and examine no result beyond passing a parent's
// handle on; a null handle is passed on as it is (the registrar then adds nothing).
//
// A registrar R provides, with handle types of its choosing:
//   CreateEnumMap(label) -> EM;        GetEnumValueMap(EM, id) -> VM;
//   AddEnumValue(VM, name, number);    AddEnumValueWithPreset(VM, name, number, preset);
//   CreateMatChannelMap(label) -> CM;  AddMatChannel(CM, number, name, const int32_t* pluginId) -> CH;
//   AddMatParam(CH, name, c4dId, code, const DefValue&);
//   CreateShaderMap(label) -> SM;      AddShaderType(SM, name, typeId, parentId, c4dShaderId) -> ST;
//   AddShaderParamWithDefault(ST, name, c4dId, code, const DefValue&);  AddShaderParam(ST, name, c4dId, code);
//   CreateDefaultMap(label) -> DM;     CreateDefaultChannelMap(label) -> DM;
//   AddDefaultValues(DM, name, typeId) -> DS;  AddChannelDefaultValues(DM, name, channelName) -> DS;
//   AddDefaultParam(DS, name, const DefValue&);  AddChannelDefaultParam(DS, name, const DefValue&).
// Names and texts are the tables' 8-bit texts as written, before any upper-casing;
// values are walked (WalkValue): angles in radians.
#pragma once

#include <cassert>
#include <cstdint>

#include "DefinitionRows.h"

template <class R>
int WalkEnumTable(R& r, const DefinitionTables& tables, const char* label) {
  auto map = r.CreateEnumMap(label);
  decltype(r.GetEnumValueMap(map, 0)) values{};
  for (const EnumRow& row : tables.enums) {
    if (row.opensEnum) {
      values = r.GetEnumValueMap(map, row.enumId);
    } else if (row.preset != nullptr) {
      r.AddEnumValueWithPreset(values, row.name, row.number, row.preset);
    } else {
      r.AddEnumValue(values, row.name, row.number);
    }
  }
  return 1;
}

template <class R>
int WalkChannelTable(R& r, const DefinitionTables& tables, const char* label) {
  auto map = r.CreateMatChannelMap(label);
  decltype(r.AddMatChannel(map, 0, "", nullptr)) channel{};
  for (const ChannelRow& row : tables.channels) {
    if (row.opensChannel) {
      channel = r.AddMatChannel(map, row.channelNumber, row.name, row.hasPluginId ? &row.pluginId : nullptr);
    } else {
      r.AddMatParam(channel, row.name, row.c4dId, row.code, WalkValue(row.defaultValue));
    }
  }
  return 1;
}

template <class R>
int WalkShaderTable(R& r, const DefinitionTables& tables, const char* label) {
  auto map = r.CreateShaderMap(label);
  decltype(r.AddShaderType(map, "", 0, 0, 0)) type{};
  for (const ShaderRow& row : tables.shaders) {
    if (row.opensType) {
      type = r.AddShaderType(map, row.name, row.typeId, row.parentTypeId, row.c4dShaderId);
    } else if (row.defaultValue.kind == DefValueKind::None) {
      r.AddShaderParam(type, row.name, row.c4dId, row.code);
    } else {
      r.AddShaderParamWithDefault(type, row.name, row.c4dId, row.code, WalkValue(row.defaultValue));
    }
  }
  return 1;
}

template <class R>
int WalkDefaultTable(R& r, const DefinitionTables& tables, const char* label) {
  auto shaderSets = r.CreateDefaultMap(label);
  decltype(shaderSets) channelSets{};
  if (tables.hasChannelSets) channelSets = r.CreateDefaultChannelMap(label);
  decltype(r.AddDefaultValues(shaderSets, "", 0)) set{};
  bool inChannelSet = false;
  for (const DefaultRow& row : tables.defaults) {
    switch (row.kind) {
      case DefaultRowKind::ShaderSet:
        set = r.AddDefaultValues(shaderSets, row.name, row.shaderTypeId);
        inChannelSet = false;
        break;
      case DefaultRowKind::ChannelSet:
        assert(tables.hasChannelSets);
        set = r.AddChannelDefaultValues(channelSets, row.name, row.channelName);
        inChannelSet = true;
        break;
      case DefaultRowKind::Value:
        if (inChannelSet) {
          r.AddChannelDefaultParam(set, row.name, WalkValue(row.value));
        } else {
          r.AddDefaultParam(set, row.name, WalkValue(row.value));
        }
        break;
    }
  }
  return 1;
}
