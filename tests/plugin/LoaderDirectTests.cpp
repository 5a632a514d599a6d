// The scene loader: the file test, the hand-over container, the import on the main
// thread, and the documents it may close, each at most once.
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PluginFixture.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_LoaderDirect.h"
#include "host/HostFile.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the import command 1027289: records what it was given and what the
// hand-over container held then.
struct ImportRecord {
  // Both vectors grow by one entry for each run of the command, so their sizes also count the
  // imports. The path and the merge flag keep only the last run's values.
  std::vector<HostDocument*> documents;
  std::vector<bool> onMainThread;
  std::string path;
  bool merge = false;
  // What the command returns; a test sets it to false to see a failed import passed on to the
  // caller.
  bool answer = true;
};
// The command object is handed to the host at registration, so the tests read its record through
// this global. SetUp resets it for each test, and some tests reset it again to drop the imports of
// their preparation.
ImportRecord g_imports;

class RecordingImport final : public HostCommandData {
 public:
  bool Execute(HostDocument* doc) override {
    g_imports.documents.push_back(doc);
    g_imports.onMainThread.push_back(HostIsMainThread());
    // Read while the command runs, so the values prove that the loader filled the container before
    // it started the import.
    const HostContainer* c = HostGetPluginPrefs(LOADER_DIRECT_ID);
    g_imports.path = HostContainerGetPath(c, LOADER_PREFS_FILE).text;
    g_imports.merge = HostContainerGetBool(c, LOADER_PREFS_MERGE, false);
    return g_imports.answer;
  }
};

class LoaderDirectTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    g_imports = ImportRecord();
    // The loader is registered under this string and its registration fails when the string is
    // blank, so it must be set first.
    HostTestSetResourceString(IDS_LOADERNAME, "VEXAL Scene Import");
    ASSERT_TRUE(RegisterLoaderDirect());
    // Test name and process id together keep parallel runs of the tests out of each other's
    // folder.
    folder_ = fs::temp_directory_path() /
              ("vexal_loader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
    fs::create_directories(folder_);
    scene_ = (folder_ / "house.VEXAL").string();
    // The magic alone is enough, because the recording import takes the path and never opens the
    // file.
    std::ofstream(scene_) << "VXALBIN";
  }
  void TearDown() override {
    fs::remove_all(folder_);
    PluginTest::TearDown();
  }
  // Not part of SetUp, because one test needs the loader without its import command.
  static void RegisterImport() {
    ASSERT_TRUE(HostRegisterCommand(DIRECT_IMPORT_COMMAND_ID, Utf8Text("Import"), 0, nullptr, HostString(),
                                    new RecordingImport()));
  }
  // Allocating alone does not open a document: it must be inserted to appear in the host's list,
  // and it is then made active explicitly.
  static HostDocument* OpenDocument() {
    HostDocument* doc = HostDocumentAlloc();
    HostInsertDocument(doc);
    HostSetActiveDocument(doc);
    return doc;
  }
  static std::vector<HostDocument*> OpenDocuments() {
    std::vector<HostDocument*> docs;
    for (HostDocument* d = HostGetFirstDocument(); d; d = HostGetNextDocument(d)) docs.push_back(d);
    return docs;
  }
  // The link is resolved anew on each call, so it gives null once the target document has been
  // closed.
  static HostDocument* StoredTarget() {
    return static_cast<HostDocument*>(HostContainerGetLink(HostGetPluginPrefs(LOADER_DIRECT_ID), LOADER_PREFS_TARGET));
  }
  // The load as a host that keeps its target open would make it: on the main thread,
  // the target open beside the active document, which takes the import.
  struct Loaded {
    HostDocument* target;
    HostDocument* active;
  };
  // The target is inserted first and a second document is then made active, so the two differ. The
  // loader is called directly, because HostLoadFile drops the document it made for the load and
  // would leave no open target to test.
  Loaded LoadBesideAnOpenTarget(int32_t flags = 0) {
    Loaded loaded{HostDocumentAlloc(), nullptr};
    HostInsertDocument(loaded.target);
    loaded.active = OpenDocument();
    LoaderDirect loader;
    HostNode node(LOADER_DIRECT_ID);
    // The answer is a user break for a merge flag too, since the import went to a document other
    // than the target.
    EXPECT_EQ(
        loader.LoadFile(&node, HostPath::Native(scene_.c_str()), loaded.target, flags, nullptr, HostCurrentThread()),
        HOST_FILEERROR_USERBREAK);
    return loaded;
  }
  fs::path folder_;
  std::string scene_;
};

