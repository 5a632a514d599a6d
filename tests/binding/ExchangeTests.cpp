// The material-file exchange through the binding the build picks: the library writes the
// material document into the host's temporary folder, the plug-in loads it and takes the
// materials over by index name; any failure leaves the import in its internal mode.
//
// The exchange is the user's and the import's own: folders that others could read or
// change are refused, the library writes under a name of the import's own that is loaded
// and only then renamed, and nothing but the library's materials is taken over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "BuildFixture.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "VEXAL_import_c4d_Melange.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostFolders.h"
#include "host/HostUnitScale.h"

namespace {

using namespace binding_test;

const std::vector<std::string> kLibraryNames = {std::string("VEXAL_melange_v22") + kMaterialLibrarySuffix,
                                                std::string("VEXAL_melange_v22_vc17_x64") + kMaterialLibrarySuffix};

constexpr int32_t kGrassMaterial = 1028461;

struct DocumentMaterial {
  const char* name;
  int32_t type;
};

// A material document as the library writes it, each material telling where it came
// from (data entry 9000: `origin` and its name).
void WriteDocument(const fs::path& path, const std::string& origin,
                   const std::vector<DocumentMaterial>& materials = {{"0", HOST_MATERIAL_STANDARD},
                                                                     {"0_grass", kGrassMaterial},
                                                                     {"1", HOST_MATERIAL_STANDARD}}) {
  HostDocument* doc = HostDocumentAlloc();
  for (const DocumentMaterial& made : materials) {
    HostMaterial* m = HostMaterialAlloc(made.type);
    HostNodeSetName(m, StringFromText(made.name));
    HostContainerSetString(HostNodeGetDataContainer(m), 9000, StringFromText((origin + made.name).c_str()));
    HostDocumentInsertMaterial(doc, m, nullptr);
  }
  ASSERT_TRUE(HostSaveDocument(doc, HostPath::Native(path.c_str())));
  HostFreeDocument(doc);
}

std::string Origin(HostMaterial* m) {
  return m ? HostContainerGetString(HostNodeGetDataContainer(m), 9000, StringFromText("")).Utf8() : "(none)";
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names the tests give the import's own files: 1, 2, 3, ... in turn.
uint64_t g_nextPart = 1;
uint64_t CountingPart() { return g_nextPart++; }
uint64_t AlwaysOne() { return 1; }

class ExchangeTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fs::create_directories(temp());
    fs::permissions(temp(), fs::perms::owner_all, fs::perm_options::replace);
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPath::Native(temp().c_str()));
    WriteDocument(root / "library-document.json", "");
    ::setenv("FAKE_LIBRARY_DOCUMENT", (root / "library-document.json").c_str(), 1);
    g_nextPart = 1;
  }
  void TearDown() override {
    ::unsetenv("FAKE_LIBRARY_DOCUMENT");
    f.reset();
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPath{});
    HostTestSetUserId(-1);
    BindingTest::TearDown();
  }
  void InstallEverywhere(const std::string& fakeCase) {
    for (const std::string& name : kLibraryNames) Install(fakeCase, name);
  }
  // The two-material scene as `sceneName` beside the test, in a document whose unit is
  // 1 mm (0.1 of a centimetre), with its builders made.
  static std::unique_ptr<BuildFixture> Build(const fs::path& scenePath) {
    auto made = MakeBuildFixture(TwoMaterialScene());
    EXPECT_EQ(made->scene->result(), 0);
    made->options().sceneFile = HostPath::Native(scenePath.c_str());
    made->options().lengthScale = 0.01;
    HostUnitScale unit;
    unit.scale = 0.1;
    unit.unit = HOST_UNIT_MM;
    HostValue value;
    value.SetCustomData(unit);
    HostDocumentGetSettings(made->doc, HOST_DOCUMENT_SETTINGS_KIND)->Set(HOST_DOCUMENT_UNITSCALE, value);
    made->MakeBuilders();
    return made;
  }
  // Builds House.VEXAL and prepares its materials; `before` runs on the exchange first.
  void Prepare(const std::string& sceneName = "House.VEXAL", const std::function<void(Melange&)>& before = {}) {
    f = Build(root / sceneName);
    if (before) before(files());
    ASSERT_EQ(f->attrib->PrepareMaterials(), RESULT_OK);
  }
  fs::path temp() const { return root / "tmp"; }
  fs::path Exchange() const { return temp() / "VexalTempFolder"; }
  fs::path WrittenFile() const { return Exchange() / "House_Vexal_Materials_v22.c4d"; }
  Melange& files() { return *f->attrib->MaterialFiles(); }

  // Every file below the test's folder whose name ends so.
  std::vector<fs::path> FilesEndingIn(const std::string& ending) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.path().string().ends_with(ending)) found.push_back(entry.path());
    return found;
  }
  // What the fake library was handed, from the one record of the call it wrote.
  std::string CallRecord() const {
    const std::vector<fs::path> calls = FilesEndingIn(".c4d.call");
    return calls.size() == 1 ? ReadText(calls[0]) : "(" + std::to_string(calls.size()) + " calls)";
  }
  // The entries of the exchange folder other than the fake library's call records.
  std::vector<std::string> ExchangeEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Exchange()))
      if (!entry.path().string().ends_with(".call")) names.push_back(entry.path().filename().string());
    return names;
  }
  bool ConsoleHasPrefix(const std::string& prefix) const {
    for (const std::string& l : Console())
      if (l.starts_with(prefix)) return true;
    return false;
  }

  std::unique_ptr<BuildFixture> f;
};

