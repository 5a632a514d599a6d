// The host's strings and paths, as the plug-in sees them.
//
// HostString is the host's reference-counted Unicode string: copying shares the
// buffer, the last copy frees it. A default-constructed HostString is "missing"
// (null); every reader treats a missing string like an empty one.
// Positions and lengths are in characters (code points), never bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "floor/FileBasics.h"

// Text encodings the host converts between.
enum HostEncoding : int32_t {
  HOST_ENC_XBIT = 0,   // 8-bit, one byte per character (Latin-1; characters above 255 become '?')
  HOST_ENC_7BIT = 1,   // 7-bit ASCII (characters above 127 become '?')
  HOST_ENC_TEXT = 3,   // the plug-in's own fixed 8-bit texts (Latin-1)
  HOST_ENC_UTF8 = 4,   // UTF-8; malformed sequences decode to U+FFFD
};

class HostString {
 public:
  HostString() = default;                 // missing
  explicit HostString(std::u32string chars);
  static HostString Empty();

  bool IsNull() const { return !data_; }
  int32_t Length() const { return data_ ? static_cast<int32_t>(data_->size()) : 0; }
  char32_t At(int32_t i) const { return (*data_)[static_cast<size_t>(i)]; }
  const std::u32string& Chars() const;    // empty text for a missing string
  std::string Utf8() const;               // convenience for the stand-in and tests
  long UseCount() const { return data_.use_count(); }

 private:
  std::shared_ptr<const std::u32string> data_;
};

// Replaces *s with `length` bytes of `text` (-1: up to the NUL) decoded with `encoding`.
bool HostStringSetChars(HostString* s, const char* text, int32_t length, int32_t encoding);
HostString HostStringFromCString(const char* text, int32_t encoding);
// A NUL-terminated copy allocated with KernelAlloc (free with KernelFree); null for a
// missing or empty string, or when the copy cannot be allocated.
char* HostStringToCString(const HostString& s, int32_t encoding);
// Finds `pattern` in `s` from character `start`; writes its position to *pos. An
// empty pattern, or a start outside 0 .. length, finds nothing.
bool HostStringFind(const HostString& s, const HostString& pattern, int32_t* pos, int32_t start);
// `count` characters from `start` (count < 0: to the end); both are clipped to the text.
HostString HostStringSub(const HostString& s, int32_t start, int32_t count);
// Inserts at `pos`, clipped to 0 .. length.
void HostStringInsert(HostString* s, int32_t pos, const HostString& what);
// <0, 0, >0 by code point; a missing string is empty.
int32_t HostStringCompare(const HostString& a, const HostString& b);
// Concatenation; a missing string counts as empty.
HostString operator+(const HostString& a, const HostString& b);
HostString& operator+=(HostString& a, const HostString& b);
// Kernel comparison; mode 2 compares the whole text exactly (letter case included),
// mode 1 ignores letter case. Returns 0 when equal.
int32_t KernelStringCompare(const HostString& a, const HostString& b, int32_t mode);
HostString HostStringToUpper(const HostString& s);
// Decimal conversions of the whole text less surrounding white space; *error (may
// be null) is set when it is not a number. Integers out of range give *error and
// the nearest int32; floats out of range, "inf" and "nan" give *error and 0.
int32_t HostStringToInt(const HostString& s, bool* error);
double HostStringToFloat(const HostString& s, bool* error);
// "512 B", "1.5 KB", "12.3 MB" style text of a byte count (units of 1024, one decimal
// at most).
HostString HostStringFromMemorySize(int64_t bytes);
// Decimal text of v: `before` digits before the point (-1: as many as needed), `after`
// digits after it (negative: at most -after digits, trailing zeros dropped), `exponent`
// for scientific form, `fill` pads the integer part when `before` is larger.
HostString HostFormatFloat(double v, int32_t before, int32_t after, bool exponent, char32_t fill);

// A file system path. Both '/' and '\\' separate folders, so that the Windows paths
// the exporter stores in scene files split the way a user expects (HostPath itself is
// the programs' own, floor/FileBasics.h).
HostPath HostPathFromString(const HostString& s);
HostString HostPathToString(const HostPath& p);
HostPath* HostPathCopy(const HostPath& p);
void HostPathFree(HostPath* p);
// Case-insensitive comparison of the text after the last '.' of the file name.
bool HostPathHasSuffix(const HostPath& p, const char* suffix);
void HostPathClearSuffix(HostPath* p);
void HostPathSetSuffix(HostPath* p, const char* suffix);
HostPath HostPathGetFileName(const HostPath& p);       // the last component
HostString HostPathFileNameString(const HostPath& p);  // the last component as text
HostString HostPathQueryText(const HostPath& p);       // the whole path as the user sees it
HostPath HostPathGetDirectory(const HostPath& p);
HostPath HostPathJoin(const HostPath& folder, const HostString& name);
bool HostPathExists(const HostPath& p);
