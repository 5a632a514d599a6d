// Gradients and spline curves from tree nodes, in the library's numbering over the
// host's gradient and spline data.
#include <initializer_list>
#include <memory>
#include <utility>

#include "XmlTestSupport.h"

namespace {

using Lib = LibraryDialectTraits;

class GradientSpline : public XmlTest {
 protected:
  // The small library has to be in the map before a test reads from it; the console is cleared
  // afterwards so that the exact comparisons start from nothing.
  void SetUp() override {
    XmlTest::SetUp();
    BuildMiniLibrary(map);
    HostTestClearConsole();
  }
  // A tree node with its own parameters as given: {name, c4dId, typeCode, value}.
  struct P {
    const char* name;
    int32_t c4dId;
    int32_t code;
    HostValue value;
  };
  // Makes the node or returns the one already stored under the reference. A second call for the
  // same reference replaces parameters of equal name and keeps the others. Tests hold the returned
  // reference while they add more nodes, so the tree must not move its entries.
  LibNode& Node(const char* reference, const char* typeName, int32_t typeId, std::initializer_list<P> params) {
    LibNode& node = tree.shaders.FindOrInsert(S(reference), nullptr)->value;
    node.name = S(typeName);
    node.typeId = typeId;
    for (const P& p : params) node.params.FindOrInsert(S(p.name), nullptr)->value = MakeXmlParam<Lib>(p.c4dId, p.code, p.value);
    return node;
  }
  // A colour knot with every parameter the reader asks for. With withBias false it lacks BIAS,
  // which makes it incomplete: the reader reports it and falls back to 0.5.
  LibNode& Knot(const char* reference, HostValue colour, double position, bool withBias = true) {
    LibNode& node = Node(reference, "GKRGB", 1001,
                         {{"COLOR", 0, 12, std::move(colour)}, {"INTENSITY", 0, 5, FloatV(0.8)},
                          {"POSITION", 0, 5, FloatV(position)}, {"INTERPOL", 0, 102, StrV("Linear Knot")}});
    if (withBias) node.params.FindOrInsert(S("BIAS"), nullptr)->value = MakeXmlParam<Lib>(0, 5, FloatV(0.3));
    return node;
  }
  // The caller owns the gradient. A failed build is only noted by EXPECT_TRUE, so the test goes on
  // with whatever was filled in.
  std::unique_ptr<HostGradient> Gradient(const LibNode& root) {
    std::unique_ptr<HostGradient> gradient(HostGradientAlloc());
    EXPECT_TRUE(BuildGradientData(data, root, gradient.get()));
    return gradient;
  }

  LibMap map{1.0};
  LibTree tree;
  XmlTreeCounters counters;
  // Holds pointers to the map, tree and counters above, so nodes that a test adds later are seen
  // without making a new context.
  LibDataContext data{&map, S("1_12"), &tree, &counters};
};

TEST_F(GradientSpline, KnotsComeInListOrderWithTheirOwnValuesButFixedInterpolation) {
  Knot("a", VecV(1, 0, 0), 0.0);
  // A single number as colour is spread over all three components, so 0.25 is expected in z as
  // well.
  Knot("b", FloatV(0.25), 0.5, false);
  Node("c", "GKGS", 1002, {{"COLOR", 0, 6, FloatV(0.5)}, {"INTENSITY", 0, 5, FloatV(1.0)},
                           {"POSITION", 0, 5, IntV(1)}, {"BIAS", 0, 5, FloatV(0.5)}});
  // Four references give three knots: "missing" has no node and is skipped without a message or a
  // gap.
  const LibNode& root = Node("g", "GRADIENTRGB", 1004,
                             {{"KNOTS", 0, 1001, StrV("a,missing,b,c")}, {"INTERPOL", 1000, 102, StrV("linear knot")}});
  const auto gradient = Gradient(root);
  ASSERT_EQ(gradient->knots.size(), 3u);
  const HostGradientKnot& a = gradient->knots[0];
  EXPECT_DOUBLE_EQ(a.colour.x, 1.0);
  EXPECT_DOUBLE_EQ(a.colour.y, 0.0);
  EXPECT_DOUBLE_EQ(a.brightness, 0.8);
  EXPECT_DOUBLE_EQ(a.bias, 0.3);
  // The knot's own "Linear Knot" has no effect. The same text on the gradient, under id 1000, is
  // looked up and gives 3, while a knot gets 2 whatever it says.
  EXPECT_EQ(a.interpolation, 2);
  EXPECT_EQ(a.index, 0);
  const HostGradientKnot& b = gradient->knots[1];
  EXPECT_DOUBLE_EQ(b.colour.z, 0.25);
  EXPECT_DOUBLE_EQ(b.position, 0.5);
  EXPECT_DOUBLE_EQ(b.bias, 0.5);
  const HostGradientKnot& c = gradient->knots[2];
  EXPECT_DOUBLE_EQ(c.colour.x, 0.5);
  EXPECT_DOUBLE_EQ(c.position, 0.0);   // an Int32 position is not taken
  ASSERT_NE(gradient->data.Find(1000), nullptr);
  EXPECT_EQ(gradient->data.Find(1000)->GetInt(), 3);
  // Knot b costs one line for its missing BIAS. Knot c costs two, first for the integer POSITION
  // and then for being incomplete.
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot found all Gradient Knot parameter: GKRGB",
                                                 "Error: Wrong Gradient Knot 'POSITION' data: GKGS_POSITION",
                                                 "Error: Cannot found all Gradient Knot parameter: GKGS"}));
}