mode_t Mode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(ExchangeTest, TheLibrarysDocumentIsLoadedAndItsMaterialsTakenOver) {
  InstallEverywhere("good");
  Prepare("House.VEXAL", [](Melange& m) { m.namePart = CountingPart; });
  EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
  EXPECT_TRUE(ConsoleHas("CreateMaterialFile: success"));
  EXPECT_TRUE(ConsoleHas("C4D Engine Material Mode!"));
  ASSERT_EQ(files().groups[0]->written, 1);
  ASSERT_NE(files().groups[0]->document, nullptr);

  // The library wrote a file of the import's own, which now has the material file's name.
  EXPECT_EQ(Mode(Exchange()), 0700u);
  // (The import is done with that name: it holds neither the name nor its lock file.)
  EXPECT_TRUE(files().groups[0]->ownFile.text.empty());
  EXPECT_TRUE(fs::exists(Exchange() / "Vexal-0000000000000001.c4d.call"));
  EXPECT_EQ(ExchangeEntries(), std::vector<std::string>{WrittenFile().filename().string()});
  EXPECT_EQ(ReadText(WrittenFile()), ReadText(root / "library-document.json"));
  const std::string record = CallRecord();
  EXPECT_NE(record.find("\nunitScale=0.1\nunit=4\n"), std::string::npos) << record;

  HostMaterial* copy = files().FindMelangeMaterial(StringFromText("1"));
  EXPECT_EQ(Origin(copy), "1");
  HostNodeFree(copy);
}

