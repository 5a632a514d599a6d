// Plug-in kinds, modules, the file menu's open and merge through scene loaders, and
// the command and view services.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace fs = std::filesystem;

namespace {

HostString Text(const char* s) { return HostStringFromCString(s, HOST_ENC_UTF8); }

// An empty type of its own, so that a dynamic_cast can tell that node data really came from
// AllocCountingNode.
class CountingNode final : public HostNodeData {};
HostNodeData* AllocCountingNode() { return new CountingNode(); }
// A valid allocator that yields no data: registration takes it, and the null shows only when node
// data is made.
HostNodeData* AllocNothing() { return nullptr; }

class SilentMessages final : public HostMessageData {
 public:
  // The flag, when given, is written by the destructor, so it must outlive the handler.
  explicit SilentMessages(bool* deleted = nullptr) : deleted_(deleted) {}
  ~SilentMessages() override {
    if (deleted_) *deleted_ = true;
  }
  bool OnMessage(int32_t, const HostContainer&) override { return true; }

 private:
  bool* deleted_;
};

// --- a scene loader whose behaviour each test sets -----------------------------------------
struct LoaderScript {
  // AcceptsFile answers by this suffix alone; the file's content plays no part.
  std::string suffix = "scn";
  int32_t answer = HOST_FILEERROR_NONE;
  bool freeTarget = false;        // frees the target itself, as a plug-in may
  HostString errorText;
  // What the call saw.
  int32_t loads = 0;
  // Ids of the loader nodes asked, in the order of asking, so a test sees both who was asked and
  // who was not.
  std::vector<int32_t> askedIds;
  std::string probe;
  // May dangle once an open has failed or freeTarget is set: compare it, but do not follow it.
  HostDocument* target = nullptr;
  // Taken while the document is alive. Looking the serial up later shows whether the document is
  // gone without touching the old pointer.
  uint64_t targetSerial = 0;
  int32_t flags = 0;
  // This and the next flag start at the opposite of what the tests expect, so a load that did not
  // run cannot pass for a good one.
  bool loadOnMainThread = true;
  bool jobOnMainThread = false;
  // Where the load throws std::bad_alloc: on the loader's thread after its job, or in
  // the job it hands to the main thread.
  enum class OutOfMemory { Never, OnThread, InJob } outOfMemory = OutOfMemory::Never;
  // Set once the hand-over to the main thread has returned. It stays false if the job's exception
  // comes through into the loader.
  bool wentOnAfterJob = false;
};
// Shared by the test, the loader's thread and the main-thread job without a lock. That works
// because the loader waits for its job and the tests read the results after HostLoadFile has
// returned. Assign a fresh LoaderScript before another open whose results are checked, or the
// counts and ids add up.
LoaderScript g_loader;

class ScriptedLoader : public HostSceneLoaderData {
 public:
  bool AcceptsFile(HostNode* node, const HostPath& name, const uint8_t* probe, int32_t size) override {
    g_loader.askedIds.push_back(HostNodeGetType(node));
    // The bytes are copied by length, since a probe is raw file content and need not end in a
    // zero.
    g_loader.probe.assign(reinterpret_cast<const char*>(probe), static_cast<size_t>(size));
    return HostPathHasSuffix(name, g_loader.suffix.c_str());
  }
  int32_t LoadFile(HostNode*, const HostPath&, HostDocument* doc, int32_t flags, HostString* error,
                   void* thread) override {
    ++g_loader.loads;
    g_loader.target = doc;
    // Read before anything below can free the document.
    g_loader.targetSerial = doc ? doc->Serial() : 0;
    g_loader.flags = flags;
    g_loader.loadOnMainThread = HostIsMainThread();
    EXPECT_EQ(thread, HostCurrentThread());
    // The work a loader hands to the main thread, waited for.
    HostExecuteOnMainThread(
        [] {
          g_loader.jobOnMainThread = HostIsMainThread();
          if (g_loader.outOfMemory == LoaderScript::OutOfMemory::InJob) throw std::bad_alloc();
        },
        true);
    // Comes before the throw below, so both out-of-memory cases are expected to find this flag and
    // jobOnMainThread set.
    g_loader.wentOnAfterJob = true;
    if (g_loader.outOfMemory == LoaderScript::OutOfMemory::OnThread) throw std::bad_alloc();
    // From here on doc may be dangling; the remaining lines use only the error text and the
    // answer.
    if (g_loader.freeTarget) HostFreeDocument(doc);
    *error = g_loader.errorText;
    return g_loader.answer;
  }
};
HostSceneLoaderData* AllocScriptedLoader() { return new ScriptedLoader(); }

// --- a module entry that logs what the host asks ----------------------------------------------
struct ModuleCall {
  int module;
  int32_t action;
  int32_t message;   // for action 6
  // Lets a test compare a whole call log with one EXPECT_EQ, order included.
  bool operator==(const ModuleCall&) const = default;
};
std::vector<ModuleCall> g_moduleCalls;
// A copy of the record from the latest prepare call. SetUp does not clear it, so it means
// something only after a module was prepared in the same test.
HostModuleRecord g_lastRecord;
std::string g_lastRecordPath;

// A module entry is a plain function with no state of its own, so its number, priority and answers
// are template arguments: each combination becomes a separate function to attach. For example,
// LoggingModule<2, 5, 1, 1> logs as module 2, reports priority 5, and agrees to both prepare and
// start.
template <int Module, int32_t Priority, int32_t PrepareAnswer, int32_t StartAnswer>
int32_t LoggingModule(int32_t action, void* data, void* result, void* record) {
  // For a message the data pointer carries the message number itself, not an address. Other
  // actions log -1 here, which the expected lists repeat.
  const auto message = action == HOST_MODULE_MESSAGE ? static_cast<int32_t>(reinterpret_cast<intptr_t>(data)) : -1;
  g_moduleCalls.push_back(ModuleCall{Module, action, message});
  switch (action) {
    case HOST_MODULE_PREPARE:
      // The record is read for prepare alone; the other actions leave the pointer untouched.
      g_lastRecord = *static_cast<HostModuleRecord*>(record);
      g_lastRecordPath = g_lastRecord.modulePath;
      return PrepareAnswer;
    case HOST_MODULE_START: return StartAnswer;
    case HOST_MODULE_MESSAGE:
      // The priority goes back through result, while the return value is still the -1 of a message
      // not answered.
      if (message == HOST_PLUGINMSG_PRIORITY) *static_cast<int32_t*>(result) = Priority;
      // Only module 2 answers, and only message 123; that is what lets a test tell an answered
      // message from one nobody takes.
      return message == 123 && Module == 2 ? 1 : -1;
    default: return 1;
  }
}

class HostRegistryTest : public ::testing::Test {
 protected:
  // Plug-ins, services, documents and the two logs are global, so each test starts by emptying
  // them and by making its own folder, named after the seed and the test.
  void SetUp() override {
    HostTestReset();
    HostTestClearPlugins();
    HostTestResetServices();
    g_loader = LoaderScript();
    g_moduleCalls.clear();
    folder_ = fs::temp_directory_path() / ("vexal_registry_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that broke off may have left its folder behind, and old files would change what a
    // folder scan finds.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Modules end before the host state and plug-ins are cleared. A test that has already ended
    // them is fine, as a second call sends nothing.
    HostEndModules();
    HostTestReset();
    HostTestClearPlugins();
    HostTestResetServices();
    fs::remove_all(folder_);
  }
  // Makes missing parent folders too, so a name such as "plug/b.so" works. The stream is a
  // temporary, closed at the end of its statement, so the content is on disk before the path is
  // handed out. Binary mode keeps the bytes as given.
  HostPath WriteFile(const std::string& name, const std::string& content) {
    const fs::path p = folder_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return HostPath::Native(p.string().c_str());
  }
  static int32_t OpenDocumentCount() {
    int32_t n = 0;
    for (HostDocument* d = HostGetFirstDocument(); d; d = HostGetNextDocument(d)) ++n;
    return n;
  }
  fs::path folder_;
};

// --- registration ------------------------------------------------------------------------------
struct KindCase {
  const char* kind;
  int32_t type;
  // False for message plug-ins, which may register with an empty name.
  bool nameRequired;
  std::function<bool(int32_t, const HostString&)> add;        // a valid registration
  std::function<bool(int32_t)> addWithoutData;                // no allocator or data
};

TEST_F(HostRegistryTest, EveryKindNeedsAFreeIdItsDataAndAllButMessagePluginsAName) {
  const std::vector<KindCase> cases = {
      {"scene loader", HOST_PLUGIN_SCENELOADER, true,
       [](int32_t id, const HostString& n) { return HostRegisterSceneLoader(id, n, 0, AllocScriptedLoader, nullptr); },
       [](int32_t id) { return HostRegisterSceneLoader(id, Text("x"), 0, nullptr, nullptr); }},
      {"message", HOST_PLUGIN_MESSAGE, false,
       [](int32_t id, const HostString& n) { return HostRegisterMessageHandler(id, n, 1, new SilentMessages()); },
       [](int32_t id) { return HostRegisterMessageHandler(id, Text("x"), 1, nullptr); }},
      {"node", HOST_PLUGIN_NODE, true,
       [](int32_t id, const HostString& n) { return HostRegisterNode(id, n, 0x40000000, AllocCountingNode, nullptr, 0); },
       [](int32_t id) { return HostRegisterNode(id, Text("x"), 0, nullptr, nullptr, 0); }},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // Frees ids 11 and 12 again, since each kind registers under the same numbers.
    HostTestClearPlugins();
    EXPECT_FALSE(c.addWithoutData(10));
    // Expected to succeed exactly where no name is required: id 11 is taken for a message plug-in
    // and refused for the other kinds.
    EXPECT_EQ(c.add(11, HostString::Empty()), !c.nameRequired);
    ASSERT_TRUE(c.add(12, Text("Twelve")));
    EXPECT_TRUE(HostFindPlugin(12, c.type));
    EXPECT_FALSE(HostFindPlugin(12, HOST_PLUGIN_COMMAND));
    EXPECT_EQ(HostPluginName(12).Utf8(), "Twelve");
    // One id, one plug-in, whatever the kind.
    EXPECT_FALSE(c.add(12, Text("Again")));
    EXPECT_FALSE(HostRegisterCommand(12, Text("Command"), 0, nullptr, HostString(), nullptr));
  }
  // The node is the last kind in the table and nothing clears it after the loop, so id 12 still
  // carries the info value given there. An unknown id gives 0.
  EXPECT_EQ(HostPluginInfo(12), 0x40000000);
  EXPECT_EQ(HostPluginInfo(999), 0);
}

TEST_F(HostRegistryTest, PluginDataIsMadeByItsAllocatorAndTheHostOwnsRefusedMessageData) {
  ASSERT_TRUE(HostRegisterNode(20, Text("Node"), 0, AllocCountingNode, nullptr, 0));
  ASSERT_TRUE(HostRegisterNode(21, Text("Empty"), 0, AllocNothing, nullptr, 0));
  ASSERT_TRUE(HostRegisterSceneLoader(22, Text("Loader"), 0, AllocScriptedLoader, nullptr));
  EXPECT_NE(dynamic_cast<CountingNode*>(HostMakeNodeData(20).get()), nullptr);
  EXPECT_EQ(HostMakeNodeData(21), nullptr);
  EXPECT_EQ(HostMakeNodeData(22), nullptr);   // not a node
  EXPECT_NE(HostMakeSceneLoaderData(22), nullptr);
  EXPECT_EQ(HostMakeSceneLoaderData(20), nullptr);
  EXPECT_EQ(HostSceneLoaderIds(), std::vector<int32_t>{22});

  bool deleted = false;
  // Id 20 already belongs to the node, and message plug-ins need no name, so the taken id is the
  // reason for the refusal. The host deletes the handler even then; a caller that deleted it as
  // well would free it twice.
  EXPECT_FALSE(HostRegisterMessageHandler(20, HostString(), 0, new SilentMessages(&deleted)));
  EXPECT_TRUE(deleted);
}

// --- modules -------------------------------------------------------------------------------------
TEST_F(HostRegistryTest, ModulesStartByPriorityAfterPrepareAndResourcesAndEndWhenPrepared) {
  // Attached in the order 1, 2, 3 with priorities 20, 5 and 0, so attach order and priority order
  // are exact opposites and cannot be confused.
  HostAttachModule(LoggingModule<1, 20, 1, 1>, HostPath::Native("/p/one/one.so"));
  HostAttachModule(LoggingModule<2, 5, 1, 1>, HostPath::Native("/p/two/two.so"));
  HostAttachModule(LoggingModule<3, 0, 1, 0>, HostPath::Native("/p/three/three.so"));  // does not start
  std::vector<std::string> notes;
  // Modules 1 and 2 start. Module 3 answers 0 to start, so it is not counted and leaves the one
  // note, which names its file.
  EXPECT_EQ(HostStartModules(&notes), 2);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("three.so"), std::string::npos);
  EXPECT_EQ(g_lastRecord.interfaceVersion, HOST_INTERFACE_VERSION);
  // Prepare runs in attach order, so the last record is that of module 3.
  EXPECT_EQ(g_lastRecordPath, "/p/three/three.so");
  // First each module is prepared and gets message 0, in attach order. From message 1 on the order
  // is by priority, lowest first: 3 (0), 2 (5), 1 (20). All modules get message 1 before any is
  // started.
  const std::vector<ModuleCall> start = {
      {1, HOST_MODULE_PREPARE, -1}, {1, HOST_MODULE_MESSAGE, 0}, {2, HOST_MODULE_PREPARE, -1},
      {2, HOST_MODULE_MESSAGE, 0},  {3, HOST_MODULE_PREPARE, -1}, {3, HOST_MODULE_MESSAGE, 0},
      {3, HOST_MODULE_MESSAGE, 1},  {2, HOST_MODULE_MESSAGE, 1},  {1, HOST_MODULE_MESSAGE, 1},
      {3, HOST_MODULE_START, -1},   {2, HOST_MODULE_START, -1},   {1, HOST_MODULE_START, -1}};
  EXPECT_EQ(g_moduleCalls, start);

