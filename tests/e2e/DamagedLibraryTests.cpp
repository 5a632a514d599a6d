// A damaged material library in the plug-in's folder: the host program goes on, the
// import succeeds with its internal materials, and the console says why.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ElfPatch.h"
#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace {

using namespace e2e;
using namespace elf_patch;

Damage CutTo(std::function<uintmax_t(uintmax_t)> size) {
  return [=](const fs::path& f) { fs::resize_file(f, size(fs::file_size(f))); };
}

class DamagedLibrary : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    built_ = fs::path(test_paths::PluginDir()) / "melange" / (std::string("VEXAL_melange_v22_vc17_x64") + kLibrarySuffix);
    if (!fs::exists(built_)) GTEST_SKIP() << "the material library is not built: " << built_;
  }

  // Runs `action` on the engine-material example with the library of a fresh copy of the
  // plug-in folder damaged (both bindings' names lead to that one file), and checks that
  // the import falls back to its own materials; `reason` is in the macOS binding's line.
  void ImportsWithItsOwnMaterials(const Damage& damage, const std::string& action, const std::string& reason = "",
                                  const RunOptions& options = {}) {
    const fs::path plugin = CopyPluginFolder();
    damage(plugin / "melange" / built_.filename());
    fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", folder_ / "house.VEXAL",
                  fs::copy_options::overwrite_existing);

    const HostRun run =
        Host({"--plugins", plugin.parent_path().string(), action, (folder_ / "house.VEXAL").string()}, {}, options);
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    bool loadFailed = false;
    for (const std::string& line : run.out)
      loadFailed = loadFailed || line.starts_with("Vexal failed to load DLL") ||
                   (line.starts_with("Vexal failed to load Dylib") && line.find(reason) != std::string::npos);
    EXPECT_TRUE(loadFailed) << run.Text();
    EXPECT_TRUE(run.Has("CreateMaterialFile: failed")) << run.Text();
    EXPECT_TRUE(run.Has("Internal Engine Material Mode!")) << run.Text();
  }

  fs::path built_;
};

TEST_F(DamagedLibrary, LeavesTheInternalMode) {
  const struct {
    const char* name;
    Damage damage;
  } cases[] = {
      {"cut to a third", CutTo([](uintmax_t n) { return n / 3; })},
      {"empty", CutTo([](uintmax_t) { return uintmax_t{0}; })},
      // Each a tag the loader would pass over, leaving the library unrelocated.
      {"the relocations' tag changed", SetTagByte(DT_RELA, 1, 1)},
      {"the PLT relocations' tag changed", SetTagByte(DT_JMPREL, 1, 1)},
      {"the PLT relocations' size tag changed", SetTagByte(DT_PLTRELSZ, 1, 1)},
      {"the symbol versions' tag changed", SetTagByte(DT_VERSYM, 1, 0xfe)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportsWithItsOwnMaterials(c.damage, "open");
  }
}

// One field of the layout each, which the loader takes as it is: before, the host ended
// by a signal, or took memory until the limit stopped the loader without a result line.
TEST_F(DamagedLibrary, WithItsLayoutDamagedLeavesTheInternalModeWithinFourGigabytes) {
#if defined(__SANITIZE_ADDRESS__)
  const int64_t megabytes = 0;  // AddressSanitizer cannot run under an address-space limit
#else
  const int64_t megabytes = 4096;
#endif
  for (const LayoutDamage& c : LayoutDamages()) {
    SCOPED_TRACE(c.what);
    ImportsWithItsOwnMaterials(c.damage, "merge", c.reason, RunOptions().Within(megabytes));
  }
}

}  // namespace
