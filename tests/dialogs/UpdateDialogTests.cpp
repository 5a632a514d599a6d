// The update dialog and the update command: what the dialog shows, which addresses its
// download button hands to the browser, how it is connected to the update check, and
// the command's registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "VEXAL_import_c4d_UpdateDialog.h"
#include "VEXAL_import_c4d_Updater.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"
#include "host/HostSystem.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

namespace {

// Each test starts with a reset host, the plugin's real resources and a made-up newer version.
// Tests that need a different answer from the version file change info before they construct the
// dialog.
class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestClearDialogScript();
    HostTestClearWebAddresses();
    HostTestSetConsoleEcho(false);
    // The dialog's layout and the command's texts come from these resources, so without them the
    // tests below could not mean anything.
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    info.version = StringFromText("2.70");
    info.date = StringFromText("2026-05-04");
    info.download = StringFromText("https://downloads.vexal.example/VEXAL_2.70.zip");
  }
  void TearDown() override {
    HostTestClearDialogScript();
    // Registering the command installs the presenter for the whole process. Left in place, it
    // would make update checks in later tests open a dialog instead of recording the request.
    SetUpdateDialogPresenter(nullptr);
    HostTestClearPlugins();
  }
  // Scripts the update dialog's steps; every call opens at most one dialog.
  void Script(const std::string& steps) {
    const std::string script = R"({"dialogs": [{"id": 21500, "steps": [)" + steps + "]}]}";
    // An assertion in a helper ends only the helper, so after a bad script the calling test still
    // runs on. The script is printed to make the mistake easy to find.
    ASSERT_TRUE(HostTestSetDialogScript(script.c_str())) << script;
  }
  static std::string Text(UpdateDialog& dialog, int32_t id) {
    HostString s;
    // A missing gadget is reported with its id here; the caller then merely compares an empty
    // text.
    EXPECT_TRUE(HostDialogGetString(&dialog, id, &s)) << id;
    return s.Utf8();
  }

  UpdateInfo info;
};

TEST_F(UpdateDialogTest, ShowsBothVersionsTheDateTheLinkAndTheLogo) {
  UpdateDialog dialog(&info);
  // Pressing 21506 closes the dialog with a negative result, so HostDialogOpen returns false
  // although the dialog was shown. Shown() is what tells the two apart.
  Script(R"({"press": 21506})");
  EXPECT_FALSE(HostDialogOpen(&dialog, -1, -1, 0, 0, 0, 0));
  EXPECT_TRUE(dialog.Shown());
  EXPECT_EQ(dialog.layoutId, 21500);
  EXPECT_EQ(Text(dialog, 21502), "2.62");
  EXPECT_EQ(Text(dialog, 21503), "2.70");
  EXPECT_EQ(Text(dialog, 21504), "2026-05-04");
  const HostCustomGui* link = HostDialogFindCustomGui(&dialog, 21505, HOST_CUSTOMGUI_HYPERLINK);
  ASSERT_NE(link, nullptr);
  // The visible text and the target differ on purpose: the gadget reads as the web address but
  // leads to the change log.
  EXPECT_EQ(link->text.Utf8(), kVexalWebAddress);
  EXPECT_EQ(link->link.Utf8(), kVexalChangeLogAddress);
  EXPECT_TRUE(dialog.missingGadgets.empty());

  // The logo at its own size, bound to its gadget.
  HostBitmap* logo = HostBitmapAlloc();
  const HostPath path = HostPathJoin(HostPathJoin(HostPath::Native(test_paths::PluginDir()), StringFromText("res")),
                                     StringFromText("Vexal_logo.tif"));
  // The picture is loaded a second time from the same file, so the expected size follows the file
  // and is not written into the test.
  ASSERT_TRUE(HostBitmapInitFromFile(logo, path, -1, 0));
  EXPECT_EQ(dialog.logoArea.bitmapWidth, HostBitmapGetWidth(logo));
  EXPECT_EQ(dialog.logoArea.bitmapHeight, HostBitmapGetHeight(logo));
  HostBitmapFree(logo);
  const HostGadget* area = HostDialogFindGadget(&dialog, 21501);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->userArea, &dialog.logoArea);
  // The close button opened nothing.
  EXPECT_TRUE(HostTestWebAddresses().empty());
}

// Only http and https addresses go to the browser, whatever the case of the scheme. An address
// with nothing after the scheme or with a blank in it is refused.
TEST_F(UpdateDialogTest, DownloadOpensOnlyWebAddressesAndClosesWithOk) {
  struct Case {
    const char* download;
    bool opened;
  };
  const Case cases[] = {
      {"https://downloads.vexal.example/VEXAL_2.70.zip", true},
      {"HTTP://downloads.vexal.example/VEXAL_2.70.zip", true},
      {"UNKNOWN", false},   // the version file named no address
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://vexal.example/a b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download);
    // The list collects addresses across dialogs, so it is emptied for each case.
    HostTestClearWebAddresses();
    info.download = StringFromText(c.download);
    UpdateDialog dialog(&info);
    Script(R"({"press": 21507})");
    // The dialog closes with OK even when the address was refused; the button only skips the
    // browser then.
    EXPECT_TRUE(HostDialogOpen(&dialog, -1, -1, 0, 0, 0, 0));
    EXPECT_EQ(dialog.closeResult, 1);
    const std::vector<std::string> opened = c.opened ? std::vector<std::string>{c.download} : std::vector<std::string>{};
    EXPECT_EQ(HostTestWebAddresses(), opened);
  }
}

