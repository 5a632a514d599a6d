// The Windows binding over the stand-in loader: one material file per binding, the three
// version exports checked before the library is called, one message per failure, and the
// library freed when the binding is deleted.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BindingFixture.h"
#include "VEXAL_import_c4d_MaterialLibraryBinding.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"

namespace {

using namespace binding_test;
using WinBinding::MaterialLibraryBinding;

// Runs the binding through prepared libraries and compares its result, the loaded state and the
// whole console text. Each table row sets up one library, makes one call inside an inner block and
// checks after it that the library is gone. A separate test moves the plug-in to an accented
// folder, which must be registered with the host before the binding is made.
const std::string kLibraryName = std::string("VEXAL_melange_v22_vc17_x64") + kMaterialLibrarySuffix;

class WindowsBindingTable : public BindingTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(WindowsBindingTable, EachOutcomeHasItsOneMessage) {
  const LibraryCase& c = GetParam();
  const fs::path library = Prepare(c, kLibraryName);
  // The binding joins its part of the path with backslashes, so this text differs from library,
  // the host's own path that IsLoaded takes.
  const std::string path = plugin.string() + "\\melange\\" + kLibraryName;

  // The bracketed codes in the table are 193 and 127, so a message ending in [5] would reveal a
  // stale error.
  SetLastError(5);   // left over from something else
  {
    MaterialLibraryBinding binding(scene->loader.get(), scene->options.get(), 22);
    EXPECT_EQ(binding.LibraryPath().text, path);
    EXPECT_EQ(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3),
              c.result);
    EXPECT_EQ(CreateWasCalled(), c.createCalled);
    EXPECT_EQ(IsLoaded(library), c.installsLibrary());
  }
  EXPECT_FALSE(IsLoaded(library)) << "freed with the binding";

  std::vector<std::string> expected = c.Expected(path);
  // The path line comes first in every row. Comparing whole vectors also fails on an extra,
  // missing or reordered message.
  expected.insert(expected.begin(), "Dll path: " + path);
  EXPECT_EQ(Console(), expected);
}

// The compiler1945 and platform32 libraries, which the macOS binding accepts, are refused here
// before the create call. A missing export gives a message with the error code, a wrong value one
// without.
INSTANTIATE_TEST_SUITE_P(
    Libraries, WindowsBindingTable,
    ::testing::Values(
        LibraryCase{"Written", "good", {}, true, true},
        LibraryCase{"CreateAnswersZero", "create0", {"Vexal failed to Create Melange Materials"}, false, true},
        LibraryCase{"MissingFile", nullptr, {"Error: Dll file not exist"}, false, false},
        LibraryCase{"NotALibrary", "", {"Vexal failed to load DLL: [{path}] [193]"}, false, false},
        LibraryCase{"DllVersion263", "dll263", {"Different DLL version"}, false, false},
        LibraryCase{"WithoutDllVersion", "nodllversion", {"Vexal failed to get dll version: [127]"}, false, false},
        LibraryCase{"Compiler1945", "compiler1945", {"Different Compiler version"}, false, false},
        LibraryCase{"WithoutCompilerVersion", "nocompiler", {"Vexal failed to get compiler version: [127]"}, false,
                    false},
        LibraryCase{"Platform32", "platform32", {"Different Platform version"}, false, false},
        LibraryCase{"WithoutCreate", "nocreate", {"Vexal failed to get Create Materials: [127]"}, false, false}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

// The path reaches the loader converted to UTF-16 and back; the folder is found as named.
TEST_F(BindingTest, APluginFolderOutsideAsciiLoadsTheLibrary) {
  const fs::path accented = root / "J\xC3\xBCrgen" / "pl\xC3\xBCgins";
  fs::create_directories(accented / "melange");
  // Without the recursive option this copies the files directly in res but not its subfolders.
  fs::copy(plugin / "res", accented / "res");
  // Makes the accented folder the one the library path is built from, as the console line at the
  // end confirms. It needs the copied res folder to be in place.
  ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(accented.c_str())));
  // Install takes no folder, so the library is copied by hand to where the binding will look.
  fs::copy_file(FakeLibrary("good"), accented / "melange" / kLibraryName);
  // Drops whatever the setup printed, because the final check allows exactly one line.
  HostTestClearConsole();
  {
    MaterialLibraryBinding binding(scene->loader.get(), scene->options.get(), 22);
    EXPECT_TRUE(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3));
  }
  EXPECT_TRUE(CreateWasCalled());
  EXPECT_EQ(Console(), std::vector<std::string>{"Dll path: " + accented.string() + "\\melange\\" + kLibraryName});
}

}  // namespace
