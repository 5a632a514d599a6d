// The module's entry, the start-up sequence and the plug-in messages.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PluginFixture.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_LoaderDirect.h"
#include "host/HostDialog.h"

namespace fs = std::filesystem;

namespace {

// Drives the module through its entry function and through StartPlugin, and checks registrations,
// console lines and answers. A table lists the start-up steps in order, with what each registers
// and how it can be made to fail; the full start and the failure test both walk it. The module
// must be prepared before its resources can load, and the resources must be loaded before a start,
// because registrations take their names from them. The last test sends a message through the
// host's own event handling instead of calling the module directly.
const std::vector<std::string> kBanner = {
    "! =====================================", "! Vexal importer for Cinema4D v2.62", "!",
    "! https://www.vexal.example/", "! ====================================="};

struct Step {
  const char* name;
  // A step may register more than one plug-in, as LoaderCommand does, and counts as done only when
  // all its ids are found.
  std::vector<int32_t> ids;   // what the step registers
  int32_t type;
  int32_t blankString;        // the resource string whose loss fails it; 0: the id is taken instead
  const char* ownLine;        // the registration's own message before the step's line, if any
};

// In start-up order.
const std::vector<Step> kSteps = {
    {"VexalTag", {1027290}, HOST_PLUGIN_TAG, 15000, nullptr},
    {"NewNullTag", {1028593}, HOST_PLUGIN_TAG, 15001, nullptr},
    {"SortTag", {1028663}, HOST_PLUGIN_TAG, 15002, nullptr},
    {"UpdateTag", {1028680}, HOST_PLUGIN_TAG, 15003, nullptr},
    {"LoaderCommand", {1027288, 1027289}, HOST_PLUGIN_COMMAND, 16001, "Vexal failed to load str: IDS_IMPORTNAME"},
    {"Sorter", {1027293}, HOST_PLUGIN_COMMAND, 18000, "Vexal failed to load str: IDS_SORTERNAME"},
    {"Cleaner", {1027292}, HOST_PLUGIN_COMMAND, 19000, "Vexal failed to load str: IDS_CLEANERNAME"},
    {"Updater", {1028635}, HOST_PLUGIN_COMMAND, 21000, "Vexal failed to load str: IDS_UPDATERNAME"},
    {"LoaderDirect", {1027287}, HOST_PLUGIN_SCENELOADER, 16004, nullptr},
    {"ReceiveMessage", {1027291}, HOST_PLUGIN_MESSAGE, 0, nullptr},
    {"ObjNode", {1028632}, HOST_PLUGIN_NODE, 0, nullptr},
};

// The type must match as well as the id. A blocker registered as a command under a message or node
// id therefore does not make that step look registered.
bool StepRegistered(const Step& step) {
  for (int32_t id : step.ids)
    if (!HostFindPlugin(id, step.type)) return false;
  return true;
}

// Takes an id as a plug-in of another kind.
class Blocker final : public HostCommandData {
 public:
  bool Execute(HostDocument*) override { return true; }
};

using PluginStartTest = PluginTest;

TEST_F(PluginStartTest, AFullStartRegistersElevenStepsAndPrintsOnlyTheBanner) {
  PrepareModule();
  // Leaves only the start's own output for the comparison with the banner.
  HostTestClearConsole();
  EXPECT_EQ(c4d_main(HOST_MODULE_START, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Console(), kBanner);
  for (const Step& step : kSteps) EXPECT_TRUE(StepRegistered(step)) << step.name;
  EXPECT_EQ(HostPluginInfo(1027291), 1);
  // The message plug-in has no name, which is why its step has no string to blank and is made to
  // fail by a taken id.
  EXPECT_EQ(HostPluginName(1027291).Length(), 0);
  EXPECT_EQ(HostPluginName(OBJ_NODE_ID).Utf8(), "Vexal AcObject Node");
  EXPECT_EQ(HostPluginInfo(OBJ_NODE_ID), 0x40000000);
  // The cast proves that the host's factory creates this plug-in's own node class and not just
  // some node data.
  EXPECT_NE(dynamic_cast<ObjNode*>(HostMakeNodeData(OBJ_NODE_ID).get()), nullptr);
  EXPECT_EQ(HostPluginName(LOADER_DIRECT_ID).Utf8(), HostGetResourceString(IDS_LOADERNAME).Utf8());
}

TEST_F(PluginStartTest, TheFirstFailingStepPrintsItsLineAndStopsTheStart) {
  PrepareModule();
  // Each round breaks one step and starts from nothing. With step 4, LoaderCommand, broken, steps
  // 0 to 3 must be registered and 4 to 10 must not.
  for (size_t failing = 0; failing < kSteps.size(); ++failing) {
    const Step& step = kSteps[failing];
    SCOPED_TRACE(step.name);
    // Removes the registrations and any blocker of the round before, whose ids would otherwise be
    // taken already.
    HostTestClearPlugins();
    ASSERT_EQ(SendMessage(HOST_PLUGINMSG_RESOURCES, nullptr), 1);   // every string back
    // Blanking comes after the resources message, which would bring the string back. A step
    // without a string finds its first id held by the blocker.
    if (step.blankString)
      HostTestSetResourceString(step.blankString, "");
    else
      ASSERT_TRUE(HostRegisterCommand(step.ids[0], Utf8Text("taken"), 0, nullptr, HostString(), new Blocker()));
    HostTestClearConsole();

    EXPECT_FALSE(StartPlugin());
    std::vector<std::string> expected;
    // The registration reports its missing string first, then the start reports the step, so the
    // order of the two lines is fixed.
    if (step.ownLine) expected.push_back(step.ownLine);
    expected.push_back(std::string("Vexal failed to register '") + step.name + "'");
    EXPECT_EQ(Console(), expected);
    for (size_t i = 0; i < kSteps.size(); ++i) EXPECT_EQ(StepRegistered(kSteps[i]), i < failing) << kSteps[i].name;
  }
}

TEST_F(PluginStartTest, PrepareRefusesAnOldHostOrAMissingPathOnlyOnTheFirstReference) {
  const HostModuleRecord refused[] = {
      {2025999, kPluginModulePath.c_str()}, {HOST_INTERFACE_VERSION, nullptr}, {HOST_INTERFACE_VERSION, ""}};
  for (const HostModuleRecord& record : refused) {
    // The entry function takes the record through a non-const pointer, so each constant entry is
    // copied.
    HostModuleRecord copy = record;
    EXPECT_EQ(c4d_main(HOST_MODULE_PREPARE, nullptr, nullptr, &copy), -3);
  }
  EXPECT_EQ(c4d_main(HOST_MODULE_PREPARE, nullptr, nullptr, nullptr), -3);
  // Refused: nothing was prepared, so no resources either.
  EXPECT_EQ(SendMessage(HOST_PLUGINMSG_RESOURCES, nullptr), -1);

  HostModuleRecord exact{HOST_INTERFACE_VERSION, kPluginModulePath.c_str()};
  EXPECT_EQ(c4d_main(HOST_MODULE_PREPARE, nullptr, nullptr, &exact), 1);
  // Counted by hand, because this test calls the entry function directly and TearDown ends as many
  // references as the counter holds.
  ++references_;
  HostModuleRecord old = refused[0];
  // The record that was refused above is accepted now: it is checked only while the module holds
  // no reference.
  EXPECT_EQ(c4d_main(HOST_MODULE_PREPARE, nullptr, nullptr, &old), 1);   // a further reference
  ++references_;
  EXPECT_EQ(c4d_main(HOST_MODULE_VERSION, nullptr, nullptr, nullptr), 5);
  // Here 5 is the action code, not the version number answered above, and an unknown action gives
  // -1.
  EXPECT_EQ(c4d_main(5, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(c4d_main(HOST_MODULE_END, nullptr, nullptr, nullptr), 1);
  // Two references were taken and one is ended here, so 2 - 1 = 1 remains for TearDown.
  --references_;
}

TEST_F(PluginStartTest, MessagesAnswerByTheirTable) {
  PrepareModule();
  int32_t priority = 0;
  // The answer only says that the message was handled; the priority itself is written through the
  // data pointer.
  EXPECT_EQ(SendMessage(HOST_PLUGINMSG_PRIORITY, &priority), 1);
  EXPECT_EQ(priority, 10100);
  EXPECT_EQ(SendMessage(HOST_PLUGINMSG_RESOURCES, nullptr), 1);
  EXPECT_EQ(HostGetResourceString(16001).Utf8(), "VEXAL Import...");
  EXPECT_EQ(SendMessage(HOST_PLUGINMSG_MENUS, nullptr), 1);
  EXPECT_EQ(HostTestMenuRefreshes(), 1);
  // Without a hand-over container the scene loader's messages have nothing to do.
  EXPECT_EQ(SendMessage(1027289, nullptr), -1);
  EXPECT_EQ(SendMessage(1054062, nullptr), -1);
  EXPECT_EQ(SendMessage(4711, nullptr), -1);
  EXPECT_FALSE(HandlePluginMessage(1001187, nullptr));
}

TEST_F(PluginStartTest, ResourcesFailWhenTheModulesFolderHasNone) {
  const fs::path folder = fs::temp_directory_path() / ("vexal_plugin_without_res-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The file is never created. Prepare accepts the path as it is, and the missing resources show
  // only at the next message.
  const std::string path = (folder / "VEXAL_import_2026.so").string();
  HostModuleRecord record{HOST_INTERFACE_VERSION, path.c_str()};
  ASSERT_EQ(c4d_main(HOST_MODULE_PREPARE, nullptr, nullptr, &record), 1);
  ++references_;
  EXPECT_EQ(SendMessage(HOST_PLUGINMSG_RESOURCES, nullptr), -1);
  // Every registration then fails at its first string.
  HostTestClearConsole();
  EXPECT_FALSE(StartPlugin());
  EXPECT_EQ(Console().back(), "Vexal failed to register 'VexalTag'");
  fs::remove_all(folder);
}

TEST_F(PluginStartTest, CoreMessage1027291PostsEvent1054062OncePerArrival) {
  // Called directly without being registered, so only its reaction to the message id is tested,
  // not the delivery by the host.
  ReceiveMessage receiver;
  const HostContainer msg;
  EXPECT_TRUE(receiver.OnMessage(1, msg));
  EXPECT_TRUE(HostTestCoreEvents().empty());
  EXPECT_TRUE(receiver.OnMessage(1027291, msg));
  EXPECT_TRUE(receiver.OnMessage(1027291, msg));
  // Two arrivals give two events; they are not merged into one.
  EXPECT_EQ(HostTestCoreEvents(), (std::vector<int32_t>{1054062, 1054062}));
}

TEST_F(PluginStartTest, TheModuleIsRecordedWithItsFrameworks) {
  HostModuleInfo info;
  // No prepare or start call comes before this, so the record does not depend on either.
  ASSERT_TRUE(HostGetModuleInfo("net.vexal.importer", &info));
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.dependencies, (std::vector<std::string>{"cinema.framework", "core.framework", "crypt.framework"}));
}

// The whole way of message 1027291 through the host: the message plug-in posts the
// event, the host hands it to the module, and the scene loader closes its unused
// target document.
TEST_F(PluginStartTest, AnOutsideCoreMessageClosesTheLoadersUnusedDocumentThroughTheHost) {
  // The host prepares and starts the module itself here, so the reference counter stays 0 and
  // HostEndModules in TearDown ends the module.
  HostAttachModule(c4d_main, HostPath::Native(kPluginModulePath.c_str()));
  ASSERT_EQ(HostStartModules(nullptr), 1);
  HostDocument* kept = HostDocumentAlloc();
  HostDocument* unused = HostDocumentAlloc();
  HostInsertDocument(kept);
  HostInsertDocument(unused);
  // Built by hand in place of a load: the link to the target is all that the close needs.
  HostContainer handOver(LOADER_DIRECT_ID);
  HostContainerSetLink(&handOver, LOADER_PREFS_TARGET, unused);
  HostSetPluginPrefs(LOADER_DIRECT_ID, &handOver);

  HostPostCoreMessage(1027291, 0, 0);
  // Delivers the posted event to the module, so the document can be expected closed only after
  // this call.
  HostProcessEvents();
  EXPECT_TRUE(IsDocumentOpen(kept));
  // First in the list with nothing behind it: the kept document is the only one left.
  EXPECT_EQ(HostGetFirstDocument(), kept);
  EXPECT_EQ(HostGetNextDocument(kept), nullptr);
  EXPECT_EQ(HostTestRedrawRequests(), 1);
}

}  // namespace
