/*
 * Drives the plug-in registry from registration to use: tags are allocated, cloned and described,
 * and commands are run through their callback. The registry outlives a host reset, so the fixture
 * clears it separately before and after each test and then registers the same two tags again.
 * Allocators and commands report through counters outside the objects they make, because the host
 * creates or owns those objects. Description tests also write a scratch resource folder, which has
 * to be loaded before a description can be found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ScratchFolder.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace {

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

constexpr int32_t kMarkerTag = 1028593;   // overrides nothing
constexpr int32_t kSettingsTag = 1027290;

// Counts the calls of AllocSettings alone; marker tags leave it unchanged, so a test can tell
// exactly how many settings objects the host asked for.
int g_made = 0;

// A tag that writes its defaults and, unless told otherwise, accepts them.
class SettingsTag : public HostTagData {
 public:
  // Static because the host makes the instance and calls InitDefaults before the test gets hold of
  // the tag. SetUp puts it back to false, so a refusal does not leak into the next test.
  static bool refuseDefaults;
  bool InitDefaults(HostNode* node) override {
    HostContainerSetBool(HostNodeGetDataContainer(node), 30204, true);
    HostContainerSetFloat(HostNodeGetDataContainer(node), 30412, 1.0);
    return !refuseDefaults;
  }
};
bool SettingsTag::refuseDefaults = false;

HostTagData* AllocSettings() {
  ++g_made;
  return new SettingsTag;
}
HostTagData* AllocMarker() { return new HostTagData; }
// Stands for a plug-in whose allocation fails.
HostTagData* AllocNothing() { return nullptr; }

class HostPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestClearPlugins();
    g_made = 0;
    SettingsTag::refuseDefaults = false;
    ASSERT_TRUE(HostRegisterTag(kSettingsTag, U("Vexal"), 1, AllocSettings, "tvexaltag", nullptr, 0));
    ASSERT_TRUE(HostRegisterTag(kMarkerTag, U("New Null"), 0x30000000, AllocMarker, "tnewnulltag", nullptr, 0));
  }
  void TearDown() override {
    HostTestClearPlugins();
    HostTestReset();
    // The name stays empty in tests that never call MakeFolder, and then there is nothing to
    // remove.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // A plug-in folder with a string table and description files.
  void MakeFolder(const std::vector<std::pair<std::string, std::string>>& files) {
    folder_ = MakeScratchFolder("hostdesc");
    ASSERT_FALSE(folder_.empty());
    std::filesystem::create_directories(folder_ / "res" / "description");
    // Written before the caller's files, so that a "strings.txt" among them replaces this
    // placeholder. Each stream is a temporary that closes at the end of its statement, so the
    // files are complete on disk before the resources are loaded.
    std::ofstream(folder_ / "res" / "strings.txt") << "# no strings\n";
    for (const auto& [path, text] : files) std::ofstream(folder_ / "res" / path, std::ios::binary) << text;
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(folder_.c_str())));
  }

  std::filesystem::path folder_;
};

TEST_F(HostPluginsTest, RegistrationRefusesTakenIdsEmptyNamesAndNoAllocator) {
  // Each call has exactly one thing wrong, so a refusal can only come from that: a taken id, a
  // default-made name, a name made from empty text, no allocator. The lookup afterwards shows that
  // no refused call left an entry behind.
  EXPECT_FALSE(HostRegisterTag(kSettingsTag, U("Again"), 1, AllocMarker, "x", nullptr, 0));
  EXPECT_FALSE(HostRegisterTag(1028663, HostString(), 1, AllocMarker, "tsorttag", nullptr, 0));
  EXPECT_FALSE(HostRegisterTag(1028663, U(""), 1, AllocMarker, "tsorttag", nullptr, 0));
  EXPECT_FALSE(HostRegisterTag(1028663, U("Sort"), 1, nullptr, "tsorttag", nullptr, 0));
  EXPECT_FALSE(HostFindPlugin(1028663, HOST_PLUGIN_TAG));

  EXPECT_TRUE(HostFindPlugin(kSettingsTag, HOST_PLUGIN_TAG));
  // A lookup matches the kind as well as the id.
  EXPECT_FALSE(HostFindPlugin(kSettingsTag, HOST_PLUGIN_COMMAND));
  EXPECT_EQ(HostPluginName(kSettingsTag).Utf8(), "Vexal");
  EXPECT_EQ(HostPluginName(1).Utf8(), "");

  // The host keeps its own copy of the icon.
  HostBitmap* icon = HostBitmapAlloc();
  icon->width = icon->height = 1;
  icon->pixels = {1, 2, 3, 4};
  ASSERT_TRUE(HostRegisterTag(1028663, U("Sort"), 1, AllocMarker, "tsorttag", icon, 0));
  HostBitmapFree(icon);
  ASSERT_NE(HostPluginIcon(1028663), nullptr);
  EXPECT_EQ(HostPluginIcon(1028663)->pixels[3], 4);
  EXPECT_EQ(HostPluginIcon(kSettingsTag), nullptr);

  HostTestReset();   // registrations outlive a host reset ...
  EXPECT_TRUE(HostFindPlugin(kSettingsTag, HOST_PLUGIN_TAG));
  HostTestClearPlugins();   // ... until they are cleared
  EXPECT_FALSE(HostFindPlugin(kSettingsTag, HOST_PLUGIN_TAG));
  EXPECT_EQ(HostTagAlloc(kSettingsTag), nullptr);
}

TEST_F(HostPluginsTest, PluginTagsGetTheirDataAndDefaultsOnEveryPath) {
  HostObject* object = HostObjectAlloc(HOST_OBJECT_NULL);
  HostTag* made = HostObjectMakeTag(object, kSettingsTag, nullptr);
  HostNode* node = HostNodeAlloc(kSettingsTag);
  HostTag* tag = HostTagAlloc(kSettingsTag);
  EXPECT_EQ(g_made, 3);
  // HostNodeAlloc returns a plain node pointer, so the cast proves that a real tag stands behind
  // it. The value 30204 is true only if InitDefaults ran, as the fallback passed here is false.
  for (HostNode* n : {static_cast<HostNode*>(made), node, static_cast<HostNode*>(tag)}) {
    auto* t = dynamic_cast<HostTag*>(n);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(dynamic_cast<SettingsTag*>(t->pluginData.get()), nullptr);
    EXPECT_TRUE(HostContainerGetBool(&t->data, 30204, false));
    EXPECT_TRUE(HostNodeIsInstanceOf(t, HOST_BASE_TAG));
  }
  // Only this tag was attached to the object and goes with it at the end. The other two are loose
  // and are freed one by one.
  EXPECT_EQ(HostObjectGetTag(object, kSettingsTag, 0), made);
  HostNodeFree(node);
  HostNodeFree(tag);

  // A plug-in that cannot make its data, or refuses its defaults, gives no tag.
  ASSERT_TRUE(HostRegisterTag(1028680, U("Update"), 1, AllocNothing, "tupdatetag", nullptr, 0));
  EXPECT_EQ(HostTagAlloc(1028680), nullptr);
  SettingsTag::refuseDefaults = true;
  EXPECT_EQ(HostObjectMakeTag(object, kSettingsTag, made), nullptr);
  // The refused tag must not stay in the object's list, so the earlier tag is still the last.
  EXPECT_EQ(HostObjectGetLastTag(object), made);
  HostNodeFree(object);
}

TEST_F(HostPluginsTest, CloneRemakesPluginDataAndCopiesTheContainer) {
  HostObject* object = HostObjectAlloc(HOST_OBJECT_NULL);
  HostTag* tag = HostObjectMakeTag(object, kSettingsTag, nullptr);
  HostContainerSetFloat(&tag->data, 30412, 2.5);   // changed after the defaults
  HostObjectMakeTag(object, kMarkerTag, tag);

  HostNode* copy = HostNodeClone(object, 0);
  ASSERT_NE(copy, nullptr);
  // One for the original and one for the clone; the marker tag uses another allocator and is not
  // counted.
  EXPECT_EQ(g_made, 2);
  HostTag* copied = HostObjectGetFirstTag(static_cast<HostObject*>(copy));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->pluginData.get(), tag->pluginData.get());
  EXPECT_NE(dynamic_cast<SettingsTag*>(copied->pluginData.get()), nullptr);
  // The default is 1.0, so 2.5 shows that the copied container wins over the defaults of the fresh
  // plug-in data.
  EXPECT_EQ(HostContainerGetFloat(&copied->data, 30412, 0), 2.5);
  ASSERT_NE(HostTagGetNext(copied), nullptr);
  EXPECT_NE(HostTagGetNext(copied)->pluginData, nullptr);
  HostNodeFree(copy);
  HostNodeFree(object);
}

TEST_F(HostPluginsTest, TagDataDefaults) {
  HostTagData data;
  HostNode node(kMarkerTag);
  EXPECT_TRUE(data.InitDefaults(&node));
  EXPECT_TRUE(data.GetDEnabling(&node, 1));
  EXPECT_EQ(data.Execute(nullptr, nullptr, nullptr), 0);
  HostDescription desc;
  // Starts with a bit already set, to show that a failed load leaves the flags alone and a
  // successful one adds its own bit without dropping the others.
  int32_t flags = 1;
  EXPECT_FALSE(data.LoadDescription(&node, &desc, &flags));   // no res folder
  EXPECT_EQ(flags, 1);

  MakeFolder({{"description/tnewnulltag.res", "1 BOOL Hidden\n"}});
  EXPECT_TRUE(data.LoadDescription(&node, &desc, &flags));
  EXPECT_EQ(flags, 1 | HOST_DESCFLAG_LOADED);
  ASSERT_EQ(desc.params.size(), 1u);
}

TEST_F(HostPluginsTest, DescriptionsByPluginIdOrByResourceSymbol) {
  // The settings file mixes a comment, a blank line, an indented line, trailing spaces and a
  // carriage return, and still yields three clean parameters. "escape.res" is well formed but lies
  // one level above the description folder, so refusing it has to come from the name and not from
  // a missing or broken file.
  MakeFolder({
      {"strings.txt", "15002 TSORTTAG \"Keep order\"\n15003 TMISSING \"Gone\"\n"},
      {"escape.res", "1 BOOL Outside\n"},
      {"description/tvexaltag.res",
       "# the settings tag\n\n2 STATICTEXT Vexal importer\n  3 STATICTEXT  \n30204 BOOL Layer level  \r\n"},
      {"description/tsorttag.res", "1000 BOOL Keep the order of the children\n"},
      {"description/tupdatetag.res", "1 BOOL Skip\nnot a line\n"},
      {"description/tnewnulltag.res", "1 BOOL One\n1 LONG Again\n"},
  });

  HostDescription desc;
  ASSERT_TRUE(HostDescriptionLoad(&desc, kSettingsTag));
  ASSERT_EQ(desc.params.size(), 3u);
  EXPECT_EQ(desc.params[0].id, 2);
  EXPECT_EQ(desc.params[0].type.Utf8(), "STATICTEXT");
  EXPECT_EQ(desc.params[0].name.Utf8(), "Vexal importer");
  EXPECT_EQ(desc.params[1].name.Utf8(), "");
  EXPECT_EQ(desc.params[2].name.Utf8(), "Layer level");
  EXPECT_TRUE(HostDescriptionSetName(&desc, 2, U("Vexal importer for Cinema4D v2.62")));
  EXPECT_EQ(desc.Find(2)->name.Utf8(), "Vexal importer for Cinema4D v2.62");
  // Renaming does not create: an unknown id is refused and stays absent.
  EXPECT_FALSE(HostDescriptionSetName(&desc, 4, U("x")));
  EXPECT_EQ(desc.Find(4), nullptr);

  // A string id without a plug-in names its file through the symbol, lower-cased.
  ASSERT_TRUE(HostDescriptionLoad(&desc, 15002));
  // The description still held three parameters from the load before; a new load replaces them
  // instead of adding to them.
  ASSERT_EQ(desc.params.size(), 1u);
  EXPECT_EQ(desc.params[0].id, 1000);

  ASSERT_TRUE(HostRegisterTag(1028680, U("Update"), 1, AllocMarker, "tupdatetag", nullptr, 0));
  ASSERT_TRUE(HostRegisterTag(1028681, U("Escape"), 1, AllocMarker, "../escape", nullptr, 0));
  const std::vector<std::pair<int32_t, const char*>> failing = {
      {15003, "no such file"},          {1028681, "a name that leaves the folder"},
      {99999, "no plug-in, no string"}, {1028680, "a malformed line"},
      {kMarkerTag, "a repeated id"},
  };
  // A failed load leaves the description empty, even though it held the sort parameter before and
  // two of the files begin with a valid line. Nothing read before the bad line is kept.
  for (const auto& [id, why] : failing) {
    EXPECT_FALSE(HostDescriptionLoad(&desc, id)) << why;
    EXPECT_TRUE(desc.params.empty()) << why;
  }
  EXPECT_FALSE(HostDescriptionLoad(nullptr, kSettingsTag));
}

}  // namespace

namespace {
// The counter belongs to the test and must outlive the command, which the host owns from
// registration on.
struct CountingCommand final : HostCommandData {
  explicit CountingCommand(int* runs) : runs_(runs) {}
  bool Execute(HostDocument* doc) override {
    ++*runs_;
    return doc != nullptr;
  }
  int* runs_;
};
}  // namespace

TEST_F(HostPluginsTest, CommandsRunThroughTheirCallbackAndRefusalsFreeTheirData) {
  int runs = 0;
  const HostString name = HostStringFromCString("Import", HOST_ENC_UTF8);
  const HostString help = HostStringFromCString("Imports a scene", HOST_ENC_UTF8);
  ASSERT_TRUE(HostRegisterCommand(4242, name, 0x20000000, nullptr, help, new CountingCommand(&runs)));
  EXPECT_TRUE(HostFindPlugin(4242, HOST_PLUGIN_COMMAND));
  EXPECT_FALSE(HostFindPlugin(4242, HOST_PLUGIN_TAG));
  EXPECT_EQ(HostPluginHelp(4242).Utf8(), "Imports a scene");
  // A taken id and an empty name are refused; the host still frees the data (ASan checks).
  EXPECT_FALSE(HostRegisterCommand(4242, name, 0, nullptr, help, new CountingCommand(&runs)));
  EXPECT_FALSE(HostRegisterCommand(4243, HostString::Empty(), 0, nullptr, help, new CountingCommand(&runs)));
  EXPECT_FALSE(HostRegisterCommand(4244, name, 0, nullptr, help, nullptr));

  HostCommandData* command = HostGetCommandCallback(4242);
  ASSERT_NE(command, nullptr);
  HostDocument* doc = HostDocumentAlloc();
  EXPECT_TRUE(command->Execute(doc));
  // CountingCommand does not override GetState, so this is the base class's answer.
  EXPECT_EQ(command->GetState(doc), HOST_CMD_ENABLED);
  // Only the direct Execute call counts: registering, looking up and asking for the state do not
  // run the command.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(HostGetCommandCallback(4243), nullptr);
  HostFreeDocument(doc);
}
