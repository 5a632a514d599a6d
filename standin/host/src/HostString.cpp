// HostString: an immutable shared UTF-32 buffer, with the host's encodings and
// the text helpers the plug-in calls.
#include "host/HostString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "HostInternal.h"
#include "host/HostCore.h"

namespace {

// Implements HostString as a shared pointer to a constant UTF-32 string, with conversion, search,
// comparison, number parsing and formatting around it. Helpers that change text build a new buffer
// and assign it, so other holders of the old buffer keep their text. Positions and counts are in
// UTF-32 units, not bytes. Numbers are parsed by trimming and narrowing to ASCII in NumberText
// before std::from_chars, and are formatted by FormatDigits, with DropTrailingZeros where a short
// form is wanted.
bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Static, so that Chars() can return a reference even for a string without a buffer.
const std::u32string& EmptyChars() {
  static const std::u32string empty;
  return empty;
}

// The text without surrounding white space, narrowed to ASCII; false when a
// character outside ASCII remains (no number has one).
bool TrimmedAscii(const HostString& s, std::string* out) {
  const std::u32string& c = s.Chars();
  size_t b = 0, e = c.size();
  while (b < e && IsBlank(c[b])) ++b;
  while (e > b && IsBlank(c[e - 1])) --e;
  out->clear();
  for (size_t i = b; i < e; ++i) {
    if (c[i] > 127) return false;
    out->push_back(static_cast<char>(c[i]));
  }
  // Blank-only text counts as no number. A blank inside, as in "1 2", passes here and fails later
  // because from_chars stops before the end.
  return !out->empty();
}

// The trimmed text and where from_chars starts in it: past a leading '+', which
// it does not take.
bool NumberText(const HostString& s, std::string* text, const char** begin) {
  // *begin points into *text, so the caller must keep that string alive and unchanged while
  // parsing.
  if (!TrimmedAscii(s, text)) return false;
  *begin = text->data();
  // "+5" starts at the 5. "+-5" keeps its plus, so from_chars rejects it instead of reading -5.
  if (text->size() > 1 && (*text)[0] == '+' && (*text)[1] != '-') ++*begin;
  return true;
}

// One character maps to one character, so the length stays the same. Characters beyond Latin
// Extended-A, and those without a rule here such as ß, come back unchanged.
char32_t UpperOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;   // Latin-1 letters; ÷ stays
  if (c == 0xFF) return 0x178;                       // ÿ -> Ÿ
  // Latin Extended-A pairs upper/lower case as even/odd neighbours, with the
  // parity switching in two stretches.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
  // Here the upper-case letter is the odd one: 0x17E (ž) becomes 0x17D (Ž), while in the stretch
  // above 0x101 becomes 0x100.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  return c;
}

// Formats v in fixed (or, with `exponent`, scientific) form with exactly `digits`
// digits after the point.
std::string FormatDigits(double v, int digits, bool exponent) {
  const char* format = exponent ? "%.*e" : "%.*f";
  // The first call only measures. The buffer gets one byte more for the terminator snprintf
  // writes, and pop_back removes it again.
  const int n = std::snprintf(nullptr, 0, format, digits, v);
  if (n <= 0) return "0";
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, digits, v);
  text.pop_back();
  return text;
}

// Drops trailing zeros of the fraction (and a bare point); the exponent stays.
std::string DropTrailingZeros(std::string text) {
  size_t point = text.find('.');
  // Without this return a whole number such as "100" would lose its zeros.
  if (point == std::string::npos) return text;
  size_t expPos = text.find_first_of("eE", point);
  std::string exp = expPos == std::string::npos ? std::string() : text.substr(expPos);
  // Only the part before the exponent is trimmed: "1.500e+10" splits into "1.500" and "e+10" and
  // gives "1.5e+10".
  std::string mantissa = text.substr(0, expPos);
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  return mantissa + exp;
}

}  // namespace

HostString::HostString(std::u32string chars) : data_(std::make_shared<const std::u32string>(std::move(chars))) {}

HostString HostString::Empty() { return HostString(std::u32string()); }

// data_ can be null, so read the text through this method rather than through the pointer.
const std::u32string& HostString::Chars() const { return data_ ? *data_ : EmptyChars(); }

std::string HostString::Utf8() const { return EncodeUtf8(Chars()); }

