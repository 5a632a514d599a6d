// The run's state that the driver keeps beside the options: a new run starts with it
// cleared, and the instance pass puts materials on the objects whatever the options say.
#include <gtest/gtest.h>

#include <vector>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"

namespace {

TEST(BuildContextTest, ANewRunStartsWithItsStateCleared) {
  const BuildContext run;
  EXPECT_EQ(run.document, nullptr);
  EXPECT_EQ(run.root, nullptr);
  EXPECT_EQ(
      (std::vector<bool>{run.buildChosenGroups, run.instancePass, run.materialPass, run.originMoved, run.previousRelative}),
      (std::vector<bool>{false, false, false, false, false}));
  for (const HostVector& v : {run.origin, run.previousOrigin, run.originDelta}) {
    EXPECT_EQ((std::vector<double>{v.x, v.y, v.z}), (std::vector<double>{0, 0, 0}));
  }
  EXPECT_TRUE(run.textureFolder.text.empty());
}

TEST(BuildContextTest, TheInstancePassPutsMaterialsOnTheObjects) {
  ImportOptions options;
  BuildContext run;
  run.options = &options;
  for (const int32_t placement : {MATERIALS_ON_GROUP, MATERIALS_ON_OBJECTS}) {
    options.materialPlacement = placement;
    run.instancePass = false;
    EXPECT_EQ(run.MaterialPlacement(), placement);
    run.instancePass = true;
    EXPECT_EQ(run.MaterialPlacement(), MATERIALS_ON_OBJECTS);
  }
}

}  // namespace
