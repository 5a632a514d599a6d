// Texts and paths.
#include <cstring>

#include "KitInternal.h"
#include "vexc4d_StringUtf8.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string KitString::Utf8() const { return KitStringToCString(*this, KIT_ENC_UTF8); }

// Null gives an empty text. Outside UTF-8 each byte becomes one character: byte 0xE4 turns into
// '?' under KIT_ENC_7BIT and into U+00E4 under the remaining encodings.
KitString KitStringFromCString(const char* text, int32_t encoding) {
  if (!text) return KitString();
  // Read as unsigned, because a plain char may be signed and 0xE4 would then widen to a huge
  // character value.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  if (encoding == KIT_ENC_UTF8) return KitString(DecodeUtf8(std::string_view(text, n)));
  std::u32string chars(n, U'\0');
  for (size_t i = 0; i < n; ++i)
    chars[i] = encoding == KIT_ENC_7BIT && bytes[i] > 0x7F ? U'?' : static_cast<char32_t>(bytes[i]);
  return KitString(std::move(chars));
}

// Lossy except for UTF-8: a character the encoding cannot hold becomes a single '?'. The reserve
// counts characters, so UTF-8 text beyond ASCII may still grow the buffer.
std::string KitStringToCString(const KitString& s, int32_t encoding) {
  std::string out;
  out.reserve(s.Chars().size());
  for (const char32_t c : s.Chars()) {
    if (encoding == KIT_ENC_UTF8)
      AppendUtf8(&out, c);
    else if (encoding == KIT_ENC_7BIT)
      out.push_back(c > 0x7F ? '?' : static_cast<char>(c));
    else
      out.push_back(c > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
  }
  return out;
}

// Changes only a to z and the three umlauts, whose capitals all lie 0x20 lower, as U+00E4 becomes
// U+00C4. Other letters pass unchanged and the length stays the same.
KitString KitStringToUpper(const KitString& s) {
  std::u32string chars = s.Chars();
  for (char32_t& c : chars)
    if ((c >= U'a' && c <= U'z') || c == U'\u00E4' || c == U'\u00F6' || c == U'\u00FC') c -= 0x20;
  return KitString(std::move(chars));
}

// Orders by code point, not by language: "Z" comes before "a".
int32_t KitStringCompare(const KitString& a, const KitString& b) {
  const int r = a.Chars().compare(b.Chars());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool KitStringHasContent(const KitString& s) { return !s.Chars().empty(); }

KitString KitStringFromInt(int32_t v) { return KitStringFromCString(std::to_string(v).c_str(), KIT_ENC_7BIT); }

KitString KitStringConcat(const KitString& a, const KitString& b) { return KitString(a.Chars() + b.Chars()); }

int32_t KitStringLength(const KitString& s) { return s.Length(); }

char32_t KitStringCharAt(const KitString& s, int32_t i) {
  return i >= 0 && i < s.Length() ? s.Chars()[static_cast<size_t>(i)] : U'\0';
}

// `*pos` is written only on success. A start equal to the length is allowed but finds nothing.
// Example: "bc" in "abcabc" from 2 gives 4.
bool KitStringFind(const KitString& s, const KitString& pattern, int32_t* pos, int32_t start) {
  if (!pos || pattern.Chars().empty() || start < 0 || start > s.Length()) return false;
  const size_t at = s.Chars().find(pattern.Chars(), static_cast<size_t>(start));
  if (at == std::u32string::npos) return false;
  *pos = static_cast<int32_t>(at);
  return true;
}

// A negative start is moved to 0 without shortening the count, so -2 and 3 on "abcdef" give "abc".
// A negative count means up to the end.
KitString KitStringSub(const KitString& s, int32_t start, int32_t count) {
  const int32_t length = s.Length();
  if (start < 0) start = 0;
  if (start >= length) return KitString();
  const int32_t left = length - start;
  // Compared with what is left rather than by adding start and count, which could overflow for a
  // huge count.
  if (count < 0 || count > left) count = left;
  return KitString(s.Chars().substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

FilePath FilePathFromString(const KitString& s) { return FilePath(s.Utf8()); }

// An empty name returns the folder unchanged, with no separator added, and an empty folder gives
// the name alone. Otherwise "a/b" and "c" give "a/b/c".
FilePath FilePathJoin(const FilePath& folder, const KitString& name) {
  const std::string tail = name.Utf8();
  if (tail.empty()) return folder;
  std::string joined = folder.Utf8();
  if (!joined.empty() && !IsSeparator(joined.back())) joined.push_back('/');
  return FilePath(joined + tail);
}

KitString FilePathToString(const FilePath& p) { return KitStringFromCString(p.Utf8().c_str(), KIT_ENC_UTF8); }

// Walks back to the last separator: "a/b.txt" gives "b.txt", "a/" gives an empty name. Going byte
// by byte is fine, since UTF-8 never uses these two byte values inside a longer character.
KitString FilePathGetFileName(const FilePath& p) {
  const std::string& text = p.Utf8();
  size_t at = text.size();
  while (at > 0 && !IsSeparator(text[at - 1])) --at;
  return KitStringFromCString(text.c_str() + at, KIT_ENC_UTF8);
}
