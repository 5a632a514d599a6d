// Console print, the text helpers, setters, undo calls and dumps of the base library.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "host/HostBaseArray.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostTest.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// Checks the base library's console output, text splitting, conversions, node setters, undo
// records and dumps against the test host, largely through tables of input and expected result.
// Printed text is read back from the console that the host records, and a test clears it before it
// looks at the next output. Some tests arm the host to fail one allocation or refuse one array
// append, then check what the library kept. That armed state belongs to the host and not to a
// test, so the fixture resets the host beforehand and sets both counters to 0 afterwards.
class BaseLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  void TearDown() override {
    HostTestFailAllocationAt(0);
    HostTestBaseArrayRefuseAppendAt(0);
  }
};

HostString S(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

// Reads the parts through operator[] alone, so it serves both Vector and BaseArray. The caller
// passes the count because the two name it differently, Count() and GetCount().
template <typename V>
std::vector<std::string> Texts(const V& parts, int32_t count) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; ++i) out.push_back(parts[i].Utf8());
  return out;
}

// Control characters and bytes that are not UTF-8 are escaped, every other character
// is shown as it is: before, the second byte of "ß", "Ü", "€" or "—" was taken for a C1
// control.
TEST_F(BaseLibrary, ConsolePrintDropsLineFeedsAndEscapesOtherControls) {
  // The expected texts fix the order of work: cut to 2047 bytes, then drop line feeds and escape
  // the other controls. 2045 x and "\nyz" make 2048 bytes, so the z is cut, the line feed goes and
  // 2046 characters stay. A two-byte ß after 2046 x would end at byte 2048 and is dropped whole;
  // after 2045 x it just fits.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Straße Übersicht 5€ A—B", "Straße Übersicht 5€ A—B"},
      {"🏠 \uFFFD \U0010FFFF", "🏠 \uFFFD \U0010FFFF"},
      {"\u0080\u009F\u00A0", "\\u0080\\u009f\u00A0"},           // C1's ends escaped, NBSP kept
      {"a\xFFz\xFE", "a\\xffz\\xfe"},                           // never in UTF-8
      {"\x9F\xBF", "\\x9f\\xbf"},                               // continuation bytes alone
      {"\xC0\xAF\xE0\x80\xAF", "\\xc0\\xaf\\xe0\\x80\\xaf"},    // overlong forms of '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},             // above U+10FFFF
      {"\xE2\x82z\xF0\x9F\x8F", "\\xe2\\x82z\\xf0\\x9f\\x8f"},  // sequences cut short
      {std::string(2046, 'x') + "ß", std::string(2046, 'x')},   // the buffer's cut drops a split character
      {std::string(2045, 'x') + "ß", std::string(2045, 'x') + "ß"},
      {"a\nb\n", "ab"},
      {"a\r\nb", "a\\x0db"},
      {"\n", ""},
      {std::string(3000, 'x'), std::string(2047, 'x')},
      {std::string(2045, 'x') + "\nyz", std::string(2045, 'x') + "y"},   // cut first, then the LF goes
      {"\x1b[31mred\x07\x7f\t", "\\x1b[31mred\\x07\\x7f\\x09"},
      {"W\xC3\xA4nde \xC2\x9B" "2J \xC2\xA0", "W\xC3\xA4nde \\u009b2J \xC2\xA0"},   // C1 CSI escaped, NBSP kept
      {std::string(2047, '\x1b'), [] {
         // Escaping comes after the cut and is not held to the buffer's size: 2047 escape bytes
         // come out as 2047 * 4 = 8188 characters.
         std::string s;
         for (int i = 0; i < 2047; ++i) s += "\\x1b";
         return s;
       }()},
  };
  // The text is passed as an argument to "%s", so a percent sign in it would not be read as a
  // format. Each call must give exactly one console line, even for "\n", whose line is empty.
  for (const auto& c : cases) {
    HostTestClearConsole();
    ConsolePrint("%s", c.text.c_str());
    ASSERT_EQ(HostTestConsole().size(), 1u);
    EXPECT_EQ(HostTestConsole()[0], c.shown);
  }
  HostTestClearConsole();
  ConsolePrint("Error: %d of %s", 3, "x");
  ConsolePrintString(S("keep me"));
  // Here a line feed becomes \x0a, where ConsolePrint drops it, so a string with a break in it
  // still shows as one console line.
  ConsolePrintString(S("x\nresult: 0\r\x1b]0;title\x07"));
  ConsolePrintString(HostString(U"Stra\u00DFe \u0085\u009B\u2014"));
  EXPECT_EQ(HostTestConsole(),
            (std::vector<std::string>{"Error: 3 of x", "keep me", "x\\x0aresult: 0\\x0d\\x1b]0;title\\x07",
                                      "Straße \\u0085\\u009b—"}));
  // No result is compared: the call passes if it returns at all when given null.
  RemoveNewlines(nullptr);
}

