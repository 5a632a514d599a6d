// UTF-8 coding shared by the host and the document kit: both hold texts as code points
// and exchange them as UTF-8. This part of the base library depends on nothing else,
// so the kit can use it without linking the host.
#pragma once

#include <string>
#include <string_view>

// Replaces what is not UTF-8: every maximal part of a malformed sequence (a stray or
// missing continuation byte, an overlong form, a surrogate, a value above U+10FFFF)
// gives one U+FFFD, and decoding resumes at the first byte that did not belong to it.
std::u32string DecodeUtf8(std::string_view bytes);

// The sequence at the start of non-empty `bytes`: its code point and length when it is
// UTF-8; else U+FFFD and the length of the malformed part, as DecodeUtf8 counts it.
struct Utf8Sequence {
  char32_t c;
  size_t length;
  bool valid;
};
Utf8Sequence DecodeUtf8Sequence(std::string_view bytes);

// The length of `bytes` without a sequence that its end cuts short (a text cut to a
// buffer's size); the whole length when nothing is cut.
size_t Utf8LengthWithoutCutSequence(std::string_view bytes);

// The text as a terminal may show it: control characters, C0, DEL and C1 (U+0080 ..
// U+009F, which some terminals read as escape sequences too), written "\x1b" and
// "\u0085"; every byte that is not part of a UTF-8 sequence written "\xff"; every other
// character as it is. So a name can neither colour the terminal nor start a line.
// `out` has room for kEscapedBytesPerByte bytes per byte of `text`; returns the end of
// what was written (no NUL is added).
inline constexpr size_t kEscapedBytesPerByte = 4;
char* EscapeControls(std::string_view text, char* out);
std::string EscapeControls(std::string_view text);
// Code points outside Unicode and lone surrogates encode as U+FFFD.
std::string EncodeUtf8(std::u32string_view chars);
void AppendUtf8(std::string* out, char32_t c);