  g_moduleCalls.clear();
  HostBuildMenus();
  EXPECT_TRUE(HostSendPluginMessage(123, nullptr));    // module 2 answers it
  EXPECT_FALSE(HostSendPluginMessage(124, nullptr));
  HostEndModules();
  // The second call must add nothing: the list below holds one end per module.
  HostEndModules();
  // Module 3 did not start, so it gets neither the menus nor the other messages, yet it is ended
  // because it was prepared. Message 123 still reaches module 1 after module 2 has answered it.
  const std::vector<ModuleCall> later = {
      {2, HOST_MODULE_MESSAGE, HOST_PLUGINMSG_MENUS}, {1, HOST_MODULE_MESSAGE, HOST_PLUGINMSG_MENUS},
      {2, HOST_MODULE_MESSAGE, 123}, {1, HOST_MODULE_MESSAGE, 123},
      {2, HOST_MODULE_MESSAGE, 124}, {1, HOST_MODULE_MESSAGE, 124},
      {3, HOST_MODULE_END, -1},      {2, HOST_MODULE_END, -1},      {1, HOST_MODULE_END, -1}};
  EXPECT_EQ(g_moduleCalls, later);
}

TEST_F(HostRegistryTest, AModuleThatRefusesToPrepareIsDroppedAndHearsNothingMore) {
  HostTestSetInterfaceVersion(2025000);
  HostAttachModule(LoggingModule<1, 0, -3, 1>, HostPath::Native("/p/old/old.so"));
  std::vector<std::string> notes;
  EXPECT_EQ(HostStartModules(&notes), 0);
  EXPECT_EQ(g_lastRecord.interfaceVersion, 2025000);
  ASSERT_EQ(notes.size(), 1u);
  // The note carries the module's own answer in brackets, here the -3 from its template arguments.
  EXPECT_NE(notes[0].find("(-3)"), std::string::npos);
  HostBuildMenus();
  HostEndModules();
  // One prepare and nothing else: no priority question, no start, no menus and no end.
  EXPECT_EQ(g_moduleCalls, (std::vector<ModuleCall>{{1, HOST_MODULE_PREPARE, -1}}));
}

TEST_F(HostRegistryTest, AFolderScanLoadsModuleFilesOfTheFolderAndOneFolderDownOnly) {
  WriteFile("a.so", "not a library");
  WriteFile("plug/b.so", "not a library");
  WriteFile("plug/notes.txt", "");
  WriteFile("plug/melange/c.so", "the plug-in's own library");
  std::vector<std::string> errors;
  // The result counts loaded modules, none here. Each file that was tried and failed adds an
  // error: a.so and plug/b.so. The text file is passed over, and plug/melange/c.so lies two
  // folders down, so it is not tried.
  EXPECT_EQ(HostLoadModuleFolder(HostPath::Native(folder_.string().c_str()), &errors), 0);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("a.so"), std::string::npos);
  EXPECT_NE(errors[1].find("b.so"), std::string::npos);