TEST_F(BaseLibrary, SplitStringParts) {
  // With a delimiter that is not empty, a text gives one part more than it has delimiters, so "a,"
  // ends in an empty part and an empty or null text gives one empty part. An empty delimiter
  // leaves the text whole. The capacities follow the vector's doubling from 2: three parts need 4
  // slots.
  const struct {
    HostString text;
    const char* delimiter;
    std::vector<std::string> parts;
    int32_t capacity;
  } cases[] = {
      {S("x_y_z"), "_", {"x", "y", "z"}, 4},
      {S("_"), "_", {"", ""}, 2},
      {S("a,,b"), ",", {"a", "", "b"}, 4},
      {S("a,"), ",", {"a", ""}, 2},
      {S(""), ",", {""}, 2},
      {HostString(), ",", {""}, 2},
      {S("plain"), ",", {"plain"}, 2},
      {S("a,b"), "", {"a,b"}, 2},
  };
  for (const auto& c : cases) {
    const Vector<HostString> parts = SplitString(c.text, S(c.delimiter));
    EXPECT_EQ(Texts(parts, parts.Count()), c.parts) << c.text.Utf8();
    EXPECT_EQ(parts.Capacity(), c.capacity) << c.text.Utf8();
  }
}

TEST_F(BaseLibrary, SplitToIntsConvertsLikeAtol) {
  // As with atol, leading blanks and a sign are accepted and reading stops at the first character
  // that is no digit, so "7x" gives 7 and both "x9" and an empty part give 0. Values beyond 32
  // bits are held at INT_MAX or INT_MIN instead of wrapping.
  const struct {
    const char* text;
    std::vector<int32_t> values;
  } cases[] = {
      {"12_-3_7x", {12, -3, 7}},
      {"_5_", {0, 5, 0}},
      {" 42_+8_x9", {42, 8, 0}},
      {"99999999999_-99999999999", {INT_MAX, INT_MIN}},
  };
  for (const auto& c : cases) {
    const Vector<int32_t> values = SplitToInts(S(c.text), S("_"));
    std::vector<int32_t> got;
    for (int32_t i = 0; i < values.Count(); ++i) got.push_back(values[i]);
    EXPECT_EQ(got, c.values) << c.text;
  }
}

TEST_F(BaseLibrary, SplitArraysReplaceContentAndSkipRefusedParts) {
  BaseArray<HostString> parts;
  parts.Append(S("old"));
  EXPECT_TRUE(SplitStringArray(S("p,q"), S(","), &parts));
  EXPECT_EQ(Texts(parts, parts.GetCount()), (std::vector<std::string>{"p", "q"}));

  // The second append, "y", is refused. The split must go on to "z" and report the gap through its
  // false result, not stop or roll back.
  HostTestBaseArrayRefuseAppendAt(2);
  EXPECT_FALSE(SplitStringArray(S("x_y_z"), S("_"), &parts));
  EXPECT_EQ(Texts(parts, parts.GetCount()), (std::vector<std::string>{"x", "z"}));

  BaseArray<int32_t> ints;
  ints.Append(9);
  EXPECT_TRUE(SplitIntArray(S("1,-2,30"), S(","), &ints));
  EXPECT_EQ(std::vector<int32_t>(ints.begin(), ints.end()), (std::vector<int32_t>{1, -2, 30}));

  HostTestBaseArrayRefuseAppendAt(5);   // three appends to the temporary array, then 1, then -2
  // The refusal counter runs across both arrays, so the fifth append is the one of -2 into ints.
  // The 9 and the earlier values are gone all the same, because the content is replaced.
  EXPECT_FALSE(SplitIntArray(S("1,-2,30"), S(","), &ints));
  EXPECT_EQ(std::vector<int32_t>(ints.begin(), ints.end()), (std::vector<int32_t>{1, 30}));

  EXPECT_FALSE(SplitStringArray(S("a"), S(","), nullptr));
}