// A null text gives an empty string and true, whatever the encoding. An unknown encoding returns
// false and leaves *s as it was.
bool HostStringSetChars(HostString* s, const char* text, int32_t length, int32_t encoding) {
  if (!s) return false;
  if (!text) {
    *s = HostString::Empty();
    return true;
  }
  // A negative length means zero-terminated; otherwise exactly `length` bytes are read, zeros
  // included.
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  std::string_view bytes(text, n);
  switch (encoding) {
    case HOST_ENC_UTF8:
      *s = HostString(DecodeUtf8(bytes));
      return true;
    case HOST_ENC_XBIT:
    case HOST_ENC_TEXT:
    case HOST_ENC_7BIT: {
      std::u32string chars(n, U'\0');
      for (size_t i = 0; i < n; ++i) {
        // Going through uint8_t keeps byte 0xE9 as 0xE9; a signed char would widen to 0xFFFFFFE9.
        char32_t c = static_cast<uint8_t>(bytes[i]);
        chars[i] = (encoding == HOST_ENC_7BIT && c > 127) ? U'?' : c;
      }
      *s = HostString(std::move(chars));
      return true;
    }
    default:
      return false;
  }
}

HostString HostStringFromCString(const char* text, int32_t encoding) {
  HostString s;
  HostStringSetChars(&s, text, -1, encoding);
  return s;
}

// Null stands for empty text, an unknown encoding or a failed allocation alike. Otherwise the
// result is a fresh KernelAlloc buffer that this function hands over to the caller.
char* HostStringToCString(const HostString& s, int32_t encoding) {
  if (s.Length() == 0) return nullptr;
  std::string bytes;
  if (encoding == HOST_ENC_UTF8) {
    bytes = s.Utf8();
  } else if (encoding == HOST_ENC_XBIT || encoding == HOST_ENC_TEXT || encoding == HOST_ENC_7BIT) {
    const char32_t limit = encoding == HOST_ENC_7BIT ? 127 : 255;
    bytes.reserve(static_cast<size_t>(s.Length()));
    // A character above the limit becomes one '?': é (0xE9) is kept at limit 255 and replaced at
    // 127.
    for (char32_t c : s.Chars()) bytes.push_back(c > limit ? '?' : static_cast<char>(c));
  } else {
    return nullptr;
  }
  auto* out = static_cast<char*>(KernelAlloc(static_cast<int64_t>(bytes.size()) + 1));
  if (!out) return nullptr;
  std::memcpy(out, bytes.data(), bytes.size());
  return out;   // zero-filled, so already terminated
}

bool HostStringFind(const HostString& s, const HostString& pattern, int32_t* pos, int32_t start) {
  const std::u32string& text = s.Chars();
  const std::u32string& pat = pattern.Chars();
  // An empty pattern is never found, and *pos is written only on success.
  if (pat.empty() || start < 0 || static_cast<size_t>(start) > text.size()) return false;
  const size_t at = text.find(pat, static_cast<size_t>(start));
  if (at == std::u32string::npos) return false;
  if (pos) *pos = static_cast<int32_t>(at);
  return true;
}

HostString HostStringSub(const HostString& s, int32_t start, int32_t count) {
  const std::u32string& text = s.Chars();
  // Clamping keeps substr from throwing on a start past the end: start 10 in a text of 4 gives an
  // empty string, start -3 begins at 0. A negative count takes the rest.
  const size_t b = static_cast<size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(text.size())));
  const size_t n = count < 0 ? std::u32string::npos : static_cast<size_t>(count);
  return HostString(text.substr(b, n));
}

void HostStringInsert(HostString* s, int32_t pos, const HostString& what) {
  if (!s) return;
  std::u32string text = s->Chars();
  const size_t at = static_cast<size_t>(std::clamp<int64_t>(pos, 0, static_cast<int64_t>(text.size())));
  text.insert(at, what.Chars());
  *s = HostString(std::move(text));
}