TEST_F(LoaderDirectTest, OnlyTheNamesSuffixDecides) {
  LoaderDirect loader;
  const uint8_t scene[] = {'V', 'X', 'A', 'L', 'B', 'I', 'N'};
  struct Case {
    const char* name;
    bool accepted;
  };
  // The same scene bytes go with every name, so only the name can change the answer. Case does not
  // matter, the dot belongs to the suffix, and the suffix must end the name: house.vexal passes,
  // houseVEXAL and house.VEXAL.bak do not.
  for (const Case& c : {Case{"house.VEXAL", true}, Case{"C:\\models\\house.vexal", true}, Case{"house.VEXAL.bak", false},
                        Case{"houseVEXAL", false}, Case{"house.c4d", false}}) {
    EXPECT_EQ(loader.AcceptsFile(nullptr, HostPath::Native(c.name), scene, sizeof scene), c.accepted) << c.name;
  }
}

TEST_F(LoaderDirectTest, OpenImportsIntoTheActiveDocumentOnTheMainThreadAndAnswersUserBreak) {
  RegisterImport();
  HostDocument* active = OpenDocument();
  const HostPath file = HostPath::Native(scene_.c_str());
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), HOST_FILEERROR_USERBREAK);
  EXPECT_EQ(g_imports.documents, std::vector<HostDocument*>{active});
  EXPECT_EQ(g_imports.onMainThread, std::vector<bool>{true});
  EXPECT_EQ(g_imports.path, scene_);
  EXPECT_FALSE(g_imports.merge);
  // The host dropped its own document; the stored link reads null, not a dangling pointer.
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{active});
  EXPECT_EQ(StoredTarget(), nullptr);
  // The last two lines appear because no hand-over container exists before the first load. The
  // second load below prints 5 - 2 = 3 lines.
  const std::vector<std::string> first = {"=====================================",
                                          "File Opened from File Menu: " + scene_,
                                          "=====================================",
                                          "Not Found BaseContainer: Direct Loader",
                                          "====================================="};
  EXPECT_EQ(Console(), first);

  HostTestClearConsole();
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), HOST_FILEERROR_USERBREAK);
  EXPECT_EQ(Console().size(), 3u);   // the container is there now
  EXPECT_EQ(HostTestGetStatus().text, "");
}

TEST_F(LoaderDirectTest, OpenWithNoDocumentOpensOneForTheImport) {
  RegisterImport();
  EXPECT_EQ(HostLoadFile(HostPath::Native(scene_.c_str()), 0, nullptr), HOST_FILEERROR_USERBREAK);
  // The one document left is the new one made for the import; the host's own document for the load
  // is gone.
  ASSERT_EQ(OpenDocuments().size(), 1u);
  EXPECT_EQ(g_imports.documents, OpenDocuments());
  EXPECT_EQ(HostGetActiveDocument(), OpenDocuments()[0]);
}

TEST_F(LoaderDirectTest, AMergeImportsIntoTheTargetWhichMessage1054062ThenNeverCloses) {
  RegisterImport();
  HostDocument* doc = OpenDocument();
  // Target and active document are the same here, so the load answers with no error, where an open
  // answers with a user break.
  EXPECT_EQ(HostLoadFile(HostPath::Native(scene_.c_str()), HOST_LOADFLAG_MERGE, doc), HOST_FILEERROR_NONE);
  EXPECT_EQ(g_imports.documents, std::vector<HostDocument*>{doc});
  EXPECT_TRUE(g_imports.merge);
  EXPECT_EQ(StoredTarget(), nullptr);
  EXPECT_FALSE(CloseUnusedLoaderDocument());
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{doc});
}

TEST_F(LoaderDirectTest, WithoutTheImportCommandNothingIsImportedAndTheAnswerStillComparesDocuments) {
  HostDocument* doc = OpenDocument();
  EXPECT_EQ(HostLoadFile(HostPath::Native(scene_.c_str()), 0, nullptr), HOST_FILEERROR_USERBREAK);
  // The two loads differ in their answer although neither imports anything: it depends on whether
  // the target is the document chosen for the import, not on the import's success.
  EXPECT_EQ(HostLoadFile(HostPath::Native(scene_.c_str()), HOST_LOADFLAG_MERGE, doc), HOST_FILEERROR_NONE);
  EXPECT_FALSE(ExecuteDirectImportCommand(doc));
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{doc});
}

