// A damaged material library in the plug-in's folder: the host program goes on, the
// import succeeds with its internal materials, and the console says why.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;

using Damage = std::function<void(const fs::path&)>;

Damage CutTo(std::function<uintmax_t(uintmax_t)> size) {
  return [=](const fs::path& f) { fs::resize_file(f, size(fs::file_size(f))); };
}

// Changes one byte of the tag of the library's first dynamic entry of `tag` (the file is
// of this process's class: the plug-in loads no other).
Damage ChangeTagByte(int64_t tag, int byte, uint8_t value) {
  return [=](const fs::path& f) {
    std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
    ElfW(Ehdr) header{};
    io.read(reinterpret_cast<char*>(&header), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      ElfW(Phdr) segment{};
      io.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
      io.read(reinterpret_cast<char*>(&segment), sizeof segment);
      if (segment.p_type != PT_DYNAMIC) continue;
      for (uint64_t at = segment.p_offset; at + sizeof(ElfW(Dyn)) <= segment.p_offset + segment.p_filesz;
           at += sizeof(ElfW(Dyn))) {
        ElfW(Dyn) entry{};
        io.seekg(static_cast<std::streamoff>(at));
        io.read(reinterpret_cast<char*>(&entry), sizeof entry);
        if (entry.d_tag != tag) continue;
        io.seekp(static_cast<std::streamoff>(at) + byte);
        io.put(static_cast<char>(value));
        return;
      }
    }
    ADD_FAILURE() << "no dynamic entry " << tag << " in " << f;
  };
}

TEST_F(EndToEnd, ADamagedMaterialLibraryLeavesTheInternalMode) {
  const fs::path example = fs::path(VEXAL_SOURCE_DIR) / "examples" / "house.VEXAL";
  const fs::path built =
      fs::path(VEXAL_PLUGIN_DIR) / "melange" / (std::string("VEXAL_melange_v22_vc17_x64") + kLibrarySuffix);
  if (!fs::exists(built)) GTEST_SKIP() << "the material library is not built: " << built;

  const struct {
    const char* name;
    Damage damage;
  } cases[] = {
      {"cut to a third", CutTo([](uintmax_t n) { return n / 3; })},
      {"empty", CutTo([](uintmax_t) { return uintmax_t{0}; })},
      // Each a tag the loader would pass over, leaving the library unrelocated.
      {"the relocations' tag changed", ChangeTagByte(DT_RELA, 1, 1)},
      {"the PLT relocations' tag changed", ChangeTagByte(DT_JMPREL, 1, 1)},
      {"the PLT relocations' size tag changed", ChangeTagByte(DT_PLTRELSZ, 1, 1)},
      {"the symbol versions' tag changed", ChangeTagByte(DT_VERSYM, 1, 0xfe)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plugin = CopyPluginFolder();
    // Both bindings' names lead to this one file.
    const fs::path library = plugin / "melange" / built.filename();
    c.damage(library);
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
