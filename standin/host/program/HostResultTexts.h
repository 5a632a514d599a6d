// The plug-in's texts that vexal-host reads back as the result the user was shown: the
// host file errors with the ids of the texts they are shown by, the range of the import's
// result texts and the text of a cancelled import. The program loads the plug-in and
// never includes its headers, so these numbers are copies, which
// tests/e2e/HostResultTextsTests.cpp holds equal to the plug-in's own.
#pragma once

#include <cstdint>

#include "host/HostFile.h"

// Copies the plug-in's kFileErrorTexts (VEXAL_import_c4d_Progress.cpp) and RESULT_ ids (VEXAL_import_c4d_Result.h).
struct FileErrorText {
  int32_t code;
  int32_t textId;
};
inline constexpr FileErrorText kFileErrorTexts[] = {
    {HOST_FILEERROR_OPEN, 10800},          {HOST_FILEERROR_CLOSE, 10801},          {HOST_FILEERROR_READ, 10802},
    {HOST_FILEERROR_WRITE, 10803},         {HOST_FILEERROR_SEEK, 10804},           {HOST_FILEERROR_INVALID, 10805},
    {HOST_FILEERROR_OUTOFMEMORY, 10806},   {HOST_FILEERROR_USERBREAK, 10807},      {HOST_FILEERROR_WRONG_VALUE, 10808},
    {HOST_FILEERROR_CHUNK_NUMBER, 10809},  {HOST_FILEERROR_VALUE_NO_CHUNK, 10810}, {HOST_FILEERROR_FILEEND, 10811},
    {HOST_FILEERROR_UNKNOWN_VALUE, 10812},
};
inline constexpr int32_t kFirstResultId = 10002;
inline constexpr int32_t kLastResultId = 10099;
inline constexpr int32_t kCanceledId = 14001;