TEST_F(LoaderDirectTest, Message1054062ClosesAnUnusedOpenTargetOnce) {
  RegisterImport();
  const auto [target, active] = LoadBesideAnOpenTarget();
  EXPECT_EQ(g_imports.documents, std::vector<HostDocument*>{active});
  EXPECT_EQ(StoredTarget(), target);

  // The first call closes the target and reports it. The second finds the link empty, answers
  // false and must leave the active document alone.
  EXPECT_TRUE(CloseUnusedLoaderDocument());
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{active});
  EXPECT_FALSE(CloseUnusedLoaderDocument());
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{active});
  EXPECT_EQ(HostTestRedrawRequests(), 2);
}

TEST_F(LoaderDirectTest, Message1054062LeavesATargetThatWasClosedElsewhereAndADocumentMadeAfterIt) {
  RegisterImport();
  HostDocument* target = LoadBesideAnOpenTarget().target;
  // Closed behind the loader's back: the stored link must now give nothing, even if a new document
  // gets the same address.
  HostKillDocument(target);
  // A document made now may well take the freed target's place in memory.
  HostDocument* fresh = OpenDocument();
  // The whole list is compared, so closing either the active or the fresh document by mistake
  // would show.
  const std::vector<HostDocument*> open = OpenDocuments();
  EXPECT_FALSE(CloseUnusedLoaderDocument());
  EXPECT_EQ(OpenDocuments(), open);
  EXPECT_TRUE(IsDocumentOpen(fresh));
}

TEST_F(LoaderDirectTest, RunDirectImportClosesTheTargetOnceAndImportsIntoThePreviousDocument) {
  RegisterImport();
  HostDocument* previous = LoadBesideAnOpenTarget().active;
  // Drops the import made by the load, so that the record holds only what RunDirectImport causes.
  g_imports = ImportRecord();

  EXPECT_TRUE(RunDirectImport());
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{previous});
  EXPECT_EQ(StoredTarget(), nullptr);
  // Again: the target is gone and is not freed a second time.
  EXPECT_TRUE(RunDirectImport());
  // Two runs give two imports, both into the document that was active at the load, although the
  // target was closed only by the first.
  EXPECT_EQ(g_imports.documents, (std::vector<HostDocument*>{previous, previous}));
  EXPECT_FALSE(CloseUnusedLoaderDocument());
  EXPECT_EQ(OpenDocuments(), std::vector<HostDocument*>{previous});

  // The command's own answer comes back as the result of RunDirectImport.
  g_imports.answer = false;
  EXPECT_FALSE(RunDirectImport());
}

TEST_F(LoaderDirectTest, RunDirectImportOpensANewDocumentWhenThePreviousOneIsClosed) {
  RegisterImport();
  // Only the target is left open now. RunDirectImport closes it and opens a new document, so the
  // count goes from 1 to 0 and back to 1.
  HostKillDocument(LoadBesideAnOpenTarget().active);
  g_imports = ImportRecord();

  EXPECT_TRUE(RunDirectImport());
  const std::vector<HostDocument*> open = OpenDocuments();
  ASSERT_EQ(open.size(), 1u);   // the target closed, one new document
  EXPECT_EQ(g_imports.documents, open);
  EXPECT_EQ(HostGetActiveDocument(), open[0]);
}

TEST_F(LoaderDirectTest, ResolveTakesTheActiveDocumentForAMergeOrAnUnchangedActiveDocument) {
  EXPECT_EQ(ResolveImportDocument(false), nullptr);   // no container
  // The merge flag is set although target and active document differ. The active one is still
  // chosen, and both remain open.
  HostDocument* active = LoadBesideAnOpenTarget(HOST_LOADFLAG_MERGE).active;
  EXPECT_EQ(ResolveImportDocument(true), active);
  EXPECT_EQ(OpenDocuments().size(), 2u);   // a merge never closes the target
  EXPECT_FALSE(IsDocumentOpen(nullptr));
}

}  // namespace
