// The macOS binding over the system's dynamic loader: the library path beside the plug-in,
// one load per binding, the interface version checked before the library is called, at
// most one message per failure, and the library closed when the binding is destroyed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingFixture.h"
#include "VEXAL_import_c4d_MaterialLibraryBindingMac.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "host/HostFolders.h"

namespace {

using namespace binding_test;
using MacBinding::MaterialLibraryBinding;

// Drives the binding against prepared libraries and compares what it returns, what stays loaded
// and what it prints. The table test takes one LibraryCase per row: Prepare sets up the file, a
// binding in an inner block makes the call, and the console is read once that block has ended. Two
// further tests install the library themselves, one to start from a stale loader error and one to
// compare the recorded call text.
const std::string kLibraryName = std::string("VEXAL_melange_v22") + kMaterialLibrarySuffix;

// BindingTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class MacBindingTable : public BindingTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(MacBindingTable, EachOutcomeHasItsMessages) {
  const LibraryCase& c = GetParam();
  const fs::path library = Prepare(c, kLibraryName);
  {
    // The inner block ends the binding's life before the check that the library is gone; declared
    // outside it, the binding would still hold the library there.
    MaterialLibraryBinding binding(scene->loader.get(), scene->options.get(), 22);
    EXPECT_EQ(binding.LibraryPath().text, library.string());
    EXPECT_EQ(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3),
              c.result);
    EXPECT_EQ(CreateWasCalled(), c.createCalled);
    EXPECT_EQ(binding.Library() != nullptr, c.installsLibrary());
    EXPECT_EQ(IsLoaded(library), c.installsLibrary());
  }
  EXPECT_FALSE(IsLoaded(library)) << "closed with the binding";

  std::vector<std::string> console = Console();
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.front(), "Dll path: " + library.string());
  // The path line is checked apart and removed, so that console[i] lines up with expected[i]
  // below.
  console.erase(console.begin());
  const std::vector<std::string> expected = c.Expected(library.string());
  // The loader's own texts are the system's: only their frame is ours.
  ASSERT_EQ(console.size(), expected.size()) << ::testing::PrintToString(console);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].ends_with("[*]")) {
      // Drops the closing "*]" and keeps the opening bracket. For "Vexal failed to load Dylib:
      // [*]" the frame has 29 characters, so an empty "[]" (30 in all) fails the size test and one
      // character of loader text (31) passes.
      const std::string frame = expected[i].substr(0, expected[i].size() - 2);
      EXPECT_TRUE(console[i].starts_with(frame) && console[i].ends_with("]") && console[i].size() > frame.size() + 1)
          << console[i];
    } else {
      EXPECT_EQ(console[i], expected[i]);
    }
  }
}

// The rows 261 and 263 lie on either side of the 262 that the good library reports, so both an
// older and a newer interface must be refused. WithoutCreate ends in false with no message beyond
// the load line.
INSTANTIATE_TEST_SUITE_P(
    Libraries, MacBindingTable,
    ::testing::Values(
        LibraryCase{"Written", "good", {"Dylib loaded: {path}"}, true, true},
        LibraryCase{"CreateAnswersZero", "create0", {"Dylib loaded: {path}", "Vexal failed to Create Melange Materials"},
                false, true},
        LibraryCase{"MissingFile", nullptr, {"Error: Dll file not exist"}, false, false},
        LibraryCase{"NotALibrary", "", {"Vexal failed to load Dylib: [*]"}, false, false},
        LibraryCase{"DllVersion261", "dll261", {"Dylib loaded: {path}", "Different DLL version"}, false, false},
        LibraryCase{"DllVersion263", "dll263", {"Dylib loaded: {path}", "Different DLL version"}, false, false},
        LibraryCase{"WithoutDllVersion", "nodllversion", {"Dylib loaded: {path}", "Vexal failed to get dll version: [*]"},
                false, false},
        // Only the interface version is asked for.
        LibraryCase{"Compiler1945", "compiler1945", {"Dylib loaded: {path}"}, true, true},
        LibraryCase{"Platform32", "platform32", {"Dylib loaded: {path}"}, true, true},
        LibraryCase{"WithoutCreate", "nocreate", {"Dylib loaded: {path}"}, false, false}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

// dlerror keeps its text until it is read, so a binding that looks at it after its own successful
// lookup could take the older text for a failure. The failing dlsym therefore has to come before
// the binding's call.
TEST_F(BindingTest, MacBindingIsNotFailedByALoaderErrorLeftOverFromElsewhere) {
  Install("good", kLibraryName);
  ::dlsym(RTLD_DEFAULT, "vexal_no_such_symbol");   // leaves an error text behind
  MaterialLibraryBinding binding(scene->loader.get(), scene->options.get(), 22);
  EXPECT_TRUE(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3));
  EXPECT_TRUE(CreateWasCalled());
}

// Both bindings hand over the same arguments, through the same call.
TEST_F(BindingTest, TheLibraryGetsTheRecordsAndOptionsAsTheImportHoldsThem) {
  Install("good", kLibraryName);
  MaterialLibraryBinding binding(scene->loader.get(), scene->options.get(), 22);
  // 2.5 and 4 differ from the 1.0 and 3 used in the other tests, so fixed values in the binding
  // would show up in the record.
  ASSERT_TRUE(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 2.5, 4));
  EXPECT_EQ(CallRecord(), "textures=" + (root / "tex").string() +
                              "\ncount=2\nlengthScale=0.01\nunitScale=2.5\nunit=4\nrecord=Brick 2\nrecord=Glass 1\n");
}

}  // namespace