  std::string error;
  EXPECT_FALSE(HostLoadModule(HostPath::Native((folder_ / "missing.so").string().c_str()), &error));
  EXPECT_FALSE(error.empty());
  errors.clear();
  // A folder that does not exist is reported as one error, not as an empty scan.
  EXPECT_EQ(HostLoadModuleFolder(HostPath::Native((folder_ / "none").string().c_str()), &errors), 0);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(HostRegistryTest, AModuleRecordsItsIdOnceWithItsDependencies) {
  EXPECT_TRUE(HostRegisterModuleInfo("test.registry.module", 2, {"core.framework"}));
  // The second registration is refused and changes nothing: flags 2 and the dependency read back
  // below are those of the first.
  EXPECT_FALSE(HostRegisterModuleInfo("test.registry.module", 0, {}));
  EXPECT_FALSE(HostRegisterModuleInfo("", 0, {}));
  HostModuleInfo info;
  ASSERT_TRUE(HostGetModuleInfo("test.registry.module", &info));
  EXPECT_EQ(info.flags, 2);
  EXPECT_EQ(info.dependencies, std::vector<std::string>{"core.framework"});
  EXPECT_FALSE(HostGetModuleInfo("unknown", &info));
}

// --- file open and merge --------------------------------------------------------------------------
TEST_F(HostRegistryTest, OpenLoadsOnAWorkerWhileTheMainThreadRunsItsJobsAndOpensTheDocument) {
  ASSERT_TRUE(HostRegisterSceneLoader(31, Text("Scenes"), 0, AllocScriptedLoader, nullptr));
  const HostPath file = WriteFile("model.scn", "SCENE-BYTES");
  // The call blocks until the load is over, and the main thread must run the loader's job while it
  // waits. Otherwise the loader would wait for the job and the host for the loader, with no end.
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), 0);
  EXPECT_EQ(g_loader.loads, 1);
  EXPECT_FALSE(g_loader.loadOnMainThread);
  EXPECT_TRUE(g_loader.jobOnMainThread);
  // The file is only 11 bytes long, so the probe holds all of it.
  EXPECT_EQ(g_loader.probe, "SCENE-BYTES");
  EXPECT_EQ(g_loader.flags & HOST_LOADFLAG_MERGE, 0);
  ASSERT_EQ(OpenDocumentCount(), 1);
  EXPECT_EQ(HostGetActiveDocument(), g_loader.target);
}

