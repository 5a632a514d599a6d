// The camera builder: cameras with their targets under the camera group and their
// sets, lenses from the field of view, the active view, old files, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "VEXAL_import_c4d_Camera.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"

namespace {

namespace sw = scenewriter;

// Checks the camera builder from scene to finished objects: a test describes cameras as scene
// records, Load turns them into a fixture with a Camera builder on its context, and the objects
// made are read back from the host by path. The paths depend on the resource strings that SetUp
// installs, so these come before any build. Tests about the active view call MakeActive between
// Load and the build, because it needs the fixture's document and the builder must find the view
// in place.
constexpr double kPi = 3.14159265358979323846;

// A set of -1 puts the camera directly under the camera group, and a nameNumber of 0 adds nothing
// to the name, while 3 turns "Front" into "Front :: 3". The position and target are fixed, and the
// origin test relies on these values.
sw::Camera MakeCamera(const char* name, int32_t set, double fov, int32_t nameNumber = 0) {
  sw::Camera c;
  c.name = name;
  c.cameraSet = set;
  c.fov = fov;
  c.nameNumber = nameNumber;
  c.position = {1, 2, 3};
  c.target = {4, 5, 6};
  return c;
}

// The target is found through the link in the camera's target tag, not by name, so a test can
// compare it with the object found by path. A camera without the tag gives null.
HostObject* TargetOf(HostObject* camera) {
  HostTag* tag = HostObjectGetTag(camera, HOST_TAG_TARGET, 0);
  return tag ? static_cast<HostObject*>(HostContainerGetLink(HostNodeGetDataContainer(tag), 1001)) : nullptr;
}

// The default of -1 is no focal length a test expects, so a missing value fails the comparison.
double Focal(HostObject* camera) { return HostContainerGetFloat(HostNodeGetDataContainer(camera), 500, -1); }

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    HostTestSetResourceString(13001, "Cameras");
    HostTestSetResourceString(13005, "Target");
  }
  void TearDown() override {
    f.reset();
    HostTestReset();   // frees the documents handed to the host
  }

  // A failed ASSERT leaves only this function, not the test that called it.
  void Load(const sw::Scene& scene) {
    f = MakeBuildFixture(scene);
    ASSERT_EQ(f->scene->result(), 0);
    f->MakeBuilders();
    camera = std::make_unique<Camera>(f->Context());
  }

  // Makes the fixture's document the host's active one, with an active view.
  HostView* MakeActive() {
    HostInsertDocument(f->doc);
    HostSetActiveDocument(f->doc);
    HostView* view = HostDocumentEnsureView(f->doc);
    f->doc = nullptr;   // the host owns it now
    return view;
  }

  HostObject* At(const std::vector<std::string>& path) { return FindByPath(f->root, path); }

  std::unique_ptr<BuildFixture> f;
  std::unique_ptr<Camera> camera;
};

// The tree shows the build order: Top, the last record, comes first and has no set. Side then
// brings in the Null "Set A", which Front reuses instead of getting a second one. Each target
// stands before its camera.
TEST_F(CameraTest, BuildsFromLastToFirstWithTargetsUnderSharedSetNulls) {
  sw::Scene s;
  s.cameraSets = {{"Set A"}};
  s.cameras = {MakeCamera("Front", 0, 90, 3), MakeCamera("Side", 0, 60), MakeCamera("Top", -1, 45)};
  s.cameras[0].roll = 30;
  Load(s);
  ASSERT_EQ(camera->BuildCameras(), 0);

  EXPECT_EQ(MadeTree(At({"Cameras"})),
            "Cameras{Top :: Target,Top,Set A{Side :: Target,Side,Front :: 3 :: Target,Front :: 3}}");
  HostObject* front = At({"Cameras", "Set A", "Front :: 3"});
  ASSERT_TRUE(front);
  EXPECT_EQ(HostNodeGetType(front), HOST_OBJECT_CAMERA);
  EXPECT_EQ(TargetOf(front), At({"Cameras", "Set A", "Front :: 3 :: Target"}));
  const HostVector rotation = HostObjectGetRotation(front);
  EXPECT_DOUBLE_EQ(rotation.x, 0.0);
  // The roll changes sign and goes from degrees to radians: 30 becomes about -0.5236.
  EXPECT_DOUBLE_EQ(rotation.z, -30 * kPi / 180);
  const HostContainer* data = HostNodeGetDataContainer(front);
  EXPECT_EQ(HostContainerGetInt(data, 1001, -1), 0);
  EXPECT_DOUBLE_EQ(HostContainerGetFloat(data, 1006, 0), 36.0);
  // The group keeps its order in the Sorter.
  HostTag* sort = HostObjectGetTag(At({"Cameras"}), SORT_TAG_ID, 0);
  ASSERT_TRUE(sort);
  EXPECT_TRUE(HostContainerGetBool(HostNodeGetDataContainer(sort), SORTTAG_KEEP_ORDER, false));
}

