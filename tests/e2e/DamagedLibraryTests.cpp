// A damaged material library in the plug-in's folder: the host program goes on, the
// import succeeds with its internal materials, and the console says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, ADamagedMaterialLibraryLeavesTheInternalMode) {
  const fs::path example = fs::path(VEXAL_SOURCE_DIR) / "examples" / "house.VEXAL";
  const fs::path built =
      fs::path(VEXAL_PLUGIN_DIR) / "melange" / (std::string("VEXAL_melange_v22_vc17_x64") + kLibrarySuffix);
  if (!fs::exists(built)) GTEST_SKIP() << "the material library is not built: " << built;

  const struct {
    const char* name;
    std::function<uintmax_t(uintmax_t)> size;   // of the library file, from its whole size
  } cases[] = {{"cut to a third", [](uintmax_t n) { return n / 3; }}, {"empty", [](uintmax_t) { return uintmax_t{0}; }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plugin = CopyPluginFolder();
    // Both bindings' names lead to this one file.
    const fs::path library = plugin / "melange" / built.filename();
    fs::resize_file(library, c.size(fs::file_size(library)));
    fs::copy_file(example, folder_ / "house.VEXAL", fs::copy_options::overwrite_existing);

    const HostRun run = Host({"--plugins", plugin.parent_path().string(), "open", (folder_ / "house.VEXAL").string()});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    bool loadFailed = false;
    for (const std::string& line : run.out) loadFailed = loadFailed || line.starts_with("Vexal failed to load D");
    EXPECT_TRUE(loadFailed) << run.Text();
    EXPECT_TRUE(run.Has("CreateMaterialFile: failed")) << run.Text();
    EXPECT_TRUE(run.Has("Internal Engine Material Mode!")) << run.Text();
  }
}

}  // namespace
