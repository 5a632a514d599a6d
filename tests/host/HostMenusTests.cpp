// Menu resources, container browsing and insertion with repeated ids, and the
// plug-in images of a res folder.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostTest.h"

namespace fs = std::filesystem;

namespace {

HostString Text(const char* s) { return HostStringFromCString(s, HOST_ENC_UTF8); }

HostValue StringValue(const char* s) {
  HostValue v;
  v.SetString(Text(s));
  return v;
}

// Resets the host before and after each test, because the tests change state that outlives them,
// such as the main menu resource and the refresh count. TearDown also runs when an ASSERT leaves a
// test early, so a half-changed menu does not reach the next test.
class HostMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestResetServices();
  }
  void TearDown() override {
    HostTestResetServices();
    HostTestReset();
  }
};

TEST_F(HostMenusTest, TheMainMenuHoldsThePipelineMenuWithThePluginsEntry) {
  HostContainer* main = HostMenuResourceFind(Text("M_EDITOR"));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(HostMenuResourceFind(Text("M_OTHER")), nullptr);
  HostValue* pipeline = HostMenuFindSubmenu(Text("IDS_EDITOR_PIPELINE"));
  ASSERT_NE(pipeline, nullptr);
  // The text lists the entries in container order as id=value, parted by blanks, so this one
  // comparison checks ids, values and order together.
  EXPECT_EQ(HostTestMenuText(HostValueGetContainer(pipeline)), "4=IDS_EDITOR_PIPELINE 3=IDM_PLUGINS 2=1 3=IDM_SCRIPT_MANAGER");
  EXPECT_EQ(HostMenuFindSubmenu(Text("IDS_EDITOR_NOWHERE")), nullptr);

  // The resource is the host's own: a change shows in later look-ups until the menus are built again.
  HostContainerInit(main, 0);
  EXPECT_EQ(HostMenuFindSubmenu(Text("IDS_EDITOR_PIPELINE")), nullptr);
  HostMenuRefresh();
  // The count starts from the reset in SetUp, so exactly 1 means that the single call above was
  // recorded.
  EXPECT_EQ(HostTestMenuRefreshes(), 1);
  HostBuildMenus();
  EXPECT_NE(HostMenuFindSubmenu(Text("IDS_EDITOR_PIPELINE")), nullptr);
}

TEST_F(HostMenusTest, EntriesRepeatIdsAndGoAfterTheirReferenceOrAtTheEnd) {
  HostContainer menu;
  const HostValue a = StringValue("a"), b = StringValue("b"), c = StringValue("c");
  // All three entries get id 3: an insert adds an entry even where the id is already present, and
  // does not replace the earlier value.
  HostContainerInsertData(&menu, 3, &a);
  HostContainerInsertData(&menu, 3, &b);
  HostContainerInsertData(&menu, 3, &c);
  EXPECT_EQ(HostTestMenuText(&menu), "3=a 3=b 3=c");

  HostContainerBrowser browser;
  HostContainerBrowseInit(&browser, &menu);
  int32_t id = 0;
  HostValue* first = nullptr;
  HostValue* second = nullptr;
  ASSERT_TRUE(HostContainerBrowseNext(&browser, &id, &first));
  // After two steps `second` points at the value of b. Since a, b and c share an id, only this
  // pointer can tell the insertion below which entry is meant, and x lands between b and c.
  ASSERT_TRUE(HostContainerBrowseNext(&browser, &id, &second));
  const HostValue x = StringValue("x");
  EXPECT_TRUE(HostContainerInsertDataAfter(&menu, 5, &x, second));
  EXPECT_EQ(HostTestMenuText(&menu), "3=a 3=b 5=x 3=c");
  // An entry of the same container as the value: it is copied before the insertion.
  HostContainerBrowseInit(&browser, &menu);
  ASSERT_TRUE(HostContainerBrowseNext(&browser, &id, &first));
  EXPECT_TRUE(HostContainerInsertDataAfter(&menu, 4, first, first));
  EXPECT_EQ(HostTestMenuText(&menu), "3=a 4=a 3=b 5=x 3=c");
  // A reference from another container: the host puts the entry at the end.
  HostContainer other;
  HostContainerInsertData(&other, 1, &a);
  HostContainerBrowseInit(&browser, &other);
  HostValue* foreign = nullptr;
  ASSERT_TRUE(HostContainerBrowseNext(&browser, &id, &foreign));
  EXPECT_TRUE(HostContainerInsertDataAfter(&menu, 2, &b, foreign));
  // A null reference is allowed and also means the end, so c follows the b that the foreign
  // reference put there. A null container or a null value is refused, as the next checks show.
  EXPECT_TRUE(HostContainerInsertDataAfter(&menu, 2, &c, nullptr));
  EXPECT_EQ(HostTestMenuText(&menu), "3=a 4=a 3=b 5=x 3=c 2=b 2=c");
  EXPECT_FALSE(HostContainerInsertDataAfter(nullptr, 2, &c, nullptr));
  EXPECT_FALSE(HostContainerInsertDataAfter(&menu, 2, nullptr, nullptr));

  // Values reached through the browser are the container's own.
  HostContainerBrowseInit(&browser, &menu);
  ASSERT_TRUE(HostContainerBrowseNext(&browser, &id, &first));
  first->SetString(Text("changed"));
  // "3=changed" is 9 characters long, so the comparison covers just the first entry.
  EXPECT_EQ(HostTestMenuText(&menu).substr(0, 9), "3=changed");
  // Browsing a null container is allowed and ends at the first step.
  HostContainerBrowseInit(&browser, nullptr);
  EXPECT_FALSE(HostContainerBrowseNext(&browser, &id, &first));
}