TEST_F(CameraTest, FocalLengthFromFieldOfViewWithFallbackForUnusableOnes) {
  sw::Scene s;
  s.cameras = {MakeCamera("Wide", -1, 90), MakeCamera("Normal", -1, 60), MakeCamera("Zero", -1, 0),
               MakeCamera("NaN", -1, std::numeric_limits<double>::quiet_NaN())};
  Load(s);
  ASSERT_EQ(camera->BuildCameras(), 0);
  // The expected values follow 18 / tan(fov / 2): 90 degrees gives 18 / 1 = 18, and 60 degrees
  // gives 18 / 0.57735, about 31.177.
  EXPECT_NEAR(Focal(At({"Cameras", "Wide"})), 18.0, 1e-9);
  EXPECT_NEAR(Focal(At({"Cameras", "Normal"})), 31.17691453623979, 1e-9);
  // An angle of 0 would divide by tan(0) = 0 and NaN would spread through the formula, so both
  // cameras get 36 instead.
  EXPECT_DOUBLE_EQ(Focal(At({"Cameras", "Zero"})), 36.0);
  EXPECT_DOUBLE_EQ(Focal(At({"Cameras", "NaN"})), 36.0);
  const auto& console = HostTestConsole();
  // Counts lines that begin with the warning text: one for Zero and one for NaN, none for the two
  // usable angles.
  EXPECT_EQ(std::count_if(console.begin(), console.end(),
                          [](const std::string& line) { return line.rfind("Warning: camera ", 0) == 0; }),
            2);
}

// The view's camera is picked by the name in the record, since the finished object is called
// "ACCamera_0 :: 2". Other is built earlier, as the last record, and still does not get the view.
TEST_F(CameraTest, ACCamera0DrivesTheActiveViewEvenWithNameNumberAndSet) {
  sw::Scene s;
  s.cameraSets = {{"Views"}};
  s.cameras = {MakeCamera("ACCamera_0", 0, 60, 2), MakeCamera("Other", -1, 60)};
  Load(s);
  HostView* view = MakeActive();
  ASSERT_EQ(camera->BuildCameras(), 0);
  EXPECT_EQ(HostViewGetSceneCamera(view), At({"Cameras", "Views", "ACCamera_0 :: 2"}));
}

TEST_F(CameraTest, ActiveViewKeepsItsCameraAndItsProjection) {
  sw::Scene s;
  s.cameras = {MakeCamera("ACCamera_0", -1, 60)};
  // Either condition alone keeps ACCamera_0 out of the view: a camera the view already has, or a
  // projection that is not perspective. In the second round the view therefore ends without a
  // camera.
  for (bool hasCamera : {true, false}) {
    SCOPED_TRACE(hasCamera);
    Load(s);
    HostView* view = MakeActive();
    HostObject* earlier = HostObjectAlloc(HOST_OBJECT_CAMERA);
    // MakeActive has set f->doc to null, so the document is reached through the context.
    HostDocumentInsertObject(f->context.document, earlier, nullptr, nullptr, false, true);
    if (hasCamera)
      HostViewSetSceneCamera(view, earlier);
    else
      HostContainerSetInt(HostNodeGetDataContainer(view), 1018, 1);   // not a perspective view
    ASSERT_EQ(camera->BuildCameras(), 0);
    EXPECT_EQ(HostViewGetSceneCamera(view), hasCamera ? earlier : nullptr);
    f.reset();
  }
}

TEST_F(CameraTest, OldFilesIgnoreTheNameNumber) {
  sw::Scene s;
  s.header.version = sw::kVersion213;
  s.points = {{1, 2, 3}, {4, 5, 6}};
  sw::Camera c = MakeCamera("Cam", -1, 90, 5);
  // Position and target are given here as indices into the scene's points: 0 is {1, 2, 3} and 1 is
  // {4, 5, 6}.
  c.positionPoint = 0;
  c.targetPoint = 1;
  s.cameras = {c};
  Load(s);
  ASSERT_EQ(camera->BuildCameras(), 0);
  EXPECT_EQ(MadeTree(At({"Cameras"})), "Cameras{Cam :: Target,Cam}");
}