// Starting the loader thread fails when memory for its stack runs out: the open says
// so, and the host's document goes again, untouched by any loader.
TEST_F(HostRegistryTest, AnOpenWhoseThreadCannotStartIsOutOfMemory) {
  ASSERT_TRUE(HostRegisterSceneLoader(31, Text("Scenes"), 0, AllocScriptedLoader, nullptr));
  const HostPath file = WriteFile("model.scn", "SCENE-BYTES");
  HostTestFailThreadStart(true);
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), HOST_FILEERROR_OUTOFMEMORY);
  HostTestFailThreadStart(false);
  // No load ran at all, so the result comes from the host and not from the loader.
  EXPECT_EQ(g_loader.loads, 0);
  EXPECT_EQ(OpenDocumentCount(), 0);
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), 0);
  EXPECT_EQ(OpenDocumentCount(), 1);
}

// Memory that runs out in the loader, on its thread or in the job it hands to the main
// thread, ends that open with the host's out-of-memory result: nothing leaves the
// loader's thread, the loader goes on after a job that threw, and the host's document
// goes. The next open works as ever.
TEST_F(HostRegistryTest, AnOpenThatRunsOutOfMemoryOnEitherThreadIsOutOfMemory) {
  ASSERT_TRUE(HostRegisterSceneLoader(31, Text("Scenes"), 0, AllocScriptedLoader, nullptr));
  const HostPath file = WriteFile("model.scn", "SCENE-BYTES");
  for (const auto where : {LoaderScript::OutOfMemory::OnThread, LoaderScript::OutOfMemory::InJob}) {
    SCOPED_TRACE(where == LoaderScript::OutOfMemory::OnThread ? "on the loader's thread" : "in its job");
    // A fresh script for each pass, so flags set by the first case cannot satisfy the checks of
    // the second.
    g_loader = LoaderScript();
    g_loader.outOfMemory = where;
    // With InJob the loader itself goes on and returns HOST_FILEERROR_NONE, so the host has to
    // remember the job's exception and put its own result in place of that answer.
    EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), HOST_FILEERROR_OUTOFMEMORY);
    EXPECT_TRUE(g_loader.jobOnMainThread);
    EXPECT_TRUE(g_loader.wentOnAfterJob);
    // A serial of 0 would mean that the loader got no document, and the lookup below would then
    // prove nothing.
    ASSERT_NE(g_loader.targetSerial, 0u);
    EXPECT_EQ(HostNodeFromSerial(g_loader.targetSerial), nullptr);
    EXPECT_EQ(OpenDocumentCount(), 0);
  }
  g_loader = LoaderScript();
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_OBJECTS, nullptr), 0);
  EXPECT_EQ(OpenDocumentCount(), 1);
}

