// Console output of the plug-in: one host console entry per call, output flags 14.
#pragma once

#include <string_view>

#include "host/HostString.h"

// Size of ConsolePrint's message buffer; longer messages are cut to its size minus one.
constexpr int kConsoleBufferSize = 2048;

// Both prints show every other control character escaped, "\x1b" (C0 and DEL) or
// "\u0085" (C1), and every byte that is not UTF-8 as "\xff" (EscapeControls): names and
// paths from a scene file reach the console through them, and one must not colour the
// terminal, move its cursor or start a line that looks like the host's own. Every other
// character is shown as it is. The messages' own texts hold no control character but
// the line feeds.

// printf-style message as one console entry. Every LF is removed first, so formats may
// end in "\n" without the host showing an empty entry; a CR is escaped.
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text without formatting, line-break removal or length limit; a line
// break in it is escaped like any control character.
void ConsolePrintString(const HostString& text);
// The same for bytes meant as UTF-8: a byte that is not is shown as "\xff", never lost.
void ConsolePrintText(std::string_view text);

// The rules the import prints around its banners (37 '=') and between objects (55 '-').
inline constexpr const char* kConsoleBannerRule = "=====================================";
inline constexpr const char* kConsoleObjectRule = "-------------------------------------------------------";

// Removes every LF (0x0A) in place and closes the gaps; null does nothing.
void RemoveNewlines(char* text);
