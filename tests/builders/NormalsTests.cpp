// The modelling commands of every new object (weld, normals, phong) and the optimise
// pass over an imported tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Normals.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostModeling.h"
#include "host/HostObjects.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

namespace {

// OptimisedNames compares this with whole console lines, so it has to match the separator printed
// by the pass character for character.
const std::string kObjectRule = "----------------------------------------";

// One document, one options record and one context shared by the helpers and the tests. A test
// fills the tree with Add, sets options where it needs them, runs a Normals built on the context
// and reads the outcome from the object, the console lines or the status history.
class NormalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    HostTestSetResourceString(IDS_STATUS_OPTIMISE, "Optimising meshes...");
    doc = HostDocumentAlloc();
    // The context holds addresses of the fixture's own members, so a test changes what its Normals
    // works with by writing to options directly.
    context.options = &options;
    context.document = doc;
    root = Add(nullptr, "Root", HOST_OBJECT_NULL);
  }
  void TearDown() override { HostFreeDocument(doc); }

  // Appends an object under `parent` (null: top level). Polygon objects get two
  // triangles, the second starting at a copy of the first's first point, and one
  // point that no polygon uses.
  HostObject* Add(HostObject* parent, const char* name, int32_t type = HOST_OBJECT_POLYGON) {
    HostObject* object;
    if (type == HOST_OBJECT_POLYGON) {
      // Six points for four distinct positions in use: a weld merges v[4] into v[0] and drops
      // v[5], which gives the 4 points that the tests expect.
      HostPolygonObject* p = HostPolygonObjectAlloc(6, 2);
      HostVector* v = HostPolygonObjectGetPoints(p);
      v[0] = {0, 0, 0};
      v[1] = {1, 0, 0};
      v[2] = {1, 1, 0};
      v[3] = {0, 1, 0};
      v[4] = {0, 0, 0};       // v[0] again
      v[5] = {7, 7, 7};       // used by no polygon
      HostCPolygon* q = HostPolygonObjectGetPolygons(p);
      // A triangle is stored as a quad that repeats its third index. The second starts at index 4
      // instead of 0, so the two share their diagonal by position but not by index.
      q[0] = {0, 1, 2, 2};
      q[1] = {4, 2, 3, 3};
      object = p;
    } else {
      object = HostObjectAlloc(type);
    }
    HostNodeSetName(object, StringFromText(name));
    // Walking to the last sibling keeps the objects in the order of the Add calls, on which the
    // expected visiting order depends. Without siblings, last is null.
    HostNode* last = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(doc);
    while (last && HostNodeGetNext(last)) last = HostNodeGetNext(last);
    HostDocumentInsertObject(doc, object, parent, static_cast<HostObject*>(last), false, true);
    return object;
  }

  static int32_t Points(HostObject* o) { return HostObjectGetTagDataCount(o, HOST_TAG_POINT); }
  static int32_t Polygons(HostObject* o) { return HostObjectGetTagDataCount(o, HOST_TAG_POLYGON); }

  // The names printed after each object rule, in order.
  static std::vector<std::string> OptimisedNames() {
    std::vector<std::string> names;
    const auto& console = HostTestConsole();
    // Adding 1 to the index, rather than subtracting it from the unsigned size, keeps an empty
    // console from wrapping around; a rule on the final line has no name after it and is skipped.
    for (size_t i = 0; i + 1 < console.size(); ++i)
      if (console[i] == kObjectRule) names.push_back(console[i + 1]);
    return names;
  }
  static int32_t ConsoleCount(const std::string& line) {
    const auto& console = HostTestConsole();
    return static_cast<int32_t>(std::count(console.begin(), console.end(), line));
  }

  HostDocument* doc = nullptr;
  ImportOptions options;
  BuildContext context;
  HostObject* root = nullptr;
};