struct FailureCase {
  const char* name;
  const char* fakeCase;   // null: no library
  const char* message;    // the binding's line before "CreateMaterialFile: failed"; null: the call succeeds
  const char* document;   // what the library writes: "library", "none" or "garbage"
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExchangeFailures : public ExchangeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExchangeFailures, LeaveTheImportInItsInternalMode) {
  const FailureCase& c = GetParam();
  if (c.fakeCase) InstallEverywhere(c.fakeCase);
  if (std::string(c.document) == "none") ::unsetenv("FAKE_LIBRARY_DOCUMENT");
  if (std::string(c.document) == "garbage") {
    std::ofstream(root / "garbage.json") << "{\"format\": ";
    ::setenv("FAKE_LIBRARY_DOCUMENT", (root / "garbage.json").c_str(), 1);
  }
  Prepare();
  EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeInternal);
  EXPECT_EQ(files().groups[0]->document, nullptr);
  if (c.message) {
    EXPECT_TRUE(ConsoleHas(c.message));
    EXPECT_TRUE(ConsoleHas("CreateMaterialFile: failed"));
    EXPECT_EQ(files().groups[0]->written, 0);
  } else {
    // Written, but nothing that loads: one line says so.
    EXPECT_TRUE(ConsoleHas("CreateMaterialFile: success"));
    EXPECT_TRUE(ConsoleHasPrefix("Vexal failed to load material file: [" + (Exchange() / "Vexal-").string()));
  }
  EXPECT_EQ(files().FindMelangeMaterial(StringFromText("0")), nullptr);
  // No file of the import's own is left behind.
  if (fs::exists(Exchange())) {
    for (const std::string& name : ExchangeEntries()) EXPECT_EQ(name, WrittenFile().filename().string());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ExchangeFailures,
    ::testing::Values(FailureCase{"NoLibrary", nullptr, "Error: Dll file not exist", "library"},
                      FailureCase{"CreateAnswersZero", "create0", "Vexal failed to Create Melange Materials", "library"},
                      FailureCase{"OtherVersion", "dll263", "Different DLL version", "library"},
                      // The library says it wrote a file that is not there: nothing to load.
                      FailureCase{"NothingWritten", "good", nullptr, "none"},
                      FailureCase{"NoDocument", "good", nullptr, "garbage"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A temporary folder someone else could read, plant into or redirect is refused with a
// line saying why; the library is never called and the import keeps its internal mode.
TEST_F(ExchangeTest, FoldersThatAreNotTheUsersAloneAreRefused) {
  const fs::path elsewhere = root / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> plant;
    fs::path refused;
    std::string reason;
  } cases[] = {
      {"the temporary folder is a link",
       [&] {
         fs::rename(temp(), root / "real-tmp");
         fs::create_directory_symlink(root / "real-tmp", temp());
       },
       temp(), "a link"},
      {"the temporary folder is open to others", [&] { fs::permissions(temp(), fs::perms::all); }, temp(),
       "open to others"},
      {"the temporary folder is not the user's", [&] { HostTestSetUserId(static_cast<int64_t>(::geteuid()) + 1); },
       temp(), "not the user's"},
      {"the exchange folder is a link", [&] { fs::create_directory_symlink(elsewhere, Exchange()); }, Exchange(),
       "a link"},
      {"the exchange folder is open to others",
       [&] {
         fs::create_directory(Exchange());
         fs::permissions(Exchange(), fs::perms::all);
       },
       Exchange(), "open to others"},
      {"the exchange folder is a file", [&] { std::ofstream(Exchange()) << "x"; }, Exchange(), "not a folder"},
      {"the exchange folder may be read by the group",
       [&] {
         fs::create_directory(Exchange());
         fs::permissions(Exchange(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::replace);
       },
       Exchange(), "open to others"},
      {"the temporary folder may be written by the group",
       [&] { fs::permissions(temp(), fs::perms::group_all, fs::perm_options::add); }, temp(), "open to others"},
      {"the temporary folder is a file",
       [&] {
         fs::remove_all(temp());
         std::ofstream(temp()) << "planted";
       },
       temp(), "not a folder"},
      // Another user may rename the checked folder away in a folder above that is
      // theirs to write, and put a link in its place.
      {"a folder above is open to others", [&] { fs::permissions(root, fs::perms::all); }, temp(),
       "below a folder others can change: [" + root.string() + "]"},
      {"a folder above may be written by the group",
       [&] { fs::permissions(root, fs::perms::group_write, fs::perm_options::add); }, temp(),
       "below a folder others can change: [" + root.string() + "]"},
      // Only the folder itself is ever made, never one above it.
      {"the temporary folder cannot be made",
       [&] { HostTestSetFolder(HOST_FOLDER_TEMP, HostPath::Native((root / "missing" / "tmp").c_str())); },
       root / "missing" / "tmp", "cannot be made: no such file"},
  };
  InstallEverywhere("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.reset();
    HostTestSetUserId(-1);
    fs::permissions(root,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::remove_all(temp());
    fs::remove_all(root / "real-tmp");
    fs::remove_all(elsewhere);
    fs::create_directory(temp());
    fs::permissions(temp(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPath::Native(temp().c_str()));
    c.plant();
    HostTestClearConsole();
    Prepare();
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeInternal);
    EXPECT_TRUE(ConsoleHas("Vexal refused temporary folder: [" + c.refused.string() + "] " + c.reason)) << Console().size();
    EXPECT_FALSE(ConsoleHasPrefix("CreateMaterialFile: "));
    EXPECT_TRUE(FilesEndingIn(".call").empty());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(root / "missing"));
  }
}

// What others may only look into, or a shared folder above with the sticky bit, is
// safe: nobody else can plant, replace or rename anything there.
TEST_F(ExchangeTest, FoldersOthersCanOnlyReadOrThatAreStickyAreUsed) {
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"the temporary folder may be read by the group",
       [&] { fs::permissions(temp(), fs::perms::group_read, fs::perm_options::add); }},
      {"the temporary folder may be read and entered by all",
       [&] {
         fs::permissions(
             temp(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
             fs::perm_options::add);
       }},
      {"a folder above is open to all, but sticky",
       [&] { fs::permissions(root, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace); }},
  };
  InstallEverywhere("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.reset();
    fs::remove_all(temp());
    fs::create_directory(temp());
    fs::permissions(temp(), fs::perms::owner_all, fs::perm_options::replace);
    c.plant();
    HostTestClearConsole();
    Prepare();
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
    EXPECT_FALSE(ConsoleHasPrefix("Vexal refused temporary folder"));
    EXPECT_EQ(Mode(Exchange()), 0700u);
    EXPECT_TRUE(fs::exists(WrittenFile()));
  }
}

// An import that was stopped leaves its own files behind, its lock file held by nobody;
// the next import removes them before it writes. One stopped by a signal removed its file
// and lock file itself, and what its library's save had beside them is removed too. A
// running import's files (its lock held), a file kept under its own name on purpose (no
// lock file) and anything else in the folder stay.
TEST_F(ExchangeTest, FilesOfStoppedImportsAreReclaimedThoseOfRunningOnesKept) {
  InstallEverywhere("good");
  fs::create_directory(Exchange());
  fs::permissions(Exchange(), fs::perms::owner_all, fs::perm_options::replace);
  const std::string stopped = "Vexal-00000000000000aa", running = "Vexal-00000000000000bb",
                    kept = "Vexal-00000000000000cc", signalled = "Vexal-00000000000000dd";
  struct Entry {
    std::string name;
    bool stays;
  } entries[] = {
      {stopped + ".lock", false},
      {stopped + ".c4d", false},
      {stopped + ".c4d.tmp4242-0", false},
      {running + ".c4d", true},
      {running + ".c4d.tmp4243-0", true},
      {kept + ".c4d", true},
      {signalled + ".c4d.tmp4244-0", false},
      {"House_Vexal_Materials_v22.c4d", true},
      {"Vexal-not-an-import.lock", true},
      {"notes.txt", true},
  };
  for (const Entry& e : entries) std::ofstream(Exchange() / e.name) << "left";
  HostFileLock* held = HostFileLockCreate(HostPath::Native((Exchange() / (running + ".lock")).c_str()));
  ASSERT_NE(held, nullptr);
  Prepare("House.VEXAL", [](Melange& m) { m.namePart = CountingPart; });
  EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(Exchange() / e.name), e.stays) << e.name;
  EXPECT_TRUE(fs::exists(Exchange() / (running + ".lock")));
  // This import is done: none of its own files, its lock file included, is left.
  EXPECT_FALSE(fs::exists(Exchange() / "Vexal-0000000000000001.c4d"));
  EXPECT_FALSE(fs::exists(Exchange() / "Vexal-0000000000000001.lock"));
  HostFileLockRemove(held);
}

// The import's own name is short, so any scene gets its engine materials; a stem too
// long for the material file's name is cut to fit; where the file cannot take its name
// (a folder there), it keeps its own and one line says where and why.
TEST_F(ExchangeTest, TheMaterialsAreTakenOverWhereverTheRenameEnds) {
  constexpr size_t kLongestStem = 255 - std::string("_Vexal_Materials_v22.c4d").size();
  struct Case {
    const char* what;
    std::string stem;
    bool folderAtName;
    const char* reason;  // null: renamed
  } cases[] = {
      {"a stem of 204 bytes", std::string(204, 'h'), false, nullptr},
      {"the longest stem whose name fits", std::string(kLongestStem, 'h'), false, nullptr},
      {"a stem one byte longer", std::string(kLongestStem + 1, 'h'), false, nullptr},
      {"a folder at the material file's name", "House", true, " is a folder"},
  };
  InstallEverywhere("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.reset();
    fs::remove_all(Exchange());
    g_nextPart = 1;
    const fs::path named = Exchange() / (c.stem + "_Vexal_Materials_v22.c4d");
    if (c.folderAtName) {
      fs::create_directory(Exchange());
      fs::permissions(Exchange(), fs::perms::owner_all, fs::perm_options::replace);
      fs::create_directory(named);
    }
    HostTestClearConsole();
    Prepare(c.stem + ".VEXAL", [](Melange& m) { m.namePart = CountingPart; });
    EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
    HostMaterial* copy = files().FindMelangeMaterial(StringFromText("1"));
    EXPECT_EQ(Origin(copy), "1");
    if (copy) HostNodeFree(copy);
    const fs::path own = Exchange() / "Vexal-0000000000000001.c4d";
    const fs::path file = files().groups[0]->file.text;
    const std::string line = "Vexal kept material file under its own name: [" + own.string() + "] not renamed to [" +
                             file.string() + "] [" + (c.reason ? file.string() + c.reason : "") + "]";
    EXPECT_EQ(ConsoleHas(line), c.reason != nullptr) << line;
    if (!c.reason) {
      EXPECT_FALSE(ConsoleHasPrefix("Vexal kept material file under its own name"));
    }
    EXPECT_EQ(fs::is_regular_file(own), c.reason != nullptr);
    EXPECT_EQ(fs::is_regular_file(file), c.reason == nullptr);
    EXPECT_EQ(file == named, c.stem.size() <= kLongestStem);
    EXPECT_FALSE(fs::exists(Exchange() / "Vexal-0000000000000001.lock"));
    // The file kept under its own name is no stopped import's: the next import leaves it.
    if (c.reason) {
      f.reset();
      Prepare(c.stem + ".VEXAL");
      EXPECT_TRUE(fs::is_regular_file(own));
    }
  }
}

// A stem too long for the material file's name keeps its start, cut at a character, and
// a mark made from the whole stem: the next import of the scene replaces its file, and
// scenes whose long names begin alike each keep their own.
TEST_F(ExchangeTest, ALongSceneNameKeepsOneMaterialFileOfItsOwn) {
  const std::string tail = "_Vexal_Materials_v22.c4d";
  const std::string alike(240, 'h');
  std::string twoByteCharacters;  // 'Ü' 125 times
  for (int i = 0; i < 125; ++i) twoByteCharacters += "\xc3\x9c";
  struct Case {
    const char* what;
    std::string stem;
    size_t files;  // in the exchange folder afterwards
  } cases[] = {
      {"a long stem", alike + "-first", 1},
      {"the same stem again", alike + "-first", 1},
      {"a stem that begins alike", alike + "-second", 2},
      {"the first again", alike + "-first", 2},
      // Two bytes a character: a cut between them would leave no valid name.
      {"a stem of two-byte characters", twoByteCharacters, 3},
  };
  InstallEverywhere("good");
  std::map<std::string, fs::path> fileOf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.reset();
    HostTestClearConsole();
    Prepare(c.stem + ".VEXAL");
    EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
    EXPECT_FALSE(ConsoleHasPrefix("Vexal kept material file under its own name"));
    const fs::path file = files().groups[0]->file.text;
    const std::string name = file.filename().string();
    EXPECT_TRUE(fs::is_regular_file(file)) << name;
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(tail)) << name;
    const size_t mark = name.rfind('~');
    ASSERT_NE(mark, std::string::npos) << name;
    EXPECT_EQ(name.size() - mark, 17 + tail.size()) << name;
    EXPECT_EQ(c.stem.compare(0, mark, name, 0, mark), 0) << name;
    EXPECT_NE(static_cast<unsigned char>(c.stem[mark]) & 0xC0, 0x80) << "cut inside a character: " << name;
    const auto [it, first] = fileOf.try_emplace(c.stem, file);
    if (!first) {
      EXPECT_EQ(it->second, file) << "the same scene, another name";
    }
    EXPECT_EQ(ExchangeEntries().size(), c.files);
  }
}

