#include "vexc4d_Console.h"

#include <cstdarg>
#include <cstdio>

#include "host/HostCore.h"

namespace {
constexpr int32_t kConsoleFlags = 14;
}

void ConsolePrint(const char* format, ...) {
  char buffer[kConsoleBufferSize];
  buffer[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) buffer[0] = '\0';   // an encoding error leaves the buffer undefined
  }
  RemoveNewlines(buffer);
  HostConsoleWrite(buffer, kConsoleFlags);
}

void ConsolePrintString(const HostString& text) { HostConsoleWriteString(text, kConsoleFlags); }

void RemoveNewlines(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in != '\n') *out++ = *in;
  }
  *out = '\0';
}
