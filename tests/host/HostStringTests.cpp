/*
 * Checks the host's string type and the functions around it: decoding bytes into code points,
 * encoding them back, searching, cutting, comparing, upper-casing, and converting between text and
 * numbers. Many of the tests walk a table of cases, building input from UTF-8 with U and reading
 * the result through Chars. The tests that keep a buffer from HostStringToCString call
 * HostTestReset first and hand the buffer back with KernelFree.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "host/HostCore.h"
#include "host/HostString.h"
#include "host/HostTest.h"

namespace {

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

struct DecodeCase {
  const char* bytes;
  int32_t encoding;
  std::u32string chars;
};

TEST(HostString, DecodesEachEncodingWithReplacement) {
  // A sequence cut short gives one U+FFFD for its valid start (E2 82 gives one), while the
  // overlong C0 AF gives two and the encoded surrogate ED A0 80 gives three, one per byte. The
  // 7-bit decoder puts '?' instead. "a\xFF" "b" must stay split, since a hex escape swallows every
  // hex digit after it and b is one.
  const DecodeCase cases[] = {
      {"abc", HOST_ENC_UTF8, U"abc"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", HOST_ENC_UTF8, U"ä€😀"},
      {"a\xFF" "b", HOST_ENC_UTF8, U"a\uFFFDb"},             // stray byte
      {"a\xC3", HOST_ENC_UTF8, U"a\uFFFD"},                  // truncated at the end
      {"\xE2\x82" "x", HOST_ENC_UTF8, U"\uFFFDx"},           // truncated before ASCII
      {"\xC0\xAF", HOST_ENC_UTF8, U"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", HOST_ENC_UTF8, U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE4\xF6\xFC", HOST_ENC_XBIT, U"äöü"},
      {"\xE4\xF6\xFC", HOST_ENC_TEXT, U"äöü"},
      {"a\xE4", HOST_ENC_7BIT, U"a?"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(HostStringFromCString(c.bytes, c.encoding).Chars(), c.chars);
  }
}

TEST(HostString, SetCharsTakesLengthOrStopsAtNul) {
  HostString s;
  ASSERT_TRUE(HostStringSetChars(&s, "abcdef", 3, HOST_ENC_UTF8));
  EXPECT_EQ(s.Chars(), U"abc");
  // With an explicit length the NUL at index 2 is a character like the others, so the length is 5
  // and not 2.
  ASSERT_TRUE(HostStringSetChars(&s, "ab\0cd", 5, HOST_ENC_XBIT));
  EXPECT_EQ(s.Length(), 5);
  EXPECT_FALSE(HostStringSetChars(&s, "x", 1, 99));
}

struct EncodeCase {
  std::u32string chars;
  int32_t encoding;
  const char* bytes;
};

TEST(HostString, ToCStringEncodesAndReplaces) {
  HostTestReset();
  // The euro sign has no byte in the XBIT and TEXT encodings and becomes a single '?', whatever
  // its length in UTF-8; ä fits there as E4 but not in 7 bits.
  const EncodeCase cases[] = {
      {U"ä€😀", HOST_ENC_UTF8, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {U"ä€", HOST_ENC_XBIT, "\xE4?"},
      {U"ä€", HOST_ENC_TEXT, "\xE4?"},
      {U"aä", HOST_ENC_7BIT, "a?"},
  };
  for (const EncodeCase& c : cases) {
    char* out = HostStringToCString(HostString(c.chars), c.encoding);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.bytes);
    KernelFree(out);
  }
  // Neither a null nor an empty string yields a buffer: the result is nullptr, not "", so a caller
  // must test it before reading.
  EXPECT_EQ(HostStringToCString(HostString(), HOST_ENC_UTF8), nullptr);
  EXPECT_EQ(HostStringToCString(HostString::Empty(), HOST_ENC_UTF8), nullptr);
}

TEST(HostString, Utf8RoundTripsEveryPlane) {
  // Edges of the UTF-8 lengths: 0x7F is the last one-byte value, 0x80 to 0x7FF take two bytes,
  // 0x800 starts three, 0x10000 starts four and 0x10FFFF is the last code point. A genuine U+FFFD
  // must survive as well.
  const std::u32string chars = {U'A', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x10FFFF};
  HostTestReset();
  char* bytes = HostStringToCString(HostString(chars), HOST_ENC_UTF8);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(U(bytes).Chars(), chars);
  KernelFree(bytes);
}

TEST(HostString, CopiesShareOneBuffer) {
  HostString a = U("shared");
  {
    // Copying adds a user to the same buffer instead of duplicating it; leaving the scope drops
    // the count back to 1.
    HostString b = a;
    EXPECT_EQ(a.UseCount(), 2);
  }
  EXPECT_EQ(a.UseCount(), 1);
  EXPECT_TRUE(HostString().IsNull());
  EXPECT_EQ(HostString().Length(), 0);
}

TEST(HostString, FindSubInsert) {
  const HostString s = U("a,b,,c");
  int32_t pos = -1;
  EXPECT_TRUE(HostStringFind(s, U(","), &pos, 0));
  EXPECT_EQ(pos, 1);
  // The start index is included in the search: from 2 the text is "b,,c", so the next comma is at
  // 3.
  EXPECT_TRUE(HostStringFind(s, U(","), &pos, 2));
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(HostStringFind(s, U("x"), &pos, 0));
  // A start beyond the end or below zero fails; it is not clamped into the text.
  EXPECT_FALSE(HostStringFind(s, U(","), &pos, 99));
  EXPECT_FALSE(HostStringFind(s, U(","), &pos, -1));
  EXPECT_FALSE(HostStringFind(HostString(), U(","), &pos, 0));

  EXPECT_EQ(HostStringSub(s, 2, 3).Chars(), U"b,,");
  // A count of -1 means up to the end, and a count that is too large is cut there. A start past
  // the end gives an empty text.
  EXPECT_EQ(HostStringSub(s, 4, -1).Chars(), U",c");
  EXPECT_EQ(HostStringSub(s, 5, 100).Chars(), U"c");
  EXPECT_EQ(HostStringSub(s, 100, 1).Chars(), U"");

  HostString t = U("äc");
  // Positions count characters, not bytes: ä takes two bytes in UTF-8, yet b goes in at 1. A
  // position past the end appends, and a null target simply becomes the inserted text.
  HostStringInsert(&t, 1, U("b"));
  EXPECT_EQ(t.Chars(), U"äbc");
  HostStringInsert(&t, 99, U("d"));
  EXPECT_EQ(t.Chars(), U"äbcd");
  HostString missing;
  HostStringInsert(&missing, 0, U("x"));
  EXPECT_EQ(missing.Chars(), U"x");
}

struct CompareCase {
  const char* a;
  const char* b;
  int32_t mode;
  int32_t sign;
};

TEST(HostString, CompareModes) {
  // Mode 1 ignores case and mode 2 does not. In mode 2 the code points decide: a (0x61) is above A
  // (0x41), which gives 1, and Ä (0xC4) is below ä (0xE4), which gives -1. A text that is a prefix
  // of the other sorts first.
  const CompareCase cases[] = {
      {"abc", "abc", 2, 0},   {"abc", "ABC", 2, 1},   {"abc", "ABC", 1, 0},  {"Ärger", "ärger", 1, 0},
      {"Ärger", "ärger", 2, -1}, {"ab", "abc", 2, -1}, {"abd", "abc", 1, 1}, {"", "", 2, 0},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const int32_t r = KernelStringCompare(U(c.a), U(c.b), c.mode);
    // Reduces the result to -1, 0 or 1, so the table fixes the sign and not the size of the
    // difference.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  EXPECT_EQ(KernelStringCompare(HostString(), HostString::Empty(), 2), 0);
  EXPECT_EQ(HostStringCompare(U("b"), U("a")), 1);
}

TEST(HostString, ToUpperTakesLatinLetters) {
  // ÷ (0xF7) lies among the lower-case Latin-1 letters but is none, so a plain shift by 0x20 would
  // wrongly make it ×. ß stays, as its usual capital form is two letters, and the capital of ÿ is
  // U+0178, outside Latin-1.
  EXPECT_EQ(HostStringToUpper(U("abz äöü é ß ÿ ÷ 1")).Chars(), U"ABZ ÄÖÜ É ß Ÿ ÷ 1");
  EXPECT_EQ(HostStringToUpper(U("łő")).Chars(), U"ŁŐ");
  EXPECT_TRUE(HostStringToUpper(HostString()).IsNull());
}

template <typename T>
struct NumberCase {
  const char* text;
  T value;
  bool error;
};

template <typename T, size_t N>
void ExpectNumbers(const NumberCase<T> (&cases)[N], T (*convert)(const HostString&, bool*)) {
  for (const NumberCase<T>& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected flag, so a converter that forgets to write it fails
    // on success cases and error cases alike.
    bool error = !c.error;
    EXPECT_EQ(convert(U(c.text), &error), c.value);
    EXPECT_EQ(error, c.error);
  }
}

TEST(HostString, ToIntParsesWholeTrimmedText) {
  // Overflow reports an error but still returns the nearest limit: 2147483648 gives INT32_MAX.
  // Text that is no whole number gives 0, including digits outside ASCII.
  const NumberCase<int32_t> cases[] = {
      {"42", 42, false},
      {"  -17\t", -17, false},
      {"+5", 5, false},
      {"2147483647", INT32_MAX, false},
      {"-2147483648", INT32_MIN, false},
      {"2147483648", INT32_MAX, true},
      {"-99999999999999999999999", INT32_MIN, true},
      {"12x", 0, true},
      {"1.5", 0, true},
      {"", 0, true},
      {"   ", 0, true},
      {"+-1", 0, true},
      {"-", 0, true},
      {"٣", 0, true},
  };
  ExpectNumbers(cases, HostStringToInt);
  EXPECT_EQ(HostStringToInt(U("7"), nullptr), 7);
}

TEST(HostString, ToFloatParsesWholeTrimmedText) {
  // Unlike the integer conversion, a value out of range gives 0.0 and not a limit. The words inf
  // and nan are refused, although C's strtod would take them.
  const NumberCase<double> cases[] = {
      {"1.5", 1.5, false}, {" -2e3 ", -2000.0, false}, {".25", 0.25, false}, {"+3", 3.0, false},
      {"1e999", 0.0, true}, {"inf", 0.0, true},        {"nan", 0.0, true},  {"1,5", 0.0, true},
      {"", 0.0, true},     {"1.5.", 0.0, true},         {"+", 0.0, true},
  };
  ExpectNumbers(cases, HostStringToFloat);
}

struct FormatCase {
  double v;
  int32_t before, after;
  bool exponent;
  std::u32string text;
};

TEST(HostString, FormatFloat) {
  // A negative "after" is the most decimals to show, with trailing zeros dropped; a positive one
  // is exact, so 2.0 gives "2" with -3 and "2.00" with 2. "before" is the least width ahead of the
  // point, sign included: -3.5 with 5 gets three spaces before "-3". A wider number is not cut,
  // and -0.0004 rounds to zero and loses its sign.
  const FormatCase cases[] = {
      {1.5, -1, -3, false, U"1.5"},       {2.0, -1, -3, false, U"2"},        {0.1234, -1, -3, false, U"0.123"},
      {-0.0004, -1, -3, false, U"0"},     {1e6, -1, -3, false, U"1000000"},  {2.0, -1, 2, false, U"2.00"},
      {3.14159, 4, 2, false, U"   3.14"}, {-3.5, 5, -2, false, U"   -3.5"},  {12345.0, 2, 0, false, U"12345"},
      {1500.0, -1, -3, true, U"1.5e+03"}, {NAN, -1, -3, false, U"nan"},      {-INFINITY, -1, -3, false, U"-inf"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(HostFormatFloat(c.v, c.before, c.after, c.exponent, U' ').Chars(), c.text);
  }
  EXPECT_EQ(HostFormatFloat(7, 3, 0, false, U'0').Chars(), U"007");
  // The widest texts are not cut.
  EXPECT_EQ(HostFormatFloat(-1.7e308, -1, 300, false, U' ').Length(), 1 + 309 + 1 + 300);
}

TEST(HostString, MemorySize) {
  // Units step by 1024 and show at most one decimal: 1536 / 1024 = 1.5 KB. One byte below a
  // megabyte would round to 1024 KB, so it moves up to 1 MB. INT64_MIN is -8 * 2^60, and its
  // magnitude does not fit in int64_t.
  const std::pair<int64_t, std::u32string> cases[] = {
      {0, U"0 B"},
      {512, U"512 B"},
      {1024, U"1 KB"},
      {1536, U"1.5 KB"},
      {12897485, U"12.3 MB"},
      {1024 * 1024 - 1, U"1 MB"},
      {int64_t{3} << 30, U"3 GB"},
      {-2048, U"-2 KB"},
      {INT64_MIN, U"-8 EB"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(HostStringFromMemorySize(bytes).Chars(), text);
  }
}

}  // namespace