TEST_F(GradientSpline, ParametersAGradientCannotHoldAreReported) {
  // Each parameter fails in its own way: an unknown enumeration text, a shader inside a gradient,
  // and two without an id. KNOTS has the code 1030 here instead of a knot type, so it is treated
  // like any other parameter. SCALE alone is well formed.
  LibNode& root = Node("g", "GRADIENTRGB", 1004,
                       {{"INTERPOL", 1000, 102, StrV("Sharp")}, {"SUB", 1001, 1030, StrV("x")},
                        {"ALPHA", 0, 1005, StrV("g")}, {"KNOTS", 0, 1030, StrV("a")}, {"SCALE", 7, 3, FloatV(2.0)}});
  root.parentParams.FindOrInsert(S("BASE"), nullptr)->value = MakeXmlParam<Lib>(7, 3, FloatV(1.0));
  const auto gradient = Gradient(root);
  EXPECT_TRUE(gradient->knots.empty());
  EXPECT_EQ(gradient->alpha, nullptr);
  ASSERT_NE(gradient->data.Find(7), nullptr);
  EXPECT_EQ(gradient->data.Find(1000), nullptr);
  for (const char* line : {"Error: Parent parameters not allowed in Gradient: GRADIENTRGB",
                           "Error: Cannot find Channel Enum: 102 Sharp", "Error: Not found enum value: GRADIENTRGB_INTERPOL",
                           "Error: Gradient not contain SubShader with id: GRADIENTRGB_SUB",
                           "Error: parameter without ID: GRADIENTRGB_ALPHA", "Error: parameter without ID: GRADIENTRGB_KNOTS"}) {
    EXPECT_TRUE(Printed(line)) << line;
  }
  // INTERPOL accounts for two lines, and SUB, ALPHA, KNOTS and the parent parameter for one each.
  EXPECT_EQ(Console().size(), 6u);

  HostTestClearConsole();
  // A gradient is passed where a knot is expected. The reader reports the wrong type once and
  // returns a knot with its defaults, such as a bias of 0.5.
  const XmlGradientKnot knot = ReadGradientKnot(data, root);
  EXPECT_DOUBLE_EQ(knot.bias, 0.5);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: ShaderRoot is not GradientKnot: GRADIENTRGB"}));
}