struct RefusedOpenCase {
  const char* name;
  int32_t answer;
  bool loaderFreesTarget;
  const char* errorText;
  // How many messages the user is shown. A user break shows none, even when the loader left a
  // text; the read error with a text shows one.
  size_t messages;
};

TEST_F(HostRegistryTest, AFailedOpenDropsTheHostsDocumentOnceAndShowsOnlyRealErrors) {
  const RefusedOpenCase cases[] = {
      {"user break", HOST_FILEERROR_USERBREAK, false, "ignored", 0},
      {"user break, target freed by the loader", HOST_FILEERROR_USERBREAK, true, "", 0},
      {"read error with a text", HOST_FILEERROR_READ, false, "broken", 1},
      {"read error, target freed by the loader", HOST_FILEERROR_READ, true, "", 0},
  };
  ASSERT_TRUE(HostRegisterSceneLoader(31, Text("Scenes"), 0, AllocScriptedLoader, nullptr));
  const HostPath file = WriteFile("model.scn", "x");
  for (const RefusedOpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the documents and messages of the case before, so the counts below belong to this case
    // alone.
    HostTestReset();
    g_loader = LoaderScript();
    g_loader.answer = c.answer;
    g_loader.freeTarget = c.loaderFreesTarget;
    g_loader.errorText = Text(c.errorText);
    // Stands for the user's open document: a failed open must leave it in place and active.
    HostDocument* before = HostDocumentAlloc();
    HostInsertDocument(before);
    EXPECT_EQ(HostLoadFile(file, 0, nullptr), c.answer);
    ASSERT_NE(g_loader.targetSerial, 0u);
    // Holds whether the loader or the host freed the target. Where the loader did, the host has to
    // notice and not free it again.
    EXPECT_EQ(HostNodeFromSerial(g_loader.targetSerial), nullptr);
    EXPECT_EQ(OpenDocumentCount(), 1);
    EXPECT_EQ(HostGetActiveDocument(), before);
    EXPECT_EQ(HostTestMessages().size(), c.messages);
  }
}