// A file at the name the import picked for its own is passed over; the library writes
// under the next name, and the planted file is neither loaded nor changed.
TEST_F(ExchangeTest, AFileAtTheImportsOwnNameIsNeverUsed) {
  struct Case {
    const char* what;
    uint64_t (*part)();
    bool written;
  } cases[] = {
      {"the next name is free", CountingPart, true},
      {"every name is taken", AlwaysOne, false},
  };
  InstallEverywhere("good");
  const fs::path planted = Exchange() / "Vexal-0000000000000001.c4d";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.reset();
    g_nextPart = 1;
    fs::remove_all(Exchange());
    fs::create_directory(Exchange());
    fs::permissions(Exchange(), fs::perms::owner_all, fs::perm_options::replace);
    WriteDocument(planted, "planted");
    const std::string plantedText = ReadText(planted);
    Prepare("House.VEXAL", [&](Melange& m) { m.namePart = c.part; });
    EXPECT_EQ(ReadText(planted), plantedText);
    EXPECT_FALSE(fs::exists(planted.string() + ".call"));
    HostMaterial* copy = files().FindMelangeMaterial(StringFromText("1"));
    EXPECT_EQ(Origin(copy), c.written ? "1" : "(none)");
    if (copy) HostNodeFree(copy);
    EXPECT_EQ(f->attrib->GetMaterialMode(), c.written ? kMaterialModeC4d : kMaterialModeInternal);
    EXPECT_TRUE(ConsoleHas(c.written ? "CreateMaterialFile: success" : "CreateMaterialFile: failed"));
  }
}

