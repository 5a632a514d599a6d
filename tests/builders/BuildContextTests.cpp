// The run's state that the driver keeps beside the options: a new run starts with it
// cleared, and the instance pass puts materials on the objects whatever the options say.
#include <gtest/gtest.h>

#include <vector>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"

namespace {

TEST(BuildContextTest, ANewRunStartsWithItsStateCleared) {
  const BuildContext context;
  EXPECT_EQ(context.document, nullptr);
  EXPECT_EQ(context.root, nullptr);
  EXPECT_EQ(
      (std::vector<bool>{context.buildChosenGroups, context.instancePass, context.materialPass, context.originMoved, context.previousRelative}),
      (std::vector<bool>{false, false, false, false, false}));
  for (const HostVector& v : {context.origin, context.previousOrigin, context.originDelta}) {
    EXPECT_EQ((std::vector<double>{v.x, v.y, v.z}), (std::vector<double>{0, 0, 0}));
  }
  EXPECT_TRUE(context.textureFolder.text.empty());
}

TEST(BuildContextTest, TheInstancePassPutsMaterialsOnTheObjects) {
  ImportOptions options;
  BuildContext context;
  context.options = &options;
  for (const int32_t placement : {MATERIALS_ON_GROUP, MATERIALS_ON_OBJECTS}) {
    options.materialPlacement = placement;
    context.instancePass = false;
    EXPECT_EQ(context.MaterialPlacement(), placement);
    context.instancePass = true;
    EXPECT_EQ(context.MaterialPlacement(), MATERIALS_ON_OBJECTS);
  }
}

}  // namespace
