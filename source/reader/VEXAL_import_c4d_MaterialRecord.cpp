/*
 * Splits parameter names into fixed fields, computes how many cells a parameter's table holds, and
 * releases a block's arrays. The functions share no state beyond the records handed to them.
 */
#include "VEXAL_import_c4d_MaterialRecord.h"

#include <cstring>

#include "host/HostBaseArray.h"
#include "host/HostCore.h"
#include "vexc4d_String.h"

namespace {

// UTF-8 copy of `text` into a zeroed field; false when it does not fit with its NUL.
bool CopyToField(const HostString& text, char* field) {
  char* utf8 = HostStringToCString(text, HOST_ENC_UTF8);
  const size_t n = utf8 ? std::strlen(utf8) : 0;
  // Counts UTF-8 bytes, not characters; the strict comparison leaves the field's last zero as the
  // terminator.
  const bool fits = n < static_cast<size_t>(kParamNameField);
  if (fits && n > 0) std::memcpy(field, utf8, n);
  KernelFree(utf8);
  return fits;
}

}  // namespace

bool ParseParamName(const HostString& name, ParsedParamName* out) {
  BaseArray<HostString> parts;
  SplitStringArray(name, StringFromText("_"), &parts);
  const int32_t n = parts.GetCount();
  if ((n != 3 && n != 4) || !StringEquals(parts[0], StringFromText("C4D"))) return false;

  ParsedParamName parsed{};
  HostString id = parts[0];
  // Rebuilds the name without its fourth part: "C4D_a_b_7" gives the id "C4D_a_b", and 7 goes to
  // the channel.
  for (int32_t i = 1; i < 3; ++i) {
    HostStringInsert(&id, id.Length(), StringFromText("_"));
    HostStringInsert(&id, id.Length(), parts[i]);
  }
  if (!CopyToField(parts[0], parsed.part0) || !CopyToField(parts[1], parsed.part1) ||
      !CopyToField(parts[2], parsed.part2) || !CopyToField(id, parsed.id))
    return false;
  if (n == 4) parsed.channel = HostStringToInt(parts[3], nullptr);
  parsed.valid = 1;
  *out = parsed;
  return true;
}

int64_t ParamCellCount(const ParamRecord& param) {
  if (!ParamHasCells(param.kind) || param.rows <= 0) return 0;
  const int64_t columns = param.columns > 0 ? param.columns : 1;
  // Widened before multiplying, since 70000 x 70000 cells would overflow 32 bits.
  return static_cast<int64_t>(param.rows) * columns;
}

void FreeParamBlock(MaterialRecord* block) {
  if (block->params) {
    // The cell pointers live inside the parameter array, so they go first. The loop covers
    // paramCount, not validCount, so every counted record needs an initialised pointer.
    for (int32_t i = 0; i < block->paramCount; ++i) KernelFree(block->params[i].cells);
    KernelFree(block->params);
  }
  block->params = nullptr;
  block->paramCount = 0;
  block->validCount = 0;
}