// Adds a plug-in folder of its own to the menu fixture's resets. The test name and process id in
// the folder's name keep runs at the same time apart.
class HostImagesTest : public HostMenusTest {
 protected:
  void SetUp() override {
    HostMenusTest::SetUp();
    folder_ = fs::temp_directory_path() /
              ("vexal_images_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
    // A folder left by a killed run whose process id has come round again would make the copies
    // below fail, since fs::copy_file refuses a target that exists.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "res");
    std::ofstream(folder_ / "res" / "strings.txt") << "1 IDS_ONE \"one\"\n";
    const fs::path images = fs::path(test_paths::SourceDir()) / "res" / "files";
    fs::copy_file(images / "Vexal_type.tif", folder_ / "res" / "icon.tif");        // 32 x 16
    // The two icon files differ in width, so the width of a loaded image tells which file was
    // picked. plain.tif has no @2x partner, which sets up the fallback case.
    fs::copy_file(images / "Vexal_logo.tif", folder_ / "res" / "icon@2x.tif");     // 64 x 64
    fs::copy_file(images / "Vexal_type.tif", folder_ / "res" / "plain.tif");
  }
  void TearDown() override {
    fs::remove_all(folder_);
    HostMenusTest::TearDown();
  }
  fs::path folder_;
};

TEST_F(HostImagesTest, PluginImagesComeFromTheResFolderAtThePixelRatio) {
  // Has to come before the resources are loaded; afterwards the same name and ratio give an image.
  EXPECT_EQ(HostLoadPluginImage("icon.tif", 1), nullptr);   // no plug-in folder yet
  ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(folder_.string().c_str())));
  struct Case {
    const char* file;
    double ratio;
    int32_t width;   // 0: nothing loads
  };
  // At ratio 2 the icon comes from the @2x file (64), while 1.5 still takes the plain one (32).
  // plain.tif at 2 falls back to its only file.
  const Case cases[] = {{"icon.tif", 1, 32}, {"icon.tif", 2, 64}, {"icon.tif", 1.5, 32},
                        {"plain.tif", 2, 32}, {"missing.tif", 1, 0}, {"", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.ratio));
    // The caller frees each image. Rows of width 0 pass through the same width and free calls, so
    // those must accept what a failed load returns.
    HostBitmap* image = HostLoadPluginImage(c.file, c.ratio);
    EXPECT_EQ(HostBitmapGetWidth(image), c.width);
    HostFreeImage(image);
  }
  EXPECT_EQ(HostLoadPluginImage(nullptr, 1), nullptr);
}

}  // namespace
