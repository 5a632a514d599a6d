// A damaged material library through either binding: the load fails with the binding's
// console line, the binding gives false, and the host goes on with its own materials.
// Each case runs in a child process, so that a library that ends the host fails its
// row and not the whole test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <elf.h>

#include "BindingFixture.h"
#include "VEXAL_import_c4d_MaterialLibraryBinding.h"
#include "VEXAL_import_c4d_MaterialLibraryBindingMac.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"

namespace {

using namespace binding_test;

enum class Binding { Mac, Windows };

const char* BindingName(Binding b) { return b == Binding::Mac ? "Mac" : "Windows"; }

std::string LibraryName(Binding b) {
  return std::string(b == Binding::Mac ? "VEXAL_melange_v22" : "VEXAL_melange_v22_vc17_x64") + kMaterialLibrarySuffix;
}

// The line the binding prints for a load that failed: the macOS binding shows the
// loader's (or the file check's) text, the Windows one the path and the error code.
bool IsLoadFailure(Binding b, const std::string& line, const std::string& winPath, const std::string& reason) {
  if (b == Binding::Windows) return line == "Vexal failed to load DLL: [" + winPath + "] [193]";
  const std::string frame = "Vexal failed to load Dylib: [";
  return line.starts_with(frame) && line.ends_with("]") && line.find(reason) != std::string::npos;
}

void Resize(const fs::path& file, uintmax_t size) { fs::resize_file(file, size); }

// Writes `value` over the bytes of the ELF header at `offset`.
template <class T>
void Patch(const fs::path& file, std::streamoff offset, T value) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(offset);
  io.write(reinterpret_cast<const char*>(&value), sizeof value);
}

struct DamageCase {
  const char* name;
  const char* fakeCase;                            // the library installed first; "": a text
  std::function<void(const fs::path&)> damage;     // then changed in place (may be empty)
  const char* reason;                              // in the macOS binding's loader text
};

const std::vector<DamageCase>& DamageCases() {
  static const std::vector<DamageCase> cases = {
      // Bound lazily, its first call would end the process through the loader.
      {"CreateCallsAMissingSymbol", "missingsymbol", {}, "VexalFakeMissingSymbol"},
      // Mapped unchecked, its segments would fault the process when read.
      {"CutToAThird", "good", [](const fs::path& f) { Resize(f, fs::file_size(f) / 3); },
       "segment past the end of the file"},
      {"CutInsideTheHeaders", "good", [](const fs::path& f) { Resize(f, sizeof(Elf64_Ehdr) + 20); },
       "program headers past the end of the file"},
      {"CutInsideTheElfHeader", "good", [](const fs::path& f) { Resize(f, 20); }, "file too short"},
      {"ProgramHeadersBeyondTheFile", "good",
       [](const fs::path& f) { Patch<uint64_t>(f, offsetof(Elf64_Ehdr, e_phoff), ~uint64_t{0} - 8); },
       "program headers past the end of the file"},
      {"SegmentOffsetBeyondTheFile", "good",
       [](const fs::path& f) {
         Elf64_Ehdr header{};
         std::ifstream(f, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
         Patch<uint64_t>(f, static_cast<std::streamoff>(header.e_phoff + offsetof(Elf64_Phdr, p_offset)),
                         ~uint64_t{0});
       },
       "segment past the end of the file"},
      {"AnotherElfClass", "good", [](const fs::path& f) { Patch<uint8_t>(f, EI_CLASS, ELFCLASS32); },
       "ELF file of another class or byte order"},
      {"NotElf", "", {}, "not an ELF file"},
      {"EmptyFile", "good", [](const fs::path& f) { Resize(f, 0); }, "file too short"},
  };
  return cases;
}

struct DamagedRow {
  DamageCase damage;
  Binding binding;
};
void PrintTo(const DamagedRow& r, std::ostream* os) { *os << r.damage.name << "/" << BindingName(r.binding); }

class DamagedLibraries : public BindingTest, public ::testing::WithParamInterface<DamagedRow> {
 protected:
  // Runs the row's binding on the damaged library; what does not hold is on standard
  // error, and the process ends with 0 only when everything held.
  [[noreturn]] void RunAndExit(const fs::path& library) {
    const DamagedRow& row = GetParam();
    const std::string winPath = plugin.string() + "\\melange\\" + LibraryName(Binding::Windows);
    std::string problems;
    const auto run = [&](auto&& binding) {
      if (binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3)) problems += "the binding gave true\n";
      if (binding.Library()) problems += "a handle is held\n";
    };
    if (row.binding == Binding::Mac)
      run(MacBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22));
    else
      run(WinBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22));
    if (CreateWasCalled()) problems += "the library was called\n";
    if (IsLoaded(library)) problems += "the library stays loaded\n";
    const std::vector<std::string> console = Console();
    if (console.size() != 2 || console[0] != "Dll path: " + (row.binding == Binding::Mac ? library.string() : winPath) ||
        !IsLoadFailure(row.binding, console[1], winPath, row.damage.reason)) {
      problems += "console:\n";
      for (const std::string& line : console) problems += "  " + line + "\n";
    }
    std::fputs(problems.c_str(), stderr);
    std::error_code ignored;
    fs::remove_all(root, ignored);   // no tear-down runs in the child
    ::_exit(problems.empty() ? 0 : 1);
  }
};

TEST_P(DamagedLibraries, FailTheLoadWithItsLineAndLeaveTheHostRunning) {
  const DamagedRow& row = GetParam();
  const fs::path library = plugin / "melange" / LibraryName(row.binding);
  if (*row.damage.fakeCase)
    Install(row.damage.fakeCase, LibraryName(row.binding));
  else
    std::ofstream(library) << std::string(4096, '#') << "\nnot a library, though as long as one's headers\n";
  if (row.damage.damage) row.damage.damage(library);

  EXPECT_EXIT(RunAndExit(library), ::testing::ExitedWithCode(0), "");
}

std::vector<DamagedRow> DamagedRows() {
  std::vector<DamagedRow> rows;
  for (const DamageCase& c : DamageCases())
    for (Binding b : {Binding::Mac, Binding::Windows}) rows.push_back({c, b});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Libraries, DamagedLibraries, ::testing::ValuesIn(DamagedRows()),
                         [](const ::testing::TestParamInfo<DamagedRow>& info) {
                           return std::string(info.param.damage.name) + "_" + BindingName(info.param.binding);
                         });

// The library path as an 8-bit copy for the loader: a copy that cannot be made is a
// failed load, never an empty path (which would open the host program itself).
TEST_F(BindingTest, APathThatCannotBeConvertedIsAFailedLoad) {
  Install("good", LibraryName(Binding::Mac));
  Install("good", LibraryName(Binding::Windows));
  const auto failsToConvert = [this](auto&& binding, const std::string& line) {
    HostTestClearConsole();
    HostTestFailAllocationAt(1);   // the path's copy
    EXPECT_FALSE(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3));
    EXPECT_FALSE(HostTestAllocationFailurePending());
    EXPECT_EQ(binding.Library(), nullptr);
    EXPECT_EQ(Console(), std::vector<std::string>{line});
  };
  failsToConvert(MacBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22),
                 "Vexal failed to load Dylib: [the path cannot be converted]");
  failsToConvert(WinBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22),
                 "Vexal failed to load DLL: [" + plugin.string() + "\\melange\\" + LibraryName(Binding::Windows) +
                     "] [8]");
  EXPECT_FALSE(CreateWasCalled());
}

}  // namespace