int32_t HostStringCompare(const HostString& a, const HostString& b) {
  const int r = a.Chars().compare(b.Chars());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Mode 1 ignores case as far as UpperOf knows it; other modes compare exact code points.
int32_t KernelStringCompare(const HostString& a, const HostString& b, int32_t mode) {
  if (mode != 1) return HostStringCompare(a, b);
  const std::u32string& x = a.Chars();
  const std::u32string& y = b.Chars();
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const char32_t cx = UpperOf(x[i]), cy = UpperOf(y[i]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  // With equal common parts the shorter text sorts first: "ab" against "ABC" gives -1.
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

HostString HostStringToUpper(const HostString& s) {
  // Keeps a null string null; the path below would turn it into an empty buffer.
  if (s.IsNull()) return s;
  std::u32string text = s.Chars();
  for (char32_t& c : text) c = UpperOf(c);
  return HostString(std::move(text));
}

int32_t HostStringToInt(const HostString& s, bool* error) {
  // The error flag starts as true and is cleared only on full success, so each early return
  // reports a failure.
  if (error) *error = true;
  std::string text;
  const char* b = nullptr;
  if (!NumberText(s, &text, &b)) return 0;
  const char* e = text.data() + text.size();
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // The whole text must be used up, so "12px" gives 0. This check may come before `ec`, because
  // from_chars also moves past the digits of a number that is too large.
  if (ptr != e) return 0;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  if (ec == std::errc::result_out_of_range) return *b == '-' ? static_cast<int32_t>(lo) : static_cast<int32_t>(hi);
  if (ec != std::errc()) return 0;
  // Saturates with the error still set: "3000000000" gives 2147483647 and error true.
  if (v < lo || v > hi) return static_cast<int32_t>(std::clamp(v, lo, hi));
  if (error) *error = false;
  return static_cast<int32_t>(v);
}

double HostStringToFloat(const HostString& s, bool* error) {
  if (error) *error = true;
  std::string text;
  const char* b = nullptr;
  if (!NumberText(s, &text, &b)) return 0.0;
  const char* e = text.data() + text.size();
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  // from_chars also accepts "inf" and "nan"; isfinite turns them into errors.
  if (ec != std::errc() || ptr != e || !std::isfinite(v)) return 0.0;
  if (error) *error = false;
  return v;
}

HostString HostStringFromMemorySize(int64_t bytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  std::string sign = bytes < 0 ? "-" : "";
  // Negates in unsigned arithmetic, because the smallest int64_t has no positive counterpart.
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  if (magnitude < 1024) return HostString(DecodeUtf8(sign + std::to_string(magnitude) + " B"));
  double v = static_cast<double>(magnitude) / 1024.0;
  size_t unit = 0;
  // Round first, so that 1023.96 KB reads as "1 MB" rather than "1024 KB".
  while (unit + 1 < std::size(units) && std::round(v * 10.0) >= 10240.0) {
    v /= 1024.0;
    ++unit;
  }
  // 1536 bytes are 1.5 and read "1.5 KB"; 2048 bytes format as "2.0" and read "2 KB".
  const std::string number = DropTrailingZeros(FormatDigits(v, 1, false));
  return HostString(DecodeUtf8(sign + number + " " + units[unit]));
}

HostString HostFormatFloat(double v, int32_t before, int32_t after, bool exponent, char32_t fill) {
  if (std::isnan(v)) return HostString(U"nan");
  if (std::isinf(v)) return HostString(v < 0 ? U"-inf" : U"inf");
  // The sign of `after` picks the style: for 1.5, 3 gives "1.500" and -3 gives "1.5". More than
  // 300 digits are cut to 300.
  const int digits = std::min(after < 0 ? -after : after, 300);
  std::string text = FormatDigits(v, digits, exponent);
  if (after < 0) text = DropTrailingZeros(text);
  // A value that rounds to zero reads "0", not "-0".
  const size_t mantissaEnd = std::min(text.find_first_of("eE"), text.size());
  // Only mantissa digits count, since an exponent may hold nonzero digits. -0.004 with two digits
  // formats as "-0.00" and becomes "0.00".
  if (text[0] == '-' && text.find_first_of("123456789") >= mantissaEnd) text.erase(0, 1);
  std::u32string out = DecodeUtf8(text);
  if (before > 0) {
    // `before` is the width of the part ahead of the point or exponent, a minus sign included:
    // 5.25 with width 3 and fill '0' gives "005.25". A longer integer part is never cut.
    const size_t point = std::min(out.find(U'.'), out.find_first_of(U"eE"));
    const size_t integerLength = point == std::u32string::npos ? out.size() : point;
    if (static_cast<size_t>(before) > integerLength)
      out.insert(0, static_cast<size_t>(before) - integerLength, fill);
  }
  return HostString(std::move(out));
}

HostString operator+(const HostString& a, const HostString& b) {
  std::u32string chars = a.Chars();
  chars += b.Chars();
  return HostString(std::move(chars));
}

// a += a works, because the sum is complete before a is assigned.
HostString& operator+=(HostString& a, const HostString& b) { return a = a + b; }