TEST_F(HostRegistryTest, MergeLoadsIntoTheGivenOrActiveDocumentWithBit5AndKeepsIt) {
  ASSERT_TRUE(HostRegisterSceneLoader(31, Text("Scenes"), 0, AllocScriptedLoader, nullptr));
  const HostPath file = WriteFile("model.scn", "x");
  // The merge fails on purpose: unlike a failed open, it must not take the document away.
  g_loader.answer = HOST_FILEERROR_READ;
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_MERGE, nullptr), HOST_FILEERROR_READ);
  ASSERT_EQ(OpenDocumentCount(), 1);   // none was open: the host opened one for the merge
  EXPECT_EQ(g_loader.target, HostGetFirstDocument());
  EXPECT_NE(g_loader.flags & HOST_LOADFLAG_MERGE, 0);

  HostDocument* other = HostDocumentAlloc();
  HostInsertDocument(other);
  g_loader.answer = 0;
  EXPECT_EQ(HostLoadFile(file, HOST_LOADFLAG_MERGE | HOST_LOADFLAG_OBJECTS, other), 0);
  EXPECT_EQ(g_loader.target, other);
  // The document made for the first merge and this one; the second merge opened no other.
  EXPECT_EQ(OpenDocumentCount(), 2);
}

TEST_F(HostRegistryTest, TheFirstLoaderByIdThatAcceptsLoadsAndOtherFilesAreRefused) {
  // Registered with the higher id first, so that asking by id differs from asking in order of
  // registration.
  ASSERT_TRUE(HostRegisterSceneLoader(52, Text("Second"), 0, AllocScriptedLoader, nullptr));
  ASSERT_TRUE(HostRegisterSceneLoader(51, Text("First"), 0, AllocScriptedLoader, nullptr));
  EXPECT_EQ(HostLoadFile(WriteFile("model.scn", "x"), 0, nullptr), 0);
  // Loader 51 accepts, so 52 is not asked.
  EXPECT_EQ(g_loader.askedIds, std::vector<int32_t>{51});
  EXPECT_EQ(g_loader.loads, 1);

  g_loader = LoaderScript();
  EXPECT_EQ(HostLoadFile(WriteFile("model.other", "x"), 0, nullptr), HOST_FILEERROR_INVALID);
  // Both are asked, in id order, before the file is refused as invalid.
  EXPECT_EQ(g_loader.askedIds, (std::vector<int32_t>{51, 52}));
  g_loader = LoaderScript();
  EXPECT_EQ(HostLoadFile(HostPath::Native((folder_ / "missing.scn").string().c_str()), 0, nullptr),
            HOST_FILEERROR_OPEN);
  // A file that cannot be opened is refused before any loader is asked, with an error different
  // from that of an unknown format.
  EXPECT_TRUE(g_loader.askedIds.empty());
  EXPECT_EQ(g_loader.loads, 0);
  // The document of the first open is the only one; the two refused opens left none behind.
  EXPECT_EQ(OpenDocumentCount(), 1);
}