TEST_F(GradientSpline, AnAlphaGradientIsFilledOnceAndNeverLoops) {
  Knot("k", VecV(1, 1, 1), 0.4);
  Node("grey", "GRADIENTGS", 1005, {{"KNOTS", 0, 1002, StrV("g1,g2")}});
  Node("g1", "GKGS", 1002, {{"COLOR", 0, 6, FloatV(0.1)}, {"INTENSITY", 0, 5, FloatV(1.0)},
                            {"POSITION", 0, 5, FloatV(0.0)}, {"BIAS", 0, 5, FloatV(0.5)}});
  Node("g2", "GKGS", 1002, {{"COLOR", 0, 6, FloatV(0.9)}, {"INTENSITY", 0, 5, FloatV(1.0)},
                            {"POSITION", 0, 5, FloatV(1.0)}, {"BIAS", 0, 5, FloatV(0.5)}});
  // Returns the address of the node in the tree, so a call also registers the gradient for others
  // to name as their alpha.
  const auto rgba = [&](const char* ref, const char* alpha) {
    return &Node(ref, "GRADIENTRGBA", 1006, {{"KNOTS", 0, 1001, StrV("k")}, {"ALPHA", 0, 1005, StrV(alpha)}});
  };
  const auto filled = Gradient(*rgba("withAlpha", "grey"));
  ASSERT_EQ(filled->knots.size(), 1u);
  ASSERT_NE(filled->alpha, nullptr);
  ASSERT_EQ(filled->alpha->knots.size(), 2u);
  EXPECT_DOUBLE_EQ(filled->alpha->knots[1].colour.y, 0.9);
  EXPECT_TRUE(Console().empty());

  // An alpha has to be exactly one reference. Two leave it null, whereas a single unknown one
  // below still gives an alpha gradient, only without knots.
  EXPECT_EQ(Gradient(*rgba("two", "grey,grey"))->alpha, nullptr);
  EXPECT_EQ(Gradient(*rgba("none", "nowhere"))->alpha->knots.size(), 0u);   // asked for, found no root
  EXPECT_TRUE(Console().empty());

  // Needed only for its entry in the tree: ping has to exist before pong is built and follows its
  // alpha.
  rgba("ping", "pong");
  const auto looped = Gradient(*rgba("pong", "ping"));
  ASSERT_NE(looped->alpha, nullptr);
  ASSERT_NE(looped->alpha->alpha, nullptr);
  // Pong takes ping as alpha, and ping asks for pong again. That second pong is allocated but left
  // without knots, and one message ends the walk.
  EXPECT_EQ(looped->alpha->alpha->knots.size(), 0u);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Gradient alpha leads back to itself: GRADIENTRGBA_ALPHA"}));
}

TEST_F(GradientSpline, SplineKnotsFillTheLinearLayoutWhereTheirNodesExist) {
  Node("s1", "SPLINEKNOT", 1007,
       {{"POSX", 0, 3, FloatV(0.2)}, {"POSY", 0, 3, FloatV(0.3)}, {"TANGENTLX", 0, 3, FloatV(-0.1)},
        {"TANGENTLY", 0, 3, FloatV(-0.2)}, {"TANGENTRX", 0, 3, FloatV(0.1)}, {"TANGENTRY", 0, 3, FloatV(0.2)},
        {"INTERPOL", 0, 134, StrV("cubic")}});
  const LibNode& root = Node("s", "SPLINESTRUCT", 1008, {{"KNOTS", 0, 1007, StrV("s1,missing")}});
  std::unique_ptr<HostSpline> spline(BuildSplineCurveData(data, root));
  ASSERT_NE(spline, nullptr);
  // The number of references sets the number of knots, here two, laid out from (0,0) to (1,1).
  // Unlike in a gradient, a missing node keeps its place and the position from that layout.
  ASSERT_EQ(spline->knots.size(), 2u);
  EXPECT_DOUBLE_EQ(spline->knots[0].position.x, 0.2);
  EXPECT_DOUBLE_EQ(spline->knots[0].position.y, 0.3);
  EXPECT_DOUBLE_EQ(spline->knots[0].tangentLeft.y, -0.2);
  EXPECT_DOUBLE_EQ(spline->knots[0].tangentRight.x, 0.1);
  EXPECT_EQ(spline->knots[0].interpolation, 2);
  EXPECT_EQ(spline->knots[0].flags, 0);
  EXPECT_DOUBLE_EQ(spline->knots[1].position.x, 1.0);   // where the linear layout put it
  EXPECT_DOUBLE_EQ(spline->knots[1].position.y, 1.0);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: Cannot found knots in spline shader: SPLINESTRUCT"}));

  HostTestClearConsole();
  // POSY is an integer where a floating-point number is needed, and INTERPOL is a number where a
  // text is needed. Both are refused and stay 0, while POSX is still taken.
  Node("bad", "SPLINEKNOT", 1007, {{"POSX", 0, 3, FloatV(0.5)}, {"POSY", 0, 3, IntV(1)}, {"INTERPOL", 0, 134, IntV(2)}});
  // EXTRA is a second parameter beside KNOTS. It causes both the message about the count, which
  // ends in 2, and the one about the wrong parameter.
  const LibNode& second = Node("s2", "SPLINESTRUCT", 1008, {{"KNOTS", 0, 1007, StrV("bad")}, {"EXTRA", 0, 3, FloatV(1.0)}});
  std::unique_ptr<HostSpline> partial(BuildSplineCurveData(data, second));
  ASSERT_EQ(partial->knots.size(), 1u);
  EXPECT_DOUBLE_EQ(partial->knots[0].position.x, 0.5);
  EXPECT_DOUBLE_EQ(partial->knots[0].position.y, 0.0);
  EXPECT_EQ(partial->knots[0].interpolation, 0);
  for (const char* line : {"Error: Wrong spline shader parameters count: SPLINESTRUCT 2",
                           "Error: Wrong Spline Knot 'POSY' data: SPLINEKNOT_POSY",
                           "Error: Wrong Spline Knot 'INTERPOL' data: SPLINEKNOT_INTERPOL",
                           "Error: Cannot found all Spline Knot parameter: SPLINEKNOT",
                           "Error: Wrong parameter in spline: SPLINESTRUCT_EXTRA"}) {
    EXPECT_TRUE(Printed(line)) << line;
  }
  // The only knot was incomplete, but its node was found, so the message about missing knots must
  // not appear.
  EXPECT_FALSE(Printed("Error: Cannot found knots in spline shader: SPLINESTRUCT"));

  HostTestClearConsole();
  XmlSplineKnot untouched;
  // A value that no default would give, to show that a refused read leaves the caller's knot as it
  // was.
  untouched.posX = 7.0;
  EXPECT_FALSE(ReadSplineKnot(data, root, &untouched));
  EXPECT_DOUBLE_EQ(untouched.posX, 7.0);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: ShaderRoot is not SplineKnot: SPLINESTRUCT"}));
}