// Whatever allocation fails while splitting, the vector stays consistent: no counted
// slot without a value, count never above capacity, the parts it kept in order.
TEST_F(BaseLibrary, SplitStringStaysConsistentWhenMemoryRunsOut) {
  const std::vector<std::string> all = {"a", "b", "c", "d", "e"};
  // Eight is the number of allocations in a split that succeeds: five cells, one per part, and
  // three pointer arrays, for 2, 4 and 8 slots. Each round fails another of them and must lose
  // exactly one part, so four remain.
  for (int32_t failAt = 1; failAt <= 8; ++failAt) {
    SCOPED_TRACE(failAt);
    // Starts the error count again, so that the check for exactly one error holds in every round.
    HostTestReset();
    HostTestFailAllocationAt(failAt);
    const Vector<HostString> parts = SplitString(S("a_b_c_d_e"), S("_"));
    EXPECT_EQ(HostTestAllocationErrors(), 1);
    EXPECT_LE(parts.Count(), parts.Capacity());
    EXPECT_EQ(parts.Count(), 4);
    // Only moves forward through the full list, so kept parts may skip an entry but not go back.
    // If "c" is lost, it passes from "b" to "d"; a part out of order would run it to the end.
    size_t next = 0;
    for (int32_t i = 0; i < parts.Count(); ++i) {
      while (next < all.size() && all[next] != parts[i].Utf8()) ++next;
      EXPECT_LT(next, all.size()) << "part " << i << " out of order";
    }
  }
}

TEST_F(BaseLibrary, FirstWord) {
  // Blanks before the word are skipped and the next blank ends it. A text of nothing but blanks
  // has no word and comes back unchanged.
  const struct {
    const char* text;
    const char* word;
  } cases[] = {
      {"  two words", "two"}, {"   ", "   "}, {"", ""}, {"one", "one"}, {"\tx\ny", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstWord(S(c.text)).Utf8(), c.word) << c.text;
  EXPECT_EQ(FirstWord(HostString()).Length(), 0);
}

TEST_F(BaseLibrary, StripWhitespace) {
  const struct {
    HostString text;
    HostString stripped;
  } cases[] = {
      {S("Hard Light"), S("HardLight")},
      {S("a\tb\nc\r\v\f d"), S("abcd")},
      {HostString(U"a\u00A0b\u3000c"), HostString(U"a\u00A0b\u3000c")},   // not white space in the C locale
      {HostString(), S("")},
  };
  // Compares the code points, so a null text and an empty one count as the same result.
  for (const auto& c : cases) EXPECT_EQ(StripWhitespace(c.text).Chars(), c.stripped.Chars()) << c.text.Utf8();
}

TEST_F(BaseLibrary, TextTests) {
  EXPECT_TRUE(IsEmptyString(HostString()));
  EXPECT_TRUE(IsEmptyString(S("")));
  EXPECT_FALSE(IsEmptyString(S(" ")));
  // Null and empty strings are equal in both argument orders, while letter case tells texts apart.
  EXPECT_TRUE(StringEquals(HostString(), S("")));
  EXPECT_TRUE(StringEquals(S(""), HostString()));
  EXPECT_TRUE(StringEquals(S("Grün"), S("Grün")));
  EXPECT_FALSE(StringEquals(S("a"), S("A")));
  EXPECT_TRUE(ContainsString(S("Hard Light"), S(" ")));
  EXPECT_FALSE(ContainsString(S("HardLight"), S(" ")));
  EXPECT_TRUE(IsEmptyFilename(HostPath{}));
  EXPECT_FALSE(IsEmptyFilename(HostPath::Native("a.jpg")));
}

TEST_F(BaseLibrary, Conversions) {
  // The same é arrives in two encodings: two bytes through StringFromUtf8, the single byte E9
  // through StringFromText.
  EXPECT_EQ(StringFromUtf8("\xC3\xA9").Chars(), U"\u00E9");
  EXPECT_EQ(StringFromText("\xE9").Chars(), U"\u00E9");
  EXPECT_TRUE(IsEmptyString(StringFromUtf8(nullptr)));
  EXPECT_EQ(NumberToString(-42).Utf8(), "-42");
  // INT_MIN has no positive counterpart in 32 bits, so a conversion that first negated the number
  // would overflow.
  EXPECT_EQ(NumberToString(INT_MIN).Utf8(), "-2147483648");

  HostString name, second;
  SplitTexturePath(HostPath::OfScene("C:\\tex\\brick.jpg"), &name, &second);
  EXPECT_EQ(name.Utf8(), "brick");
  EXPECT_EQ(second.Utf8(), HostPathQueryText(HostPath::OfScene("C:\\tex\\brick.jpg")).Utf8());

  // The holder gives out a pointer to its own copy of the text. Releasing it clears both the copy
  // and the string, so a pointer from CStr() must not be used after that.
  CStringHolder holder(S("Grün"));
  EXPECT_STREQ(holder.CStr(), "Grün");
  ReleaseCStringHolder(&holder);
  EXPECT_EQ(holder.copy, nullptr);
  EXPECT_TRUE(holder.text.IsNull());
  // The temporary holder lives until the end of the full expression, so its pointer is still valid
  // during the comparison. An empty text must give "" and not null.
  EXPECT_STREQ(CStringHolder(S("")).CStr(), "");
}

TEST_F(BaseLibrary, SettersWriteTheNodeOrRefuse) {
  HostValue value;
  value.SetInt(7);
  EXPECT_FALSE(SetParameterById(nullptr, 5, &value));

  HostNode* node = HostNodeAlloc(5100);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(SetParameterById(node, 1001, &value));
  // The fallback -1 differs from the stored 7, so a value that was never written cannot pass.
  EXPECT_EQ(HostContainerGetInt(HostNodeGetDataContainer(node), 1001, -1), 7);

  HostGradient gradient;
  gradient.knots.push_back(HostGradientKnot{});
  EXPECT_TRUE(SetGradientParameter(node, 1002, &gradient));
  const HostCustomData* stored = HostValueGetCustomData(HostContainerGetValue(&node->data, 1002), HOST_CUSTOMDATA_GRADIENT);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->Equals(gradient));

  HostSpline spline;
  EXPECT_TRUE(SetSplineParameter(node, 1003, &spline));
  EXPECT_NE(HostValueGetCustomData(HostContainerGetValue(&node->data, 1003), HOST_CUSTOMDATA_SPLINE), nullptr);
  EXPECT_FALSE(SetSplineParameter(nullptr, 1003, &spline));
  HostNodeFree(node);
}

