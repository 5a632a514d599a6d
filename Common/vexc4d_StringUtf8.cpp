#include "vexc4d_StringUtf8.h"

#include <cassert>
#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsUnicodeScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

Utf8Sequence DecodeUtf8Sequence(std::string_view bytes) {
  assert(!bytes.empty());
  const size_t n = bytes.size();
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 < 0x80) return {b0, 1, true};
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  size_t j = 1;
  for (; j <= static_cast<size_t>(extra) && j < n; ++j) {
    const auto b = static_cast<uint8_t>(bytes[j]);
    if ((b & 0xC0) != 0x80) break;
    c = (c << 6) | (b & 0x3F);
  }
  // A truncated sequence is one malformed part with the bytes it has; an overlong form
  // or a surrogate is refused at its first byte, and its continuation bytes are stray
  // ones after it.
  if (j <= static_cast<size_t>(extra)) return {kReplacement, j, false};
  if (c < min || !IsUnicodeScalar(c)) return {kReplacement, 1, false};
  return {c, j, true};
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Sequence s = DecodeUtf8Sequence(bytes.substr(i));
    out.push_back(s.c);
    i += s.length;
  }
  return out;
}

size_t Utf8LengthWithoutCutSequence(std::string_view bytes) {
  // The last lead byte within the longest sequence's reach: the sequence is cut when
  // fewer bytes follow it than it announces.
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto b = static_cast<uint8_t>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;
    const size_t wanted = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    return wanted > back ? n - back : n;
  }
  return n;
}

namespace {

// Control characters other than those a caller removed before: C0, DEL and C1.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// "\x1b" for a byte (C0, DEL, or one that is not UTF-8), "\u0085" for a C1 code point.
char* EscapeOf(char32_t value, bool byte, char* out) {
  static const char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  if (byte) {
    *out++ = 'x';
  } else {
    *out++ = 'u';
    *out++ = '0';
    *out++ = '0';
  }
  *out++ = kHex[(value >> 4) & 0xF];
  *out++ = kHex[value & 0xF];
  return out;
}

}  // namespace

char* EscapeControls(std::string_view text, char* out) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence s = DecodeUtf8Sequence(text.substr(i));
    if (!s.valid) {
      for (size_t k = 0; k < s.length; ++k) out = EscapeOf(static_cast<uint8_t>(text[i + k]), true, out);
    } else if (IsControl(s.c)) {
      out = EscapeOf(s.c, s.c < 0x80, out);
    } else {
      for (size_t k = 0; k < s.length; ++k) *out++ = text[i + k];
    }
    i += s.length;
  }
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out(text.size() * kEscapedBytesPerByte, '\0');
  out.resize(static_cast<size_t>(EscapeControls(text, out.data()) - out.data()));
  return out;
}

void AppendUtf8(std::string* out, char32_t c) {
  if (!IsUnicodeScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) AppendUtf8(&out, c);
  return out;
}
