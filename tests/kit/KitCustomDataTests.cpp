// Custom data and its copies, values, and texts.
#include <cmath>
#include <string>

#include "KitFixtures.h"

namespace {

using kittest::Text;

class KitData : public kittest::KitTest {};

// Leaves the interpolation at its default, which the first test reads back as 2. Green and blue
// are fixed, so a knot is recognised by its red value and position.
GradientKnot Knot(double position, double r) {
  GradientKnot k;
  k.colour = KitVector{r, 0.5, 0.25};
  k.position = position;
  return k;
}

TEST_F(KitData, StoringCustomDataCopiesItAndCopiesOfTheValueShareThatCopy) {
  GradientData* g = GradientAlloc();
  ASSERT_NE(g, nullptr);
  // The return value is the index of the new knot: 0, then 1, although the second knot has the
  // smaller position.
  EXPECT_EQ(GradientInsertKnot(g, Knot(0.8, 1.0)), 0);
  EXPECT_EQ(GradientInsertKnot(g, Knot(0.2, 0.0)), 1);   // knots keep insertion order
  GradientSetData(g, 1000, VariantFromInt32(3));
  // The alpha gradient is created on request and belongs to g. It is filled through this pointer
  // but not freed separately.
  GradientData* alpha = GradientGetAlpha(g);
  ASSERT_NE(alpha, nullptr);
  GradientInsertKnot(alpha, Knot(0.5, 0.5));

  Variant v;
  // The copy is taken at this moment, so what is stored has two knots, parameter 1000 and an alpha
  // gradient with one knot. The later insert into g must not reach it.
  ASSERT_TRUE(VariantSetCustomData(v, CUSTOMDATA_GRADIENT, g));
  EXPECT_EQ(VariantGetType(v), CUSTOMDATA_GRADIENT);
  // The caller's gradient changes and is freed; the stored one is as it was.
  GradientInsertKnot(g, Knot(1.0, 1.0));
  GradientFree(g);
  // The free functions take the pointer by reference and clear it, which is why g can be tested
  // here.
  EXPECT_EQ(g, nullptr);
  const GradientData* stored = VariantGetGradient(v);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(GradientKnotCount(stored), 2);
  EXPECT_EQ(GradientGetKnot(stored, 0)->position, 0.8);
  // Index 1 is the knot inserted second, Knot(0.2, 0.0), hence the red of 0.0.
  EXPECT_EQ(GradientGetKnot(stored, 1)->colour, (KitVector{0.0, 0.5, 0.25}));
  EXPECT_EQ(GradientGetKnot(stored, 1)->interpolation, 2);
  EXPECT_EQ(VariantGetInt32(*GradientGetData(stored, 1000)), 3);
  ASSERT_NE(GradientFindAlpha(stored), nullptr);
  EXPECT_EQ(GradientKnotCount(GradientFindAlpha(stored)), 1);

  Variant copy = v;
  EXPECT_EQ(VariantGetGradient(copy), stored);   // shared, read-only
  EXPECT_TRUE(VariantEquals(copy, v));
  // Releases one of the two holders. The shared gradient lives on as long as the copy refers to
  // it.
  VariantFree(v);
  EXPECT_EQ(VariantGetType(v), VARIANT_NIL);
  EXPECT_EQ(GradientKnotCount(VariantGetGradient(copy)), 2);

  // Wrong type ids and null data store nothing.
  SplineCurveData* s = SplineAlloc();
  // The type id and the type of the pointer must agree. A refused call also keeps what the variant
  // held before, so copy is still a gradient afterwards.
  EXPECT_FALSE(VariantSetCustomData(copy, CUSTOMDATA_GRADIENT, s));
  EXPECT_FALSE(VariantSetCustomData(copy, CUSTOMDATA_SPLINE, static_cast<const SplineCurveData*>(nullptr)));
  EXPECT_EQ(VariantGetType(copy), CUSTOMDATA_GRADIENT);
  SplineFree(s);
}

TEST_F(KitData, AnAlphaGradientHasNoAlphaOfItsOwn) {
  GradientData* g = GradientAlloc();
  GradientData* alpha = GradientGetAlpha(g);
  EXPECT_EQ(GradientGetAlpha(g), alpha);   // made once
  // The nesting stops after one level: asking an alpha gradient for its own alpha gives null
  // instead of creating another.
  EXPECT_EQ(GradientGetAlpha(alpha), nullptr);
  EXPECT_EQ(GradientFindAlpha(alpha), nullptr);
  GradientFree(g);
}

TEST_F(KitData, SplineMakeLinearLaysKnotsEvenlyOnTheDiagonal) {
  struct Case {
    int32_t n;
    bool ok;
    std::vector<double> xs;
  };
  // With n knots, knot i sits at i / (n - 1): for n = 5 knot 1 is at 0.25. A single knot would
  // divide by zero under that rule and is placed at 0. Zero and negative counts fail and leave the
  // spline without knots. The positions are exact in binary, so they can be compared with ==.
  const Case cases[] = {{1, true, {0.0}}, {2, true, {0.0, 1.0}}, {5, true, {0.0, 0.25, 0.5, 0.75, 1.0}}, {0, false, {}},
                        {-3, false, {}}};
  for (const Case& c : cases) {
    SplineCurveData* s = SplineAlloc();
    EXPECT_EQ(SplineMakeLinear(s, c.n), c.ok) << c.n;
    ASSERT_EQ(SplineKnotCount(s), static_cast<int32_t>(c.xs.size())) << c.n;
    for (int32_t i = 0; i < SplineKnotCount(s); ++i) {
      // The cast picks the const form of SplineGetKnot for a pointer that is not const.
      const SplineKnot* k = SplineGetKnot(static_cast<const SplineCurveData*>(s), i);
      EXPECT_EQ(k->position, (KitVector{c.xs[i], c.xs[i], 0.0})) << c.n << " knot " << i;
      EXPECT_EQ(k->tangentLeft, KitVector{});
      EXPECT_EQ(k->flags, 0);
      EXPECT_EQ(k->interpolation, 0);
    }
    // One past the last index and -1 both give null, so a caller can probe an index without
    // checking the count.
    EXPECT_EQ(SplineGetKnot(s, SplineKnotCount(s)), nullptr);
    EXPECT_EQ(SplineGetKnot(s, -1), nullptr);
    SplineFree(s);
  }
}

TEST_F(KitData, UnitScaleStartsAtOneCentimetreAndTravelsInAVariant) {
  UnitScale* u = UnitScaleAlloc();
  double scale = 0;
  int32_t unit = 0;
  ASSERT_TRUE(UnitScaleGet(u, &scale, &unit));
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(unit, 3);
  UnitScaleSet(u, 2.54, 10);
  Variant v;
  ASSERT_TRUE(VariantSetCustomData(v, CUSTOMDATA_UNITSCALE, u));
  // Freed before the variant is read, so the values below can only come from the variant's own
  // copy.
  UnitScaleFree(u);
  EXPECT_EQ(u, nullptr);
  ASSERT_TRUE(UnitScaleGet(VariantGetUnitScale(v), &scale, &unit));
  EXPECT_EQ(scale, 2.54);
  EXPECT_EQ(unit, 10);
  // Asking for another kind of custom data gives null, not the unit scale under a wrong type.
  EXPECT_EQ(VariantGetGradient(v), nullptr);
}

TEST_F(KitData, LayerListsKeepLayersInOrderWithTheirKindsOwnData) {
  BlendData* list = BlendDataAlloc();
  // This shader belongs to no document or layer. The link made below refers to it without owning
  // it, so the test frees it itself at the end.
  BaseShader* colour = ShaderAlloc(5832);
  BlendLayer* shaderLayer = BlendLayerAppend(list, BLENDLAYER_SHADER, 2, true);
  BlendLayer* colorize = BlendLayerAppend(list, BLENDLAYER_COLORIZE, 3, true);
  BlendLayer* folder = BlendLayerAppend(list, BLENDLAYER_FOLDER, 4, false);
  // Layer types 0 and 11 are refused with null, and the list does not grow: the count below is
  // still 3.
  EXPECT_EQ(BlendLayerAppend(list, 0, 5, true), nullptr);
  EXPECT_EQ(BlendLayerAppend(list, 11, 5, true), nullptr);
  ASSERT_EQ(BlendDataLayerCount(list), 3);
  EXPECT_EQ(BlendLayerGetId(BlendDataGetLayer(list, 1)), 3);
  EXPECT_FALSE(BlendLayerGetEnabled(folder));

  // Only a shader layer has a link, only a colorize layer a gradient, only a folder children.
  EXPECT_EQ(BlendLayerGetLink(colorize), nullptr);
  EXPECT_TRUE(LinkSetTarget(BlendLayerGetLink(shaderLayer), colour));
  // A link can be checked without a document through the serial number of its target. The cast
  // selects the const form of BlendLayerGetLink.
  EXPECT_EQ(LinkGetTargetSerial(BlendLayerGetLink(static_cast<const BlendLayer*>(shaderLayer))), NodeGetSerial(colour));
  GradientData* g = GradientAlloc();
  Variant gv;
  VariantSetCustomData(gv, CUSTOMDATA_GRADIENT, g);
  // The variant already holds its own copy, so the original can go before gv is used.
  GradientFree(g);
  // Two separate refusals: a proper gradient on the wrong kind of layer, then a value that is no
  // gradient on the right kind.
  EXPECT_FALSE(BlendLayerSetGradient(shaderLayer, gv));
  EXPECT_FALSE(BlendLayerSetGradient(colorize, VariantFromInt32(1)));
  EXPECT_TRUE(BlendLayerSetGradient(colorize, gv));
  EXPECT_NE(VariantGetGradient(*BlendLayerGetGradient(colorize)), nullptr);
  EXPECT_TRUE(BlendLayerSetParam(shaderLayer, 2000, VariantFromInt32(20)));
  EXPECT_EQ(VariantGetInt32(*BlendLayerGetParam(shaderLayer, 2000)), 20);

  BlendData* children = BlendDataAlloc();
  BlendLayerAppend(children, BLENDLAYER_HSL, 2, true);
  // Ownership moves on success alone. After a refusal children still points to the list and the
  // caller must keep or free it; after the accepted call below it is null and the folder owns the
  // list.
  EXPECT_FALSE(BlendFolderSetChildren(colorize, children));
  EXPECT_NE(children, nullptr);
  // The call takes its pointer by reference and clears it when it succeeds, so a second variable
  // is passed to leave list itself untouched.
  BlendData* self = list;
  EXPECT_FALSE(BlendFolderSetChildren(folder, self));   // a list cannot own its owner
  EXPECT_TRUE(BlendFolderSetChildren(folder, children));
  EXPECT_EQ(children, nullptr);
  EXPECT_EQ(BlendDataLayerCount(BlendFolderGetChildren(folder)), 1);

  // The stored list is a deep copy that compares equal.
  Variant lv;
  ASSERT_TRUE(VariantSetCustomData(lv, CUSTOMDATA_BLEND, list));
  // Set on the live list after the copy was taken: the stored shader layer keeps its single
  // parameter, 2000, while the live one now has two.
  BlendLayerSetParam(shaderLayer, 2001, VariantFromFloat(0.5));
  const BlendData* stored = VariantGetBlendData(lv);
  EXPECT_EQ(BlendLayerParamCount(BlendDataGetLayer(stored, 0)), 1);
  EXPECT_EQ(BlendDataLayerCount(BlendFolderGetChildren(BlendDataGetLayer(stored, 2))), 1);
  // Stores the list again as it is now and compares contents. The two values differ by parameter
  // 2001, so equality looks into the layers and does not stop at the type or the layer count.
  EXPECT_FALSE(VariantEquals(lv, [&] {
    Variant now;
    VariantSetCustomData(now, CUSTOMDATA_BLEND, list);
    return now;
  }()));

  // Empties the list but keeps the object usable, so it still has to be freed afterwards.
  BlendDataInit(list);
  EXPECT_EQ(BlendDataLayerCount(list), 0);
  BlendDataFree(list);
  ShaderFree(colour);
}

TEST_F(KitData, VariantGettersConvertNothing) {
  const Variant values[] = {VariantFromInt32(7), VariantFromFloat(7.5), VariantFromVector(KitVector{1, 2, 3}),
                            VariantFromString(Text("seven")), VariantFromFilename(FilePath("/t/seven.png")),
                            VariantFromBool(true)};
  // Matches values index by index. The loop relies on this order to know which getter may return
  // something.
  const int32_t types[] = {VARIANT_INT32, VARIANT_FLOAT, VARIANT_VECTOR, VARIANT_STRING, VARIANT_FILENAME, VARIANT_BOOL};
  for (size_t i = 0; i < std::size(values); ++i) {
    const Variant& v = values[i];
    EXPECT_EQ(VariantGetType(v), types[i]);
    // A getter for another type returns the zero of its own type: the float 7.5 read as an integer
    // gives 0, not 7, and the integer 7 read as a bool gives false.
    EXPECT_EQ(VariantGetInt32(v), types[i] == VARIANT_INT32 ? 7 : 0) << i;
    EXPECT_EQ(VariantGetFloat(v), types[i] == VARIANT_FLOAT ? 7.5 : 0.0) << i;
    EXPECT_EQ(VariantGetBool(v), types[i] == VARIANT_BOOL) << i;
    EXPECT_EQ(KitStringHasContent(VariantGetString(v)), types[i] == VARIANT_STRING) << i;
    EXPECT_EQ(VariantGetFilename(v).Empty(), types[i] != VARIANT_FILENAME) << i;
    // Each value equals itself and none of the other five, so values of different types are not
    // converted for a comparison either.
    for (size_t j = 0; j < std::size(values); ++j) EXPECT_EQ(VariantEquals(v, values[j]), i == j);
  }
  Variant nil;
  VariantInit(nil);
  EXPECT_EQ(VariantGetType(nil), VARIANT_NIL);
  // The same rule for vectors: an integer read as a vector gives the zero vector.
  EXPECT_EQ(VariantGetVector(values[0]), KitVector{});
}

TEST_F(KitData, TextsConvertByEncoding) {
  struct Case {
    const char* bytes;
    int32_t encoding;
    std::u32string chars;
  };
  // The same bytes Gr FC n are valid in the single-byte TEXT encoding, malformed in UTF-8 and out
  // of range in 7 bits, so the encoding argument alone decides the result. A null pointer gives an
  // empty string.
  const Case cases[] = {
      {"Gr\xC3\xBC" "n", KIT_ENC_UTF8, U"Gr\u00FCn"},
      {"Gr\xFC" "n", KIT_ENC_TEXT, U"Gr\u00FCn"},
      {"Gr\xFC" "n", KIT_ENC_UTF8, U"Gr\uFFFDn"},    // a lone Latin-1 byte is malformed UTF-8
      {"\xC0\xAF", KIT_ENC_UTF8, U"\uFFFD\uFFFD"},  // overlong: refused at its lead byte, then a stray byte
      {"\xE2\x82", KIT_ENC_UTF8, U"\uFFFD"},        // cut short
      {"Gr\xFC" "n", KIT_ENC_7BIT, U"Gr?n"},
      {nullptr, KIT_ENC_UTF8, U""},
  };
  for (const Case& c : cases) EXPECT_EQ(KitStringFromCString(c.bytes, c.encoding).Chars(), c.chars);

  const KitString s(U"gr\u00FCn \u20AC \u00DF");
  // ü is the one character outside ASCII that changes: the euro sign has no case, and ß keeps its
  // place instead of growing to two letters.
  EXPECT_EQ(KitStringToUpper(s).Chars(), U"GR\u00DCN \u20AC \u00DF");
  // XBIT has FC for ü and DF for ß but no byte for the euro sign, which becomes '?'. UTF-8 keeps
  // all three.
  EXPECT_EQ(KitStringToCString(s, KIT_ENC_XBIT), "gr\xFCn ? \xDF");
  EXPECT_EQ(KitStringToCString(s, KIT_ENC_UTF8), "gr\xC3\xBCn \xE2\x82\xAC \xC3\x9F");
  EXPECT_EQ(KitStringFromInt(-120).Utf8(), "-120");
  EXPECT_EQ(KitStringConcat(Text("12"), Text("_grass")).Utf8(), "12_grass");
  // The comparison respects case: A (0x41) sorts before a (0x61).
  EXPECT_LT(KitStringCompare(Text("A"), Text("a")), 0);
  EXPECT_EQ(KitStringCompare(Text("a"), Text("a")), 0);
  int32_t pos = -1;
  EXPECT_TRUE(KitStringFind(Text("a,b,,c"), Text(","), &pos, 2));
  EXPECT_EQ(pos, 3);
  // An empty search text is never a match, and a start of 4 is past the end of a text of length 3.
  EXPECT_FALSE(KitStringFind(Text("abc"), Text(""), &pos, 0));
  EXPECT_FALSE(KitStringFind(Text("abc"), Text("a"), &pos, 4));
  // A count of -1 runs to the end, and a count of 9 is cut to the two characters left after index
  // 4.
  EXPECT_EQ(KitStringSub(Text("abcdef"), 2, -1).Utf8(), "cdef");
  EXPECT_EQ(KitStringSub(Text("abcdef"), 4, 9).Utf8(), "ef");
  // Reading at the length itself gives the NUL character instead of failing.
  EXPECT_EQ(KitStringCharAt(Text("ab"), 2), U'\0');

  // A separator is added where the directory does not already end in one. An existing backslash
  // counts as one, and an empty directory adds none, since that would turn a relative name into an
  // absolute path.
  EXPECT_EQ(FilePathJoin(FilePath("/tex"), Text("wood.jpg")).Utf8(), "/tex/wood.jpg");
  EXPECT_EQ(FilePathJoin(FilePath("C:\\tex\\"), Text("wood.jpg")).Utf8(), "C:\\tex\\wood.jpg");
  EXPECT_EQ(FilePathJoin(FilePath(""), Text("wood.jpg")).Utf8(), "wood.jpg");
  // Both kinds of separator are recognised within one path, and the last of them decides where the
  // name starts.
  EXPECT_EQ(FilePathGetFileName(FilePath("C:\\tex/wood.jpg")).Utf8(), "wood.jpg");
}

}  // namespace
