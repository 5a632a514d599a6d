// Console output of the plug-in: one host console entry per call, output flags 14.
#pragma once

#include "host/HostString.h"

// Size of ConsolePrint's message buffer; longer messages are cut to its size minus one.
constexpr int kConsoleBufferSize = 2048;

// printf-style message as one console entry. Every LF is removed first, so formats may
// end in "\n" without the host showing an empty entry; CR stays.
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text unchanged: no formatting, no line-break removal, no length limit.
void ConsolePrintString(const HostString& text);

// The rules the import prints around its banners (37 '=') and between objects (55 '-').
inline constexpr const char* kConsoleBannerRule = "=====================================";
inline constexpr const char* kConsoleObjectRule = "-------------------------------------------------------";

// Removes every LF (0x0A) in place and closes the gaps; null does nothing.
void RemoveNewlines(char* text);
