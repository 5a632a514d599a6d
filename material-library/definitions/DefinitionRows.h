// The compiled-in definition tables of the nine versions. Every version's tables are
// four data files of X-macro rows (enums.inc, channels.inc, shaders.inc, defaults.inc
// in the version's folder) in the database's one row vocabulary
// (VEXAL_import_XmlRowsBegin.h); the version's Tables_<label>.cpp expands them into
// constant arrays of the rows of VEXAL_import_XmlRows.h, and one walker per builder
// (DefinitionWalk.h) turns each row into exactly one call.
#pragma once

#include <span>
#include <string_view>

#include "VEXAL_import_XmlRows.h"

// One definition version's tables.
struct DefinitionTables {
  const char* label;
  bool hasChannelSets;      // the default builder also creates the channel-preset map (1_6 and later)
  std::span<const EnumRow> enums;
  std::span<const ChannelRow> channels;
  std::span<const ShaderRow> shaders;
  std::span<const DefaultRow> defaults;
};

// The nine labels in the order the database registers them.
inline constexpr const char* kDefinitionLabels[] = {"1_2", "1_5", "1_6", "1_7", "1_8", "1_9", "1_10", "1_11", "1_12"};

// The tables a label registers ("1_11" gets those of "1_12" under its own label), or
// null for a label that is none of the nine.
const DefinitionTables* FindDefinitionTables(std::string_view label);
