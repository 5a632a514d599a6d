// The plug-in's submenu in the host's pipeline menu.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PluginFixture.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_Menu.h"
#include "host/HostDialog.h"

namespace fs = std::filesystem;

namespace {

// Checks where and how InsertPluginMenu puts the plug-in's submenu into the pipeline menu. The
// tests load a plug-in folder's resources, change the host's menus where a case needs it, insert,
// and compare the menu written out as text, the number of menu refreshes and the console. The menu
// is looked up again for most comparisons, since HostBuildMenus builds the menus anew. The banner
// is printed only once in the module's life, so whether a test sees it depends on what ran before
// in the same process.
HostContainer* Pipeline() { return HostValueGetContainer(FindMainMenu(Utf8Text("IDS_EDITOR_PIPELINE"))); }

// In this text 4 is a title, 3 a command and 5 a nested menu with its entries in braces. The entry
// 7 carries the logo's icon id and is the only difference from the text without a logo.
const std::string kSubmenuWithLogo =
    "5={4=Vexal 7=1051411 3=PLUGIN_CMD_1027288 2=1 3=PLUGIN_CMD_1027293 3=PLUGIN_CMD_1027292 2=1 "
    "3=PLUGIN_CMD_1028635}";
const std::string kSubmenuWithoutLogo =
    "5={4=Vexal 3=PLUGIN_CMD_1027288 2=1 3=PLUGIN_CMD_1027293 3=PLUGIN_CMD_1027292 2=1 3=PLUGIN_CMD_1028635}";
const std::vector<std::string> kMenuBanner = {"! Vexal use enhanced menus", "! -------------------------------------"};

class PluginMenuTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Must follow the base SetUp, which resets the host and would discard resources loaded
    // earlier.
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
  }
  // A plug-in folder whose res holds the strings and, when given, a logo file.
  void UseFolderWithLogo(const char* logoSource) {
    folder_ = fs::temp_directory_path() /
              ("vexal_menu_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
    // One test calls this twice with the same folder name, and copy_file fails on a file that
    // already exists, so the folder has to start empty.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "res");
    fs::copy_file(fs::path(test_paths::PluginDir()) / "res" / "strings.txt", folder_ / "res" / "strings.txt");
    // Whatever the source is called, the copy gets the name the plug-in looks for. A null source
    // leaves the logo missing.
    if (logoSource)
      fs::copy_file(fs::path(test_paths::SourceDir()) / "res" / "files" / logoSource, folder_ / "res" / "Vexal_logo.tif");
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(folder_.string().c_str())));
  }
  void TearDown() override {
    // Only tests that made their own folder have a path here; the others use the built plug-in
    // folder, which must stay.
    if (!folder_.empty()) fs::remove_all(folder_);
    PluginTest::TearDown();
  }
  // Whatever an earlier insertion in this process printed, the menu banner shows at
  // most once; returns the console without it.
  static std::vector<std::string> ConsoleWithoutBanner() {
    std::vector<std::string> lines = Console();
    // The size is checked first, since end() - 2 needs two lines. Only the tail is compared: a
    // logo message followed by the two banner lines is cut from 3 lines to 1.
    if (lines.size() >= 2 && std::vector<std::string>(lines.end() - 2, lines.end()) == kMenuBanner)
      lines.resize(lines.size() - 2);
    return lines;
  }
  fs::path folder_;
};

TEST_F(PluginMenuTest, TheSubmenuFollowsIDM_PLUGINSWithItsCommandsAndTheLogo) {
  InsertPluginMenu();
  EXPECT_EQ(HostTestMenuText(Pipeline()),
            "4=IDS_EDITOR_PIPELINE 3=IDM_PLUGINS " + kSubmenuWithLogo + " 2=1 3=IDM_SCRIPT_MANAGER");
  HostIconData icon;
  ASSERT_TRUE(HostGetIcon(MENU_LOGO_ICON_ID, &icon));
  EXPECT_EQ(icon.x, 0);
  EXPECT_EQ(icon.y, 0);
  EXPECT_EQ(icon.width, 50);
  EXPECT_EQ(icon.height, 50);
  EXPECT_EQ(icon.flags, 1);
  EXPECT_EQ(HostTestMenuRefreshes(), 1);
  EXPECT_TRUE(ConsoleWithoutBanner().empty());

  // The banner lines come once in the module's life.
  HostTestClearConsole();
  HostBuildMenus();   // no module: the host's own menus again
  // The rebuild removed the submenu, so this insertion does its full work again and refreshes a
  // second time, but prints nothing.
  InsertPluginMenu();
  EXPECT_EQ(Console(), std::vector<std::string>{});
  EXPECT_EQ(HostTestMenuRefreshes(), 2);
}