TEST_F(CameraTest, PositionsAreRelativeToTheOriginOnlyWhenAskedFor) {
  sw::Scene s;
  s.box = {0, 0, 0, 10, 20, 30};
  s.cameras = {MakeCamera("Cam", -1, 60)};
  for (bool relative : {false, true}) {
    SCOPED_TRACE(relative);
    Load(s);
    f->options().relativeToOrigin = relative;
    f->context.originMoved = true;   // never consulted for cameras
    ASSERT_EQ(camera->BuildCameras(), 0);
    // The centre is taken from the loader, and the absolute round subtracts a zero vector, so the
    // same expectations serve both rounds.
    const HostVector centre = relative ? f->loader().centre : HostVector{};
    const HostVector position = HostObjectGetPosition(At({"Cameras", "Cam"}));
    const HostVector target = HostObjectGetPosition(At({"Cameras", "Cam :: Target"}));
    EXPECT_DOUBLE_EQ(position.x, 1 - centre.x);
    EXPECT_DOUBLE_EQ(position.y, 2 - centre.y);
    EXPECT_DOUBLE_EQ(position.z, 3 - centre.z);
    EXPECT_DOUBLE_EQ(target.x, 4 - centre.x);
    EXPECT_DOUBLE_EQ(target.z, 6 - centre.z);
    camera.reset();
    f.reset();
  }
}

TEST_F(CameraTest, NothingIsBuiltWhenCamerasAreOffOrTheirGroupIsProtected) {
  sw::Scene s;
  s.cameras = {MakeCamera("Cam", -1, 60)};
  Load(s);
  f->options().cameras = false;
  EXPECT_EQ(camera->BuildCameras(), 0);
  EXPECT_EQ(HostNodeGetFirstChild(f->root), nullptr);

  f->options().cameras = true;
  f->options().targetMode = kTargetUpdate;
  HostObject* group = HostObjectAlloc(HOST_OBJECT_NULL);
  // The name has to equal the string SetUp gives for the camera group, or the builder would not
  // take this Null for its group.
  HostNodeSetName(group, StringFromText("Cameras"), 0);
  HostDocumentInsertObject(f->doc, group, f->root, nullptr, false, true);
  HostObjectMakeTag(group, UPDATE_TAG_ID, nullptr);
  EXPECT_EQ(camera->BuildCameras(), 0);
  EXPECT_EQ(HostNodeGetFirstChild(group), nullptr);
}

TEST_F(CameraTest, FailuresLeaveNoStrayCamera) {
  sw::Scene s;
  s.cameras = {MakeCamera("Cam", -1, 60)};
  Load(s);
  // Allocations of one camera: the camera, its target Null, its target tag.
  HostTestFailNodeAllocAt(2);
  // CreateCamera is called directly with the root as parent, so no group Null shifts the
  // allocation count and the camera's path is just "Cam". The camera already exists when its
  // target Null fails, and it must be gone afterwards.
  EXPECT_EQ(camera->CreateCamera(f->root, 0), RESULT_TARGET_NULL_FAILED);
  EXPECT_EQ(At({"Cam"}), nullptr);

  HostTestFailNodeAllocAt(3);
  EXPECT_EQ(camera->CreateCamera(f->root, 0), RESULT_TARGET_TAG_FAILED);
  ASSERT_NE(At({"Cam"}), nullptr);   // stays, without its tag
  EXPECT_EQ(HostObjectGetTag(At({"Cam"}), HOST_TAG_TARGET, 0), nullptr);
}

TEST_F(CameraTest, EscapeBetweenCamerasCancels) {
  sw::Scene s;
  s.cameras = {MakeCamera("A", -1, 60), MakeCamera("B", -1, 60)};
  Load(s);
  HostTestPressEscapeAtPoll(1);
  // The queued answer confirms the cancel. B, the last record, is already built by then and stays,
  // and A is never made.
  HostTestQueueAnswer(HOST_ANSWER_YES);
  EXPECT_EQ(camera->BuildCameras(), RESULT_CANCELED);
  EXPECT_EQ(MadeTree(At({"Cameras"})), "Cameras{B :: Target,B}");
}

}  // namespace