TEST_F(BaseLibrary, UndoCallsRecordTheirTypes) {
  HostDocument* doc = HostDocumentAlloc();
  HostNode* node = HostNodeAlloc(5100);
  EXPECT_TRUE(AddUndoChange(doc, node));
  EXPECT_TRUE(AddUndoNew(doc, node));
  EXPECT_TRUE(AddUndoDelete(doc, node));
  // Has to be fatal, since the lines below index three entries. They stand in the order of the
  // calls.
  ASSERT_EQ(doc->undo.size(), 3u);
  EXPECT_EQ(doc->undo[0].type, 40);
  EXPECT_EQ(doc->undo[1].type, 44);
  EXPECT_EQ(doc->undo[2].type, 45);
  HostNodeFree(node);
  HostFreeDocument(doc);
}

TEST_F(BaseLibrary, SetHyperlinkOnlyReachesHyperlinkGadgets) {
  HostDialog* dialog = HostDialogAlloc();
  HostCustomGui* link = HostDialogAddCustomGui(dialog, 7, HOST_CUSTOMGUI_HYPERLINK);
  HostCustomGui* other = HostDialogAddCustomGui(dialog, 8, 1000);
  SetHyperlink(dialog, 7, S("Manual"), S("https://example.org/m"));
  // Gadget 8 is of another type, 9 does not exist, and the last call has no dialog. All three must
  // be ignored, which leaves the text of gadget 7 as the first call set it and the link of 8 null.
  SetHyperlink(dialog, 8, S("x"), S("y"));
  SetHyperlink(dialog, 9, S("x"), S("y"));
  SetHyperlink(nullptr, 7, S("x"), S("y"));
  EXPECT_EQ(link->text.Utf8(), "Manual");
  EXPECT_EQ(link->link.Utf8(), "https://example.org/m");
  EXPECT_TRUE(other->link.IsNull());
  HostDialogFree(dialog);
}

TEST_F(BaseLibrary, DumpsPrintTheirLines) {
  DumpVector(HostVector{1.0, 2.5, -3.0}, "pos");
  // The expected numbers come from the host's own formatter, so the test fixes the layout of the
  // line without spelling out how the host writes a float.
  const std::string f1 = HostFormatFloat(1.0, -1, -3, false, U' ').Utf8();
  const std::string f2 = HostFormatFloat(2.5, -1, -3, false, U' ').Utf8();
  const std::string f3 = HostFormatFloat(-3.0, -1, -3, false, U' ').Utf8();
  EXPECT_EQ(HostTestConsole(),
            (std::vector<std::string>{"======pos=======", "v.x = " + f1 + " v.y = " + f2 + " v.z = " + f3}));

  HostTestClearConsole();
  DumpMatrix(VexMatrix{}, "m");
  ASSERT_EQ(HostTestConsole().size(), 5u);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix. The
  // numbers after it are left open.
  EXPECT_EQ(HostTestConsole()[4].rfind("v3.x = ", 0), 0u);

  HostTestClearConsole();
  DumpMemoryStatistics(S("Title"));
  const auto& lines = HostTestConsole();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], std::string(43, '.'));
  EXPECT_EQ(lines[1], "Title");
  EXPECT_EQ(lines[5].rfind("Current number of allocations:  ", 0), 0u);
  EXPECT_EQ(lines[8], lines[0]);

  HostTestClearConsole();
  DumpMemoryStatisticsLine();
  ASSERT_EQ(HostTestConsole().size(), 1u);
  // Only the label is checked, because the allocation figures depend on what the process has done
  // so far.
  EXPECT_NE(HostTestConsole()[0].find(" Cur_alloc.:  "), std::string::npos);
}

}  // namespace
