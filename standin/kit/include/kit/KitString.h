// The kit's text and path values.
//
// KitString is a Unicode text held as code points; positions and lengths are in
// characters. Copies are independent values. There is no "missing" string: a text
// built from a null pointer is empty.
//
// FilePath is a file-system path held as UTF-8. Both '/' and '\\' separate folders
// when a path is split, so Windows-style paths that records carry join and split as
// a user expects; FilePathJoin writes '/'.
#pragma once

#include <cstdint>
#include <string>

// Encodings the kit converts between (the numbers callers pass).
enum KitStringEncoding : int32_t {
  KIT_ENC_XBIT = 0,   // 8-bit, one byte per character (Latin-1); characters above 255 become '?'
  KIT_ENC_7BIT = 1,   // 7-bit ASCII; characters above 127 become '?'
  KIT_ENC_TEXT = 3,   // the definition tables' own 8-bit texts (Latin-1)
  KIT_ENC_UTF8 = 4,   // UTF-8; a malformed sequence decodes to U+FFFD
};

class KitString {
 public:
  KitString() = default;
  explicit KitString(std::u32string chars) : chars_(std::move(chars)) {}

  const std::u32string& Chars() const { return chars_; }
  int32_t Length() const { return static_cast<int32_t>(chars_.size()); }
  std::string Utf8() const;   // the text as UTF-8 (for files, messages and tests)

  friend bool operator==(const KitString&, const KitString&) = default;

 private:
  std::u32string chars_;
};

// The text of a NUL-terminated C string in an encoding (KIT_ENC_*); an unknown
// encoding reads as 8-bit. Null gives an empty text.
KitString KitStringFromCString(const char* text, int32_t encoding);
// The text as bytes of an encoding, without a terminating NUL beyond the string's.
// Encodings 0, 1 and 3 give one byte per character ('?' where the character does not
// fit), 4 gives UTF-8. The Map's text hash is computed over the encoding-0 form.
std::string KitStringToCString(const KitString& s, int32_t encoding);
// a-z and the three umlauts ä, ö, ü become upper case; nothing else changes.
KitString KitStringToUpper(const KitString& s);
// <0, 0, >0 by code point, letter case included.
int32_t KitStringCompare(const KitString& a, const KitString& b);
// True when the text holds at least one character.
bool KitStringHasContent(const KitString& s);
// Decimal text of v ("-12").
KitString KitStringFromInt(int32_t v);
// a followed by b.
KitString KitStringConcat(const KitString& a, const KitString& b);
int32_t KitStringLength(const KitString& s);
// The character at i; 0 outside 0 .. length - 1.
char32_t KitStringCharAt(const KitString& s, int32_t i);
// Finds `pattern` from character `start` and writes its position to *pos. An empty
// pattern, a null pos, or a start outside 0 .. length finds nothing.
bool KitStringFind(const KitString& s, const KitString& pattern, int32_t* pos, int32_t start);
// `count` characters from `start` (count < 0: to the end), both clipped to the text.
KitString KitStringSub(const KitString& s, int32_t start, int32_t count);

class FilePath {
 public:
  FilePath() = default;
  explicit FilePath(std::string utf8) : utf8_(std::move(utf8)) {}
  const std::string& Utf8() const { return utf8_; }
  bool Empty() const { return utf8_.empty(); }
  friend bool operator==(const FilePath&, const FilePath&) = default;

 private:
  std::string utf8_;
};

FilePath FilePathFromString(const KitString& s);
// The folder joined with a name: one '/' between them (none added when the folder is
// empty or already ends in '/' or '\\'). An empty name gives the folder.
FilePath FilePathJoin(const FilePath& folder, const KitString& name);
KitString FilePathToString(const FilePath& p);
// The last component (after the last '/' or '\\').
KitString FilePathGetFileName(const FilePath& p);
