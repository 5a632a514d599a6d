/*
 * Turns a printf-style call into one line for a sink kept in file-wide globals, and returns early
 * when none is set.
 */
#include "VEXAL_melange_Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
ConsoleSink g_sink = nullptr;
void* g_sinkUser = nullptr;
}  // namespace

void ConsoleDiscard(const char* format, ...) {
  if (!g_sink) return;
  // vsnprintf cuts a longer message to 2047 characters and a terminator.
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The messages end in a line feed; a console entry does not.
  char* out = line;
  for (const char* in = line; *in; ++in) {
    if (*in != '\n') *out++ = *in;
  }
  *out = '\0';
  g_sink(line, g_sinkUser);
}

ConsoleSink SetConsoleSinkForTesting(ConsoleSink sink, void* user) {
  const ConsoleSink previous = g_sink;
  g_sink = sink;
  g_sinkUser = user;
  return previous;
}
