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
// Code points outside Unicode and lone surrogates encode as U+FFFD.
std::string EncodeUtf8(std::u32string_view chars);
void AppendUtf8(std::string* out, char32_t c);
