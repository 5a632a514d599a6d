// The stand-in of the Windows loader calls: what a caller of LoadLibraryA, GetProcAddress,
// GetLastError and FreeLibrary sees on Windows, over the system's loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BindingFixture.h"

namespace {

using namespace binding_test;

struct LoadCase {
  const char* name;
  const char* file;   // below the test's folder; null: a null path
  DWORD error;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class Win32LoadFailures : public BindingTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Win32LoadFailures, GiveNullAndTheirReason) {
  std::ofstream(root / "text.dll") << "not a library";
  const LoadCase& c = GetParam();
  const std::string path = c.file ? (root / c.file).string() : std::string();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryA(c.file ? path.c_str() : nullptr), nullptr);
  EXPECT_EQ(GetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Loader, Win32LoadFailures,
                         ::testing::Values(LoadCase{"NullPath", nullptr, ERROR_INVALID_PARAMETER},
                                           LoadCase{"MissingFile", "missing.dll", ERROR_MOD_NOT_FOUND},
                                           LoadCase{"AFolder", "plugin", ERROR_MOD_NOT_FOUND},
                                           LoadCase{"NotALibrary", "text.dll", ERROR_BAD_EXE_FORMAT}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(BindingTest, Win32ModulesAreCountedAndFoundThroughBackslashPaths) {
  const fs::path library = Install("good", "fake.dll");
  std::string windowsPath = library.string();
  for (char& ch : windowsPath)
    if (ch == '/') ch = '\\';

  SetLastError(42);
  HMODULE first = LoadLibraryA(windowsPath.c_str());
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA(library.c_str());
  EXPECT_EQ(second, first);
  EXPECT_EQ(GetLastError(), 42u) << "a call that succeeds leaves the last error alone";

  const auto version =
      reinterpret_cast<int32_t (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(first, "GetDllVersion")));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 262);
  EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(nullptr, "GetDllVersion"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_TRUE(FreeLibrary(first));
  void* still = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(still, nullptr) << "one load is still held";
  ::dlclose(still);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
