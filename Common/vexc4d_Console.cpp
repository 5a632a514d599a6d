#include "vexc4d_Console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/HostCore.h"

namespace {
constexpr int32_t kConsoleFlags = 14;

// Control characters other than the line feeds ConsolePrint drops: C0, DEL and the C1
// range (U+0080 .. U+009F), which some terminals read as escape sequences too.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// "\x1b" for C0 and DEL, "\u0085" for C1; returns the characters written (at most 6).
int EscapeOf(char32_t c, char* out) {
  static const char kHex[] = "0123456789abcdef";
  int n = 0;
  out[n++] = '\\';
  if (c < 0x80) {
    out[n++] = 'x';
  } else {
    out[n++] = 'u';
    out[n++] = '0';
    out[n++] = '0';
  }
  out[n++] = kHex[(c >> 4) & 0xF];
  out[n++] = kHex[c & 0xF];
  return n;
}

// Copies the UTF-8 text with its control characters escaped; `out` holds at least
// four times the text's bytes and the NUL.
void EscapeControls(const char* text, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  while (*in) {
    if (IsControl(*in)) {
      out += EscapeOf(*in++, out);
    } else if (in[0] == 0xC2 && in[1] >= 0x80 && in[1] <= 0x9F) {
      out += EscapeOf(in[1], out);   // a C1 control, two bytes in UTF-8
      in += 2;
    } else {
      *out++ = static_cast<char>(*in++);
    }
  }
  *out = '\0';
}

}  // namespace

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
  char escaped[4 * kConsoleBufferSize];
  EscapeControls(buffer, escaped);
  HostConsoleWrite(escaped, kConsoleFlags);
}

void ConsolePrintString(const HostString& text) {
  const std::u32string& chars = text.Chars();
  bool plain = true;
  for (char32_t c : chars) plain = plain && !IsControl(c);
  if (plain) return HostConsoleWriteString(text, kConsoleFlags);
  std::u32string escaped;
  escaped.reserve(chars.size() + 16);
  for (char32_t c : chars) {
    if (!IsControl(c)) {
      escaped.push_back(c);
      continue;
    }
    char code[8];
    const int n = EscapeOf(c, code);
    escaped.append(code, code + n);
  }
  HostConsoleWriteString(HostString(std::move(escaped)), kConsoleFlags);
}

void RemoveNewlines(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in != '\n') *out++ = *in;
  }
  *out = '\0';
}
