// Material and parameter records.
//
// A parameter block of the scene file (one per shader from file version 2.20 on, one
// per light) is read into a MaterialRecord with its ParamRecord array and, for
// tables, ParamCell arrays. The layouts themselves are the binary interface with the
// material library (VEXAL_import_c4d_MaterialRecordLayout.h); this header adds the
// plug-in's operations on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"
#include "host/HostString.h"

// Splits a parameter name at "_": valid with three or four parts whose first is "C4D".
// Writes `out` only when valid. A part that does not fit its 64-byte field makes the
// name invalid.
bool ParseParamName(const HostString& name, ParsedParamName* out);

// Every kind but none, number and text carries a table of cells (texts for kind 4,
// numbers for the rest, unknown kinds included), so a block stays in step whatever
// kinds a newer exporter writes.
constexpr bool ParamHasCells(int32_t kind) { return kind != PARAM_NONE && kind != PARAM_NUMBER && kind != PARAM_TEXT; }

// Cells of a parameter with cells: rows x max(columns, 1); 0 for the other kinds or
// rows of 0 or less.
int64_t ParamCellCount(const ParamRecord& param);

// Frees the cell arrays and the parameter array of a block and zeroes its counts.
void FreeParamBlock(MaterialRecord* block);