TEST_F(GradientSpline, ParametersWithoutIdAreReportedExceptTheImageSwitches) {
  const LibNode& image = Node("i", "SHIMAGE", 1019, {});
  const LibNode& noise = Node("n", "SHNOISE", 1030, {});
  for (const char* name : {"ALPHAONLY", "MIRRORX", "MIRRORY", "OTHER"}) ReportParamWithoutId(data, image, S(name));
  ReportParamWithoutId(data, noise, S("MIRRORX"));
  // The three image switches are counted instead of printed. The exemption depends on the shader
  // as well as the name, so MIRRORX on the noise shader is reported.
  EXPECT_EQ(counters.silentParams, 3);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: parameter without ID: SHIMAGE_OTHER", "Error: parameter without ID: SHNOISE_MIRRORX"}));

  // The plug-in numbers its image type 1007.
  HostTestClearConsole();
  DefaultTree lightTree;
  // This context has neither a mapper nor counters, and a report must work without them.
  const ShaderDataContext light{nullptr, S("ALL"), &lightTree, nullptr};
  ShaderNode pluginImage;
  pluginImage.name = S("IMG");
  pluginImage.typeId = 1007;
  ReportParamWithoutId(light, pluginImage, S("MIRRORY"));
  // Only the number changes, not the name IMG. The library's image number 1019 means nothing
  // special to the plug-in, so this call gives the one message expected below.
  pluginImage.typeId = 1019;
  ReportParamWithoutId(light, pluginImage, S("MIRRORY"));
  EXPECT_EQ(Console(), (std::vector<std::string>{"Error: parameter without ID: IMG_MIRRORY"}));
}

TEST_F(GradientSpline, LibraryEnumLookupsRefuseNegativeAndNonTextValues) {
  // Wraps a value as an enumeration parameter, so that only the value differs between the checks.
  // The answer -1 means that there is no usable number.
  const auto value = [&](HostValue v) { return ShaderEnumValue(data, MakeXmlParam<Lib>(11, 120, std::move(v))); };
  EXPECT_EQ(value(StrV("turbulent")), 1);
  EXPECT_EQ(value(StrV("Broken")), -1);
  EXPECT_EQ(value(IntV(1)), -1);
  EXPECT_EQ(value(StrV("")), -1);
  // A refused lookup of these values prints nothing; the caller sees it from the -1 alone.
  EXPECT_TRUE(Console().empty());
}

}  // namespace