TEST_F(PluginMenuTest, WithoutIDM_PLUGINSTheSubmenuGoesWhereTheHostPutsIt) {
  HostContainer* pipeline = Pipeline();
  // Empties the menu and puts back a title and one command, so the entry that the submenu normally
  // follows is missing. The submenu then lands at the end.
  HostContainerInit(pipeline, 0);
  HostValue title;
  title.SetString(Utf8Text("IDS_EDITOR_PIPELINE"));
  HostContainerInsertData(pipeline, HOST_MENU_TITLE, &title);
  HostValue command;
  command.SetString(Utf8Text("IDM_SCRIPT_MANAGER"));
  HostContainerInsertData(pipeline, HOST_MENU_COMMAND, &command);
  InsertPluginMenu();
  EXPECT_EQ(HostTestMenuText(Pipeline()), "4=IDS_EDITOR_PIPELINE 3=IDM_SCRIPT_MANAGER " + kSubmenuWithLogo);
}

TEST_F(PluginMenuTest, APipelineMenuTitledVexalBeforeIDM_PLUGINSGetsNothing) {
  HostContainer* pipeline = Pipeline();
  HostValue vexal;
  vexal.SetString(Utf8Text("Vexal"));
  HostContainerBrowser browser;
  HostContainerBrowseInit(&browser, pipeline);
  int32_t id = 0;
  HostValue* first = nullptr;
  // The first entry is the menu's own title. The second title goes right behind it and so comes
  // before IDM_PLUGINS, where it stops the insertion: text and refresh count stay as they were.
  ASSERT_TRUE(HostContainerBrowseNext(&browser, &id, &first));
  HostContainerInsertDataAfter(pipeline, HOST_MENU_TITLE, &vexal, first);
  const std::string before = HostTestMenuText(pipeline);
  InsertPluginMenu();
  EXPECT_EQ(HostTestMenuText(Pipeline()), before);
  EXPECT_EQ(HostTestMenuRefreshes(), 0);
}

TEST_F(PluginMenuTest, WithoutTheMainOrThePipelineMenuNothingHappens) {
  HostContainer* main = HostMenuResourceFind(Utf8Text("M_EDITOR"));
  ASSERT_NE(main, nullptr);
  HostValue other;
  HostContainer file;
  HostValue title;
  title.SetString(Utf8Text("IDS_EDITOR_FILE"));
  HostContainerInsertData(&file, HOST_MENU_TITLE, &title);
  other.SetContainer(file);
  // First case: the main menu holds only a file submenu, so there is no pipeline menu to find.
  // Emptying it again below gives the second case.
  HostContainerInit(main, 0);
  HostContainerInsertData(main, HOST_MENU_SUBMENU, &other);
  InsertPluginMenu();
  HostContainerInit(main, 0);
  InsertPluginMenu();
  EXPECT_EQ(HostTestMenuText(main), "");
  // The count and the console cover both insertions, so neither may have refreshed the menus or
  // printed a line.
  EXPECT_EQ(HostTestMenuRefreshes(), 0);
  EXPECT_TRUE(Console().empty());
}

TEST_F(PluginMenuTest, AMissingLogoIsReportedAndASmallOneLeavesTheIconOutSilently) {
  UseFolderWithLogo(nullptr);
  InsertPluginMenu();
  EXPECT_EQ(HostTestMenuText(Pipeline()), "4=IDS_EDITOR_PIPELINE 3=IDM_PLUGINS " + kSubmenuWithoutLogo + " 2=1 3=IDM_SCRIPT_MANAGER");
  EXPECT_EQ(ConsoleWithoutBanner(), std::vector<std::string>{"Vexal failed to load image: Vexal_logo.tif"});

  fs::remove_all(folder_);
  UseFolderWithLogo("Vexal_type.tif");   // 32 x 16: too small for the 50 x 50 icon
  // Removes the message about the missing logo, so that the check below shows the silence of the
  // second insertion alone.
  HostTestClearConsole();
  HostBuildMenus();
  InsertPluginMenu();
  EXPECT_EQ(HostTestMenuText(Pipeline()), "4=IDS_EDITOR_PIPELINE 3=IDM_PLUGINS " + kSubmenuWithoutLogo + " 2=1 3=IDM_SCRIPT_MANAGER");
  EXPECT_TRUE(ConsoleWithoutBanner().empty());
  HostIconData icon;
  // The submenu lacks its icon entry and the icon itself was not registered either.
  EXPECT_FALSE(HostGetIcon(MENU_LOGO_ICON_ID, &icon));
}

}  // namespace
