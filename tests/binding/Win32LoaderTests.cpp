// The stand-in of the Windows loader calls: what a caller of LoadLibraryA, LoadLibraryW,
// GetProcAddress, GetLastError, FreeLibrary and MultiByteToWideChar sees on Windows, over
// the system's loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BindingFixture.h"

namespace {

using namespace binding_test;

// Checks return values together with the last error, since callers depend on both. Failing loads
// and UTF-8 conversions run as tables, where each row names its input and the expected error; two
// single tests follow a module through repeated loads, lookups and frees, and through a wide path.
// The last error is shared state that outlives a call, so the tests set it to a known value before
// the calls whose effect on it they judge.
struct LoadCase {
  const char* name;
  const char* file;   // below the test's folder; null: a null path
  DWORD error;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class Win32LoadFailures : public BindingTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Win32LoadFailures, GiveNullAndTheirReason) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // load. The file is written for every row, though just one row names it.
  std::ofstream(root / "text.dll") << "not a library";
  const LoadCase& c = GetParam();
  const std::string path = c.file ? (root / c.file).string() : std::string();
  // Every row expects a nonzero code, so after this reset a load that fails without setting its
  // reason is caught.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryA(c.file ? path.c_str() : nullptr), nullptr);
  EXPECT_EQ(GetLastError(), c.error);
}

// A folder has to answer like a missing file, while a file that exists but holds plain text gets
// the format error.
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

  // 42 is a marker: it must still be there after both loads below have succeeded.
  SetLastError(42);
  HMODULE first = LoadLibraryA(windowsPath.c_str());
  ASSERT_NE(first, nullptr);
  // The same file under its slash path must give the same handle and add a second reference, which
  // is why two FreeLibrary calls follow.
  HMODULE second = LoadLibraryA(library.c_str());
  EXPECT_EQ(second, first);
  EXPECT_EQ(GetLastError(), 42u) << "a call that succeeds leaves the last error alone";

  // The cast passes through void (*)(), which GCC accepts as a generic function type, so the
  // change of signature raises no cast warning. The pointer is valid only while the module stays
  // loaded.
  const auto version =
      reinterpret_cast<int32_t (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(first, "GetDllVersion")));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 262);
  EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A null module has its own error, distinct from that of a missing export in a valid module.
  EXPECT_EQ(GetProcAddress(nullptr, "GetDllVersion"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_TRUE(FreeLibrary(first));
  // RTLD_NOLOAD gives a handle only if the library is already resident, but that handle counts as
  // a reference too. It must be closed again, or the library would still be found after the second
  // FreeLibrary.
  void* still = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(still, nullptr) << "one load is still held";
  ::dlclose(still);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

struct ConversionCase {
  const char* name;
  std::string utf8;          // converted with its NUL
  std::u16string expected;   // with the NUL; empty: the conversion fails
  // Compared only in rows whose conversion fails; the others carry 0.
  DWORD error;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToUtf16, CountsThenConvertsOrFailsWithItsReason) {
  const ConversionCase& c = GetParam();
  SetLastError(ERROR_SUCCESS);
  // A length of -1 reads up to the NUL and counts it, and a null buffer of size 0 asks for the
  // count alone. "J\xC3\xBCrgen" is 8 bytes with its NUL but gives 7 units, as the two bytes of
  // the accented letter become one.
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.c_str(), -1, nullptr, 0);
  if (c.expected.empty()) {
    EXPECT_EQ(units, 0);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_EQ(units, static_cast<int>(c.expected.size()));
  // One element more than needed, all filled with '#', makes an overrun visible: for 7 units,
  // index 7 must keep its mark.
  std::vector<WCHAR> wide(static_cast<size_t>(units) + 1, L'#');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.c_str(), -1, wide.data(), units), units);
  EXPECT_EQ(std::u16string(wide.begin(), wide.begin() + units), c.expected);
  EXPECT_EQ(wide[static_cast<size_t>(units)], L'#') << "nothing written past the units asked for";
  // One unit too few must fail outright and not return a shortened text.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.c_str(), -1, wide.data(), units - 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The explicit lengths keep the closing NUL in the expected strings. U+1F3E0 needs a surrogate
// pair, so it counts 3 units with the NUL. The bytes ED A0 80 would decode to U+D800, a surrogate,
// which UTF-8 does not allow.
INSTANTIATE_TEST_SUITE_P(
    Loader, Utf8ToUtf16,
    ::testing::Values(ConversionCase{"Ascii", "C:\\a.dll", std::u16string(u"C:\\a.dll", 9), 0},
                      ConversionCase{"Latin", "J\xC3\xBCrgen", std::u16string(u"J\u00FCrgen", 7), 0},
                      ConversionCase{"BeyondTheBasicPlane", "\xF0\x9F\x8F\xA0", std::u16string(u"\U0001F3E0", 3), 0},
                      ConversionCase{"Truncated", "J\xC3", {}, ERROR_NO_UNICODE_TRANSLATION},
                      ConversionCase{"Latin1Byte", "J\xFCrgen", {}, ERROR_NO_UNICODE_TRANSLATION},
                      ConversionCase{"EncodedSurrogate", "\xED\xA0\x80", {}, ERROR_NO_UNICODE_TRANSLATION}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(BindingTest, Win32WideLoadsFindTheFileOfTheUtf8Name) {
  fs::create_directories(root / "pl\xC3\xBCgins");
  const fs::path library = root / "pl\xC3\xBCgins" / "fake.dll";
  fs::copy_file(FakeLibrary("good"), library);
  std::u16string utf16;
  // Every character here lies below U+10000, so each fits one UTF-16 unit and the cast loses
  // nothing.
  for (char32_t c : std::u32string(U"/pl\u00FCgins/fake.dll")) utf16.push_back(static_cast<char16_t>(c));
  std::wstring wide;
  for (unsigned char c : root.string()) wide.push_back(static_cast<wchar_t>(c));   // the test folder is ASCII
  for (char16_t unit : utf16) wide.push_back(static_cast<wchar_t>(unit));

  HMODULE module = LoadLibraryW(wide.c_str());
  ASSERT_NE(module, nullptr);
  // Equal handles show that the wide and the UTF-8 path reach one file. This load adds a
  // reference, hence the two frees.
  EXPECT_EQ(LoadLibraryA(library.c_str()), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));

  // Cuts the 8 characters of "fake.dll" and puts a high surrogate before them. The 'f' that
  // follows is no low surrogate, so the name is not valid UTF-16 and the load must fail as not
  // found.
  const std::wstring loneSurrogate = wide.substr(0, wide.size() - 8) + L'\xD800' + L"fake.dll";
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryW(loneSurrogate.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