// --- commands and views ------------------------------------------------------------------------------
class DocumentCommand final : public HostCommandData {
 public:
  // The command writes through this pointer each time it runs, so the variable must live as long
  // as the command can be called.
  explicit DocumentCommand(HostDocument** seen) : seen_(seen) {}
  bool Execute(HostDocument* doc) override {
    *seen_ = doc;
    // Without a document the command reports failure.
    return doc != nullptr;
  }

 private:
  HostDocument** seen_;
};

TEST_F(HostRegistryTest, CallCommandRunsAPluginCommandOnTheActiveDocumentOrAHostCommand) {
  HostDocument* seen = nullptr;
  ASSERT_TRUE(HostRegisterCommand(60, Text("Run"), 0, nullptr, HostString(), new DocumentCommand(&seen)));
  EXPECT_FALSE(HostCallCommand(60, 0));   // no document is open
  HostDocument* doc = HostDocumentAlloc();
  HostInsertDocument(doc);
  EXPECT_TRUE(HostCallCommand(60, 0));
  EXPECT_EQ(seen, doc);
  EXPECT_TRUE(HostCallCommand(HOST_COMMAND_FRAME_SCENE, 0));
  EXPECT_FALSE(HostCallCommand(61, 0));
  // Calls are logged whether they succeed or not: 60 appears twice, the first time without a
  // document, and the unknown 61 is listed too.
  EXPECT_EQ(HostTestCalledCommands(), (std::vector<int32_t>{60, 60, HOST_COMMAND_FRAME_SCENE, 61}));

  HostRequestRedraw();
  HostView* view = HostDocumentEnsureView(doc);
  HostDrawViews(0x8000, view);
  // The draw just above does not count as a redraw request, so one of each is recorded.
  EXPECT_EQ(HostTestRedrawRequests(), 1);
  ASSERT_EQ(HostTestViewDraws().size(), 1u);
  EXPECT_EQ(HostTestViewDraws()[0].flags, 0x8000);
  EXPECT_EQ(HostTestViewDraws()[0].view, view);
  HostTestResetServices();
  EXPECT_EQ(HostTestRedrawRequests(), 0);
  EXPECT_TRUE(HostTestCalledCommands().empty());
}

}  // namespace