// Two imports at once of two scenes of the same name: each writes its own file and loads
// exactly that one, however their steps interleave.
TEST_F(ExchangeTest, TwoImportsAtOnceOfScenesOfOneNameKeepTheirOwnMaterials) {
  InstallEverywhere("good");
  WriteDocument(root / "first.json", "first-");
  WriteDocument(root / "second.json", "second-");
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  std::unique_ptr<BuildFixture> first = Build(root / "a" / "s.VEXAL");
  std::unique_ptr<BuildFixture> second = Build(root / "b" / "s.VEXAL");
  Melange& one = *first->attrib->MaterialFiles();
  Melange& two = *second->attrib->MaterialFiles();
  ::setenv("FAKE_LIBRARY_DOCUMENT", (root / "first.json").c_str(), 1);
  ASSERT_TRUE(one.CreateMaterialFile());
  ::setenv("FAKE_LIBRARY_DOCUMENT", (root / "second.json").c_str(), 1);
  ASSERT_TRUE(two.CreateMaterialFile());
  EXPECT_NE(one.groups[0]->ownFile.text, two.groups[0]->ownFile.text);
  // Neither import's files are taken for another's leftovers while it works.
  EXPECT_TRUE(fs::exists(one.groups[0]->ownFile.text));
  EXPECT_EQ(one.groups[0]->file.text, two.groups[0]->file.text);
  ASSERT_TRUE(one.LoadMaterialFiles());
  ASSERT_TRUE(two.LoadMaterialFiles());
  for (const char* name : {"0", "1"}) {
    HostMaterial* mine = one.FindMelangeMaterial(StringFromText(name));
    HostMaterial* theirs = two.FindMelangeMaterial(StringFromText(name));
    EXPECT_EQ(Origin(mine), std::string("first-") + name);
    EXPECT_EQ(Origin(theirs), std::string("second-") + name);
    HostNodeFree(mine);
    HostNodeFree(theirs);
  }
  // The material file is the one loaded last.
  EXPECT_EQ(ReadText(Exchange() / "s_Vexal_Materials_v22.c4d"), ReadText(root / "second.json"));
  second.reset();
  first.reset();
}

