// The Windows binding on the real DLL and the real Windows loader (run under Wine): the
// built library is loaded from <plug-in folder>\melange\, checked, called with the records
// of a real engine-mode scene and freed, and its document equals the Linux library's for
// the same records; every refusal gives its one message with the loader's own last error;
// a plug-in folder outside ASCII loads; and the DLL writes its file by a UTF-16 name, or
// nothing at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "MaterialRecordFile.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_MaterialLibraryBinding.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_melange_Interface.h"
#include "WindowsHostServices.h"

namespace {

namespace fs = std::filesystem;
using namespace windows_test;
using WinBinding::MaterialLibraryBinding;

const std::string kLibraryName = "VEXAL_melange_v22_vc17_x64.dll";

// A folder of the build machine, as Wine shows it on drive Z:.
fs::path BuildFolder(const char* unixPath) {
  std::string path = std::string("Z:") + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return FromUtf8(path);
}
fs::path BuiltLibrary() { return BuildFolder(VEXAL_PLUGIN_DIR) / "melange" / kLibraryName; }
fs::path FakeLibrary(const std::string& name) { return BuildFolder(VEXAL_FAKE_LIBRARY_DIR) / name / "fake.dll"; }
fs::path Reference(const char* name) { return BuildFolder(VEXAL_REFERENCE_DIR) / name; }

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Equal bytes, or where they first differ.
::testing::AssertionResult SameBytes(const fs::path& file, const fs::path& reference) {
  const std::string a = Bytes(file), b = Bytes(reference);
  if (a == b && !a.empty()) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return ::testing::AssertionFailure() << ToUtf8(file) << " holds " << a.size() << " bytes, the Linux library's "
                                       << b.size() << "; first difference at " << at << ": \""
                                       << a.substr(at, 40) << "\" against \"" << b.substr(at, 40) << "\"";
}

bool IsLoaded(const fs::path& module) { return GetModuleHandleW(module.c_str()) != nullptr; }

// Every file and folder below `root`, as UTF-8 paths relative to it.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.insert(ToUtf8(fs::relative(entry.path(), root)));
  return names;
}

// The texture folder of a document at `file`, as the Linux side's is beside its own.
fs::path TexturesBeside(const fs::path& file) { return file.parent_path() / record_file::kTextureFolderName; }

class WineBindingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loaded = record_file::Read(ToUtf8(Reference(record_file::kRecordsName)), &records); }

  void SetUp() override {
    ASSERT_TRUE(loaded) << "no material records in " << ToUtf8(Reference(record_file::kRecordsName))
                        << " (the test's windows_reference step writes them)";
    static int counter = 0;
    root = fs::temp_directory_path() /
           ("vexal-windows-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    fs::remove_all(root);
    fs::create_directories(root);
    const auto count = static_cast<int32_t>(records.materials.size());
    ASSERT_TRUE(scene.materials.Allocate(count));
    std::memcpy(static_cast<void*>(scene.materials.data()), records.materials.data(),
                records.materials.size() * sizeof(MaterialRecord));
    scene.materialCount = count;
    options.lengthScale = record_file::kLengthScale;
    ClearConsole();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // A plug-in folder at `folder`, with melange\ unless told otherwise.
  fs::path MakePlugin(const fs::path& folder, bool withMelange = true) {
    fs::create_directories(withMelange ? folder / "melange" : folder);
    SetPluginFolder(ToUtf8(folder));
    return folder;
  }

  // One material file as the exchange writes it: a binding made, called and deleted.
  bool RunBinding(const fs::path& materialFile) {
    options.textureFolder = HostPath::Native(ToUtf8(TexturesBeside(materialFile)).c_str());
    MaterialLibraryBinding binding(&scene, &options, 22);
    const bool written =
        binding.CreateMaterialsThroughLibrary(HostPath::Native(ToUtf8(materialFile).c_str()), options.textureFolder,
                                              record_file::kUnitScale, record_file::kUnit);
    loadedWhileBound = binding.Library() != nullptr;
    return written;
  }

  static inline record_file::Records records;
  static inline bool loaded = false;
  fs::path root;
  SceneModel scene;
  ImportOptions options;
  bool loadedWhileBound = false;
};

// One row: what lies in melange\, the messages after "Dll path: ...", the answer, whether
// the loader took the file and whether CreateMelangeMaterialFile ran.
struct LibraryCase {
  const char* name;
  const char* library;   // "built", a fake library's case, "" for a file that is no DLL, null for no melange\ folder
  std::vector<std::string> messages;   // "{path}" stands for the library path
  bool result;
  bool loads;
  bool createCalled;
};
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class RealLoader : public WineBindingTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(RealLoader, LoadsChecksCallsAndFreesTheLibrary) {
  const LibraryCase& c = GetParam();
  const fs::path plugin = MakePlugin(root / "plugins" / "VEXAL_import_2026", c.library != nullptr);
  const fs::path library = plugin / "melange" / kLibraryName;
  if (c.library && std::string(c.library) == "built") fs::copy_file(BuiltLibrary(), library);
  else if (c.library && *c.library) fs::copy_file(FakeLibrary(c.library), library);
  else if (c.library) std::ofstream(library) << "not a library";
  const fs::path materialFile = root / "house-shader-trees_Vexal_Materials_v22.c4d";

  SetLastError(5);   // left over from something else
  EXPECT_EQ(RunBinding(materialFile), c.result);
  EXPECT_EQ(loadedWhileBound, c.loads);
  EXPECT_FALSE(IsLoaded(library)) << "freed with the binding";

  const std::string path = ToUtf8(library);
  std::vector<std::string> expected{"Dll path: " + path};
  for (std::string m : c.messages) {
    if (const auto at = m.find("{path}"); at != std::string::npos) m.replace(at, 6, path);
    expected.push_back(m);
  }
  EXPECT_EQ(Console(), expected);

  const bool fake = c.library && *c.library && std::string(c.library) != "built";
  fs::path called = materialFile;
  if (fake) called += ".call";
  EXPECT_EQ(fs::exists(called), c.createCalled);
  if (c.result) {
    EXPECT_TRUE(SameBytes(materialFile, Reference(record_file::kDocumentName)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RealLoader,
    ::testing::Values(
        LibraryCase{"BuiltLibrary", "built", {}, true, true, true},
        LibraryCase{"DllVersion263", "dll263", {"Different DLL version"}, false, true, false},
        LibraryCase{"WithoutDllVersion", "nodllversion", {"Vexal failed to get dll version: [127]"}, false, true, false},
        LibraryCase{"WithoutCompilerVersion", "nocompiler", {"Vexal failed to get compiler version: [127]"}, false, true,
                    false},
        LibraryCase{"WithoutCreate", "nocreate", {"Vexal failed to get Create Materials: [127]"}, false, true, false},
        LibraryCase{"CreateAnswersZero", "create0", {"Vexal failed to Create Melange Materials"}, false, true, true},
        LibraryCase{"NotALibrary", "", {"Vexal failed to load DLL: [{path}] [193]"}, false, false, false},
        LibraryCase{"MissingMelangeFolder", nullptr, {"Error: Dll file not exist"}, false, false, false}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

// A user folder with an accent: LoadLibraryA on the UTF-8 bytes would read them in the
// ANSI code page and miss the file; the binding's UTF-16 path finds it, and the document
// goes to a material file below that folder.
TEST_F(WineBindingTest, APluginFolderOutsideAsciiLoadsTheLibrary) {
  ASSERT_EQ(GetACP(), 1252u) << "the test runs with the ANSI code page 1252 (tests/windows/wine-run sets the locale)";
  const fs::path user = root / FromUtf8("J\xC3\xBCrgen");
  const fs::path plugin = MakePlugin(user / FromUtf8("pl\xC3\xBCgins") / "VEXAL_import_2026");
  const fs::path library = plugin / "melange" / kLibraryName;
  fs::copy_file(BuiltLibrary(), library);
  fs::create_directories(user / "Temp" / "VexalTempFolder");
  const fs::path materialFile = user / "Temp" / "VexalTempFolder" / FromUtf8("H\xC3\xA4uschen_Vexal_Materials_v22.c4d");

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryA(ToUtf8(library).c_str()), nullptr) << "UTF-8 bytes read as code page 1252 name no file";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  EXPECT_TRUE(RunBinding(materialFile));
  EXPECT_TRUE(loadedWhileBound);
  EXPECT_FALSE(IsLoaded(library));
  EXPECT_EQ(Console(), std::vector<std::string>{"Dll path: " + ToUtf8(library)});
  EXPECT_TRUE(SameBytes(materialFile, Reference(record_file::kDocumentName)));
}

// The DLL as built: exactly the four exports by name, nothing imported but system DLLs, and
// the three versions the binding requires.
TEST_F(WineBindingTest, TheDllExportsFourNamesAndNeedsOnlySystemDlls) {
  const HMODULE module = LoadLibraryW(BuiltLibrary().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);

  const IMAGE_DATA_DIRECTORY& exportEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportEntry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::set<std::string> exported;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) exported.insert(reinterpret_cast<const char*>(base + names[i]));
  EXPECT_EQ(exported, (std::set<std::string>{"CreateMelangeMaterialFile", "GetCompilerVersion", "GetDllVersion",
                                             "GetPlatform"}));
  EXPECT_EQ(exports->NumberOfFunctions, 4u) << "no export by ordinal alone";

  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const IMAGE_DATA_DIRECTORY& importEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importEntry.VirtualAddress);
       import->Name != 0; ++import) {
    const std::string dll = reinterpret_cast<const char*>(base + import->Name);
    EXPECT_TRUE(fs::exists(fs::path(system) / dll)) << dll << " is no system DLL";
  }

  const auto version = [&](const char* name) {
    return reinterpret_cast<GetDllVersionFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))();
  };
  EXPECT_EQ(version(kMelangeGetDllVersionName), 262);
  EXPECT_EQ(version(kMelangeGetCompilerVersionName), 1944);
  EXPECT_EQ(version(kMelangeGetPlatformName), 64);
  EXPECT_TRUE(FreeLibrary(module));
}