TEST_F(NormalsTest, WeldMergesExactlyEqualPointsAndDropsUnusedOnes) {
  Normals normals(&context);
  HostObject* object = Add(root, "Wall");
  // Six points less the copy and the unused one give 4. A weld with a tolerance would pull this
  // point into v[0] as well and leave 3.
  HostPolygonObjectGetPoints(object)[3] = {0, 1e-9, 0};   // close, but not equal to anything
  ASSERT_TRUE(normals.WeldPoints(object));
  EXPECT_EQ(Points(object), 4);
  EXPECT_EQ(Polygons(object), 2);
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_OPTIMIZE), 1);
}

TEST_F(NormalsTest, FailedCommandsReportFalse) {
  Normals normals(&context);
  HostObject* object = Add(root, "Wall");
  // A failed weld has to leave the mesh as it was, so all 6 points are still there afterwards.
  HostTestFailModelingCommandAt(HOST_COMMAND_OPTIMIZE, 1);
  EXPECT_FALSE(normals.WeldPoints(object));
  EXPECT_EQ(Points(object), 6);
  // The failure is armed for a single run, so the second call succeeds. The failed run is counted
  // too, hence 2.
  HostTestFailModelingCommandAt(HOST_COMMAND_ALIGN_NORMALS, 1);
  EXPECT_FALSE(normals.ProcessNormals(object));
  EXPECT_TRUE(normals.ProcessNormals(object));
  EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_ALIGN_NORMALS), 2);
}

TEST_F(NormalsTest, PhongTagTakesTheAngleAndTheFollowUpCommandIsOptional) {
  for (bool followUp : {false, true}) {
    // The reset must also drop the failure armed at the end of the first round: without the
    // follow-up command nothing used it up, and it would hit the first SetPhong of the second
    // round.
    HostTestReset();
    HostTestSetConsoleEcho(false);
    options.phongAngle = 0.5;
    options.breakPhong = followUp;
    Normals normals(&context);
    HostObject* object = Add(root, followUp ? "With" : "Without");
    ASSERT_TRUE(normals.SetPhong(object));
    HostTag* phong = HostObjectGetTag(object, HOST_TAG_PHONG, 0);
    ASSERT_NE(phong, nullptr);
    EXPECT_TRUE(HostContainerGetBool(&phong->data, 1000, false));
    EXPECT_DOUBLE_EQ(HostContainerGetFloat(&phong->data, 1001, 0), 0.5);
    EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_PHONG_NORMALS), followUp ? 1 : 0);
    EXPECT_EQ(HostObjectGetTag(object, HOST_TAG_NORMAL, 0) != nullptr, followUp);
    // The 1 counts from this call, since with the follow-up the command has already run once.
    // Without the follow-up the command is not run, so SetPhong still succeeds.
    HostTestFailModelingCommandAt(HOST_COMMAND_PHONG_NORMALS, 1);
    EXPECT_EQ(normals.SetPhong(object), !followUp);
  }
}

// Depth first, children before their parent, a Null's children before its next
// sibling; only polygon objects are optimised.
TEST_F(NormalsTest, PassVisitsChildrenBeforeTheirParentsFollowingSiblings) {
  HostObject* a = Add(root, "A", HOST_OBJECT_NULL);
  Add(a, "a1");
  HostObject* b = Add(a, "b");   // a polygon object with a child of its own
  Add(b, "b1");
  Add(a, "a2");
  Add(root, "c1");
  Add(root, "Light", HOST_OBJECT_LIGHT);
  Normals normals(&context);
  // The total is the five polygon objects; Root, A and Light appear neither in the names nor in
  // the count.
  ASSERT_EQ(RunOptimise(normals, root, 5), 0);
  EXPECT_EQ(OptimisedNames(), (std::vector<std::string>{"a1", "b1", "b", "a2", "c1"}));
  EXPECT_EQ(normals.count, 5);
  const auto& console = HostTestConsole();
  ASSERT_GE(console.size(), 3u);
  EXPECT_EQ(console[0], "=====================================");
  EXPECT_EQ(console[1], "Optimizing");
  EXPECT_EQ(console[2], "=====================================");
}

TEST_F(NormalsTest, PassRunsTheChosenCommandsWithTheUsersOptions) {
  struct Case {
    const char* what;
    bool untriangulate, optimise;
    int32_t points, polygons;
  };
  // Only optimise changes the numbers: 6 points less the merged near-copy v[4] and the unused v[5]
  // give 4.
  const Case cases[] = {
      {"untriangulate only", true, false, 6, 2},
      {"optimise only", false, true, 4, 2},
      {"both", true, true, 4, 2},
      {"neither", false, false, 6, 2},
  };
  for (const Case& c : cases) {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    options.untriangulate = c.untriangulate;
    options.optimise = c.optimise;
    options.optimiseTolerance = 0.01;   // merges the point 0.001 away, as the weld would not
    Normals normals(&context);
    HostObject* object = Add(root, c.what);
    HostPolygonObjectGetPoints(object)[4] = {0.001, 0, 0};
    ASSERT_EQ(normals.OptimiseObject(object), 0) << c.what;
    EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_UNTRIANGULATE), c.untriangulate ? 1 : 0) << c.what;
    EXPECT_EQ(HostTestModelingCommandRuns(HOST_COMMAND_OPTIMIZE), c.optimise ? 1 : 0) << c.what;
    EXPECT_EQ(ConsoleCount("Original:  Point / Polygon Number:   6 / 2"), 1) << c.what;
    EXPECT_EQ(ConsoleCount("Optimized: Point / Polygon Number:   " + std::to_string(c.points) + " / " +
                           std::to_string(c.polygons)),
              1)
        << c.what;
  }
}

TEST_F(NormalsTest, ProgressAndEscapeChecksAtObjectsOneElevenAndTwentyOne) {
  for (int32_t i = 0; i < 25; ++i) Add(root, ("Object " + std::to_string(i)).c_str());
  Normals normals(&context);
  const int32_t polls = HostTestInputPolls();
  ASSERT_EQ(RunOptimise(normals, root, 25), 0);
  EXPECT_EQ(HostTestInputPolls() - polls, 3);
  // The percentage is the number of objects finished so far over the total: 0, 10 and 20 of 25
  // give 0, 40 and 80.
  EXPECT_EQ(HostTestGetStatus().percentHistory, (std::vector<int32_t>{0, 40, 80}));
  const auto& texts = HostTestGetStatus().textHistory;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Optimising meshes..."), texts.end());
  EXPECT_EQ(HostTestGetStatus().text, "");
  EXPECT_EQ(HostTestGetStatus().percent, -1);
}

TEST_F(NormalsTest, ConfirmedEscapeStopsThePassAtOnce) {
  for (int32_t i = 0; i < 25; ++i) Add(root, ("Object " + std::to_string(i)).c_str());
  Normals normals(&context);
  HostTestPressEscapeAtPoll(2);   // at the eleventh object
  HostTestQueueAnswer(HOST_ANSWER_YES);
  EXPECT_EQ(RunOptimise(normals, root, 25), RESULT_CANCELED);
  // The eleventh object's name is already printed when the poll cancels, but the object is not yet
  // counted: 11 names against a count of 10.
  EXPECT_EQ(OptimisedNames().size(), 11u);
  EXPECT_EQ(normals.count, 10);
  EXPECT_EQ(HostTestGetStatus().percent, -1);
}

TEST_F(NormalsTest, FailingCommandEndsThePass) {
  // The tree is built once and serves both rounds, since HostTestReset leaves the document alone.
  for (int32_t i = 0; i < 5; ++i) Add(root, ("Object " + std::to_string(i)).c_str());
  for (int32_t command : {HOST_COMMAND_UNTRIANGULATE, HOST_COMMAND_OPTIMIZE}) {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    Normals normals(&context);
    // A command runs once per object, so its third run belongs to the third object: three names
    // printed, two objects counted. The options keep their defaults here, so the test relies on
    // both commands being on by default.
    HostTestFailModelingCommandAt(command, 3);
    EXPECT_EQ(RunOptimise(normals, root, 5), RESULT_OPTIMISE_FAILED) << command;
    EXPECT_EQ(OptimisedNames().size(), 3u) << command;
    EXPECT_EQ(normals.count, 2) << command;
  }
}

}  // namespace
