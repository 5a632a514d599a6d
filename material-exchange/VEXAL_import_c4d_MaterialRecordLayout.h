// The material, parameter and cell records as they cross the boundary between the
// plug-in and the material library: the plug-in's reader fills them and hands them,
// unchanged, to CreateMelangeMaterialFile. The three layouts below are a binary
// interface between the two deliverables (little-endian, 64-bit pointers, texts UTF-8
// and NUL-terminated in their field, every record zero-filled where a kind uses no
// field); both sides compile this one header, and its static_asserts pin every offset.
// It depends on nothing but the C++ library.
#pragma once

#include <cstddef>
#include <cstdint>

// Value kinds of a parameter.
enum ParamKind : int32_t {
  PARAM_NONE = 0,
  PARAM_NUMBER = 1,
  PARAM_TEXT = 2,
  PARAM_NUMBER_CELLS = 3,
  PARAM_TEXT_CELLS = 4,
};

constexpr int32_t kParamNameField = 64;     // raw name and every parsed part, NUL included
constexpr int32_t kParamTextField = 256;    // text value and cell text, NUL included
constexpr int32_t kMaterialNameField = 2048;

struct ParamCell {
  char text[kParamTextField];   // kind 4
  double number;                // kind 3
};

// "C4D_CHSIZE_HORSIZE" parsed: parts "C4D", "CHSIZE", "HORSIZE", id "C4D_CHSIZE_HORSIZE";
// a fourth part is the channel (the shader index). All zero when the name does not parse.
struct ParsedParamName {
  char part0[kParamNameField];
  char part1[kParamNameField];   // group name
  char part2[kParamNameField];   // short name
  char id[kParamNameField];      // parts 0, 1 and 2 joined with "_"
  int32_t channel;
  int32_t valid;
};

struct ParamRecord {
  char rawName[kParamNameField];
  ParsedParamName parsed;
  int32_t kind;
  int32_t rows;       // kinds 3 and 4
  int32_t columns;    // kinds 3 and 4; below 1 counts as 1
  int32_t padding;
  char text[kParamTextField];
  double number;
  ParamCell* cells;   // rows x max(columns, 1), row after row
};

struct MaterialRecord {
  int32_t headerValue;              // the scene header's material header value; 0 in light blocks
  char name[kMaterialNameField];    // name of the shader with the same index; empty in light blocks
  int32_t validCount;               // parameters whose name parsed; 0: nothing usable
  int32_t paramCount;
  int32_t padding;
  ParamRecord* params;              // null when paramCount is 0
};

static_assert(sizeof(ParamCell) == 264);
static_assert(offsetof(ParamCell, text) == 0);
static_assert(offsetof(ParamCell, number) == 256);

static_assert(sizeof(ParsedParamName) == 264);
static_assert(offsetof(ParsedParamName, part0) == 0);
static_assert(offsetof(ParsedParamName, part1) == 64);
static_assert(offsetof(ParsedParamName, part2) == 128);
static_assert(offsetof(ParsedParamName, id) == 192);
static_assert(offsetof(ParsedParamName, channel) == 256);
static_assert(offsetof(ParsedParamName, valid) == 260);

static_assert(sizeof(ParamRecord) == 616);
static_assert(offsetof(ParamRecord, rawName) == 0);
static_assert(offsetof(ParamRecord, parsed) == 64);
static_assert(offsetof(ParamRecord, kind) == 328);
static_assert(offsetof(ParamRecord, rows) == 332);
static_assert(offsetof(ParamRecord, columns) == 336);
static_assert(offsetof(ParamRecord, padding) == 340);
static_assert(offsetof(ParamRecord, text) == 344);
static_assert(offsetof(ParamRecord, number) == 600);
static_assert(offsetof(ParamRecord, cells) == 608);

static_assert(sizeof(MaterialRecord) == 2072);
static_assert(offsetof(MaterialRecord, headerValue) == 0);
static_assert(offsetof(MaterialRecord, name) == 4);
static_assert(offsetof(MaterialRecord, validCount) == 2052);
static_assert(offsetof(MaterialRecord, paramCount) == 2056);
static_assert(offsetof(MaterialRecord, padding) == 2060);
static_assert(offsetof(MaterialRecord, params) == 2064);
static_assert(sizeof(void*) == 8, "the records carry 64-bit pointers");