TEST_F(UpdateDialogTest, PresenterTellsWhetherTheDialogCouldBeShown) {
  Script(R"({"press": 21506})");
  EXPECT_TRUE(PresentUpdateDialog(info));   // closed with 0, but it was shown
  ASSERT_EQ(HostTestDialogRuns().size(), 1u);
  EXPECT_EQ(HostTestDialogRuns()[0].layoutId, 21500);

  // A layout that cannot be built: the dialog never opens.
  ASSERT_TRUE(HostTestSetDialogLayout(21500, R"({"id": 21500, "gadgets": 5})"));
  EXPECT_FALSE(PresentUpdateDialog(info));
  HostTestSetDialogLayout(21500, "");
}

TEST_F(UpdateDialogTest, RegisteringTheCommandConnectsTheDialogToTheCheck) {
  HostTestClearPlugins();
  // Until a presenter is set, requests for the dialog are merely recorded. Starting from an empty
  // record lets the check further down show that this one went to the dialog.
  ClearRecordedUpdateDialogRequests();
  ASSERT_TRUE(RegisterUpdater());
  EXPECT_TRUE(HostFindPlugin(UPDATER_PLUGIN_ID, HOST_PLUGIN_COMMAND));
  EXPECT_EQ(HostPluginName(UPDATER_PLUGIN_ID).Utf8(), HostGetResourceString(21000).Utf8());
  EXPECT_EQ(HostPluginHelp(UPDATER_PLUGIN_ID).Utf8(), HostGetResourceString(21001).Utf8());
  const HostBitmap* icon = HostPluginIcon(UPDATER_PLUGIN_ID);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(HostBitmapGetWidth(icon), 32);
  HostCommandData* command = HostGetCommandCallback(UPDATER_PLUGIN_ID);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->GetState(nullptr), HOST_CMD_ENABLED);

  // A newer version found by a check now opens the dialog instead of being recorded.
  Script(R"({"press": 21507})");
  // Nothing in this test sets the presenter directly: RegisterUpdater has done it, and the opened
  // address proves that the request went all the way to the download button.
  EXPECT_TRUE(ShowUpdateDialog(info));
  EXPECT_TRUE(RecordedUpdateDialogRequests().empty());
  ASSERT_EQ(HostTestWebAddresses().size(), 1u);
  EXPECT_EQ(HostTestWebAddresses()[0], info.download.Utf8());
}

TEST_F(UpdateDialogTest, RegistrationFailsOnAMissingText) {
  // Names the text that is taken away and the console line that has to report it.
  struct Case {
    int32_t missing;
    const char* line;
  };
  const Case cases[] = {{21001, "Vexal failed to load str: IDS_UPDATERSTATUS"},
                        {21000, "Vexal failed to load str: IDS_UPDATERNAME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    HostTestClearPlugins();
    HostTestClearConsole();
    // Loading again brings back the text the previous case blanked. Otherwise both would be
    // missing in the second round, and the line might name the wrong one.
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    HostTestSetResourceString(c.missing, "");
    EXPECT_FALSE(RegisterUpdater());
    // The texts are needed before anything is registered, so a failure leaves no half-finished
    // command behind.
    EXPECT_FALSE(HostFindPlugin(UPDATER_PLUGIN_ID, HOST_PLUGIN_COMMAND));
    ASSERT_FALSE(HostTestConsole().empty());
    EXPECT_EQ(HostTestConsole().back(), c.line);
  }
}

TEST_F(UpdateDialogTest, TheCommandShowsTheErrorBoxWhenTheServerCannotBeReached) {
  // Port 1 on this machine refuses at once: the check fails without waiting.
  ASSERT_EQ(setenv("VEXAL_UPDATE_SERVER", "127.0.0.1:1", 1), 0);
  ASSERT_TRUE(RegisterUpdater());
  HostCommandData* command = HostGetCommandCallback(UPDATER_PLUGIN_ID);
  ASSERT_NE(command, nullptr);
  // Taken before the command runs, so the check below measures the one redraw it asks for.
  const int32_t redraws = HostTestRedrawRequests();
  // The command reports success to the host even though the check failed; the user learns of the
  // failure from the message box.
  EXPECT_TRUE(command->Execute(nullptr));
  // Removed before the checks, so that an assertion ending the test early down there cannot leave
  // the variable set for later tests.
  unsetenv("VEXAL_UPDATE_SERVER");
  EXPECT_EQ(HostTestRedrawRequests(), redraws + 1);
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].text, HostGetResourceString(21002).Utf8());
  EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_ERROR);
  EXPECT_TRUE(HostTestDialogRuns().empty());
  EXPECT_EQ(HostGetBusyState(), 2);
}

}  // namespace