// Only materials of the kinds the library writes are taken over; other nodes in the
// document's material list answer no look-up.
TEST_F(ExchangeTest, OnlyTheLibrarysMaterialsAreTakenOver) {
  WriteDocument(root / "mixed.json", "",
                {{"0", HOST_OBJECT_POLYGON},
                 {"0", HOST_MATERIAL_STANDARD},
                 {"0_grass", kGrassMaterial},
                 {"1", HOST_OBJECT_NULL},
                 {"2", HOST_SHADER_BITMAP},
                 {"3", 5704}});
  ::setenv("FAKE_LIBRARY_DOCUMENT", (root / "mixed.json").c_str(), 1);
  InstallEverywhere("good");
  Prepare();
  ASSERT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
  struct Case {
    const char* name;
    int32_t type;   // 0: not taken over
  } cases[] = {{"0", HOST_MATERIAL_STANDARD}, {"0_grass", kGrassMaterial}, {"1", 0}, {"2", 0}, {"3", 0}};
  for (const Case& c : cases) {
    HostTestClearConsole();
    HostMaterial* copy = files().FindMelangeMaterial(StringFromText(c.name));
    EXPECT_EQ(copy ? HostNodeGetType(copy) : 0, c.type) << c.name;
    EXPECT_EQ(ConsoleHas(std::string("Warning: Material Idx ") + c.name + " not found in melange materials"), c.type == 0)
        << c.name;
    if (copy) HostNodeFree(copy);
  }
}

// The material file keeps the scene's whole name; only the scene file's suffix goes.
TEST_F(ExchangeTest, TheMaterialFileKeepsTheWholeSceneName) {
  struct Case {
    const char* scene;
    const char* file;
  } cases[] = {
      {"House.VEXAL", "House_Vexal_Materials_v22.c4d"},
      {"my.house.VEXAL", "my.house_Vexal_Materials_v22.c4d"},
      {"a.b.c.vexal", "a.b.c_Vexal_Materials_v22.c4d"},
      {"House", "House_Vexal_Materials_v22.c4d"},
  };
  InstallEverywhere("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    f.reset();
    Prepare(c.scene);
    EXPECT_EQ(f->attrib->GetMaterialMode(), kMaterialModeC4d);
    EXPECT_EQ(files().groups[0]->file.text, (Exchange() / c.file).string());
    EXPECT_TRUE(fs::exists(Exchange() / c.file));
  }
}

}  // namespace
