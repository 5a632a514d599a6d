/*
 * Sends text to the host console with its control characters escaped. The printf-style path first
 * formats into a stack buffer, mends a cut end and strips line feeds. The other two paths escape
 * their text at full length.
 */
#include "vexc4d_Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/HostCore.h"
#include "vexc4d_StringUtf8.h"

namespace {
constexpr int32_t kConsoleFlags = 14;
}  // namespace

void ConsolePrint(const char* format, ...) {
  char buffer[kConsoleBufferSize];
  buffer[0] = '\0';
  bool cut = false;
  if (format) {
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) buffer[0] = '\0';   // an encoding error leaves the buffer undefined
    // vsnprintf returns the length the whole message needs, terminator not counted: 2047 fits,
    // 2048 loses its last byte.
    cut = written >= kConsoleBufferSize;
  }
  // A character that the cut splits is dropped whole, not shown as bytes that are not UTF-8.
  if (cut) buffer[Utf8LengthWithoutCutSequence(std::string_view(buffer, std::strlen(buffer)))] = '\0';
  // Must precede the escaping, which would turn each line feed into visible text.
  RemoveNewlines(buffer);
  char escaped[kEscapedBytesPerByte * kConsoleBufferSize];
  *EscapeControls(buffer, escaped) = '\0';
  HostConsoleWrite(escaped, kConsoleFlags);
}

void ConsolePrintString(const HostString& text) {
  HostConsoleWrite(EscapeControls(text.Utf8()).c_str(), kConsoleFlags);
}

void ConsolePrintText(std::string_view text) { HostConsoleWrite(EscapeControls(text).c_str(), kConsoleFlags); }

void RemoveNewlines(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    // out never passes in, so the copy overwrites only bytes already read.
    if (*in != '\n') *out++ = *in;
  }
  *out = '\0';
}