// The DLL's own file writing: a name outside ASCII is written by its UTF-16 form; a path
// it cannot write gives 0 and leaves nothing behind.
struct FileCase {
  const char* name;
  const char* target;                     // UTF-8, below the test's folder
  std::vector<std::string> folders;       // made first
  int32_t result;
  std::set<std::string> listing;          // what the test's folder holds afterwards
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class LibraryFileWriting : public WineBindingTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LibraryFileWriting, WritesTheWholeDocumentOrNothing) {
  const FileCase& c = GetParam();
  for (const std::string& folder : c.folders) fs::create_directories(root / FromUtf8(folder));
  const HMODULE module = LoadLibraryW(BuiltLibrary().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  const auto create = reinterpret_cast<CreateMelangeMaterialFileFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, kMelangeCreateMaterialFileName)));
  ASSERT_NE(create, nullptr);

  const std::string target = ToUtf8(root) + "\\" + c.target;
  const std::string textures = ToUtf8(TexturesBeside(root / FromUtf8(c.target)));
  EXPECT_EQ(create(target.c_str(), textures.c_str(), scene.materials.data(), scene.materialCount,
                   record_file::kLengthScale, record_file::kUnitScale, record_file::kUnit),
            c.result);
  FreeLibrary(module);
  EXPECT_EQ(Listing(root), c.listing);
  if (c.result) {
    EXPECT_TRUE(SameBytes(root / FromUtf8(c.target), Reference(record_file::kDocumentName)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LibraryFileWriting,
    ::testing::Values(
        FileCase{"NameOutsideAscii", "J\xC3\xBCrgen\\Mat\xC3\xA9riaux_v22.c4d", {"J\xC3\xBCrgen"}, 1,
                 {"J\xC3\xBCrgen", "J\xC3\xBCrgen\\Mat\xC3\xA9riaux_v22.c4d"}},
        FileCase{"FolderMissing", "missing\\Materials_v22.c4d", {}, 0, {}},
        FileCase{"FolderAtThePath", "Materials_v22.c4d", {"Materials_v22.c4d"}, 0, {"Materials_v22.c4d"}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace
