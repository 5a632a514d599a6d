// Result messages, the Escape question and the progress bar.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostString.h"
#include "host/HostTest.h"

namespace {

// Drives the message, Escape and status bar functions against a test host that records message
// boxes, console lines, input polls, change events and the status bar. A test plants resource
// strings or key presses, calls the function and compares what the host recorded. That record is
// shared state, so the fixture resets the host before and after each test.
class ResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  void TearDown() override { HostTestReset(); }

  // The text carries its own id, so a box reading "text 10800" proves which string was looked up.
  static void SetText(int32_t id) { HostTestSetResourceString(id, ("text " + std::to_string(id)).c_str()); }
};

struct ShownText {
  int32_t code;
  int32_t textId;   // 0: no text exists for the code
};

// 10007 also starts the update check, whose tests cover it.
TEST_F(ResultTest, ShowResultMessageShowsTheTextOfEachCodeInAWarningBox) {
  // Codes -1 to -8 map to 10799 - code (-8 gives 10807), and -102 to -105 map to 10707 - code
  // (-104 gives 10811). Positive codes are their own text id. -101 has no text, yet still brings
  // up a box, an empty one.
  const ShownText cases[] = {
      {-1, 10800},   {-2, 10801},   {-3, 10802},   {-4, 10803},   {-5, 10804},
      {-6, 10805},   {-7, 10806},   {-8, 10807},   {-100, 10808}, {-102, 10809},
      {-103, 10810}, {-104, 10811}, {-105, 10812}, {-101, 0},     {14001, 14001},
      {10008, 10008}, {10059, 10059}, {10800, 10800},
  };
  // All texts are set before the first call, so a lookup that is off by one shows a neighbour's
  // text and fails the comparison.
  for (const ShownText& c : cases) {
    if (c.textId != 0) SetText(c.textId);
  }
  SetText(101);   // a positive neighbour of -101 must not leak into its text

  for (const ShownText& c : cases) {
    SCOPED_TRACE(c.code);
    // Messages pile up across the loop, hence the relative count; asserting it first also keeps
    // back() off an empty list.
    const size_t before = HostTestMessages().size();
    EXPECT_TRUE(ShowResultMessage(c.code));
    ASSERT_EQ(HostTestMessages().size(), before + 1);
    const HostTestMessage& shown = HostTestMessages().back();
    EXPECT_EQ(shown.text, c.textId ? "text " + std::to_string(c.textId) : std::string());
    EXPECT_EQ(shown.style, HOST_MSG_WARNING);
  }
  EXPECT_EQ(HostTestInputPolls(), 0);
  EXPECT_TRUE(HostTestConsole().empty());
}

TEST_F(ResultTest, UserBreakWithoutEscapeGoesOnSilently) {
  EXPECT_FALSE(UserBreak());
  EXPECT_EQ(HostTestInputPolls(), 1);
  EXPECT_TRUE(HostTestMessages().empty());
  EXPECT_TRUE(HostTestConsole().empty());
  EXPECT_EQ(HostTestChangeEvents(), 0);
}

TEST_F(ResultTest, UserBreakAsksAfterTheBannerAndCancelsOnlyOnYes) {
  const std::vector<std::string> banner = {"=====================================", "CANCELED",
                                           "====================================="};
  ASSERT_EQ(banner[0].size(), 37u);

  struct Case {
    int32_t answer;
    bool cancels;
  };
  for (const Case c : {Case{HOST_ANSWER_NO, false}, Case{HOST_ANSWER_YES, true}}) {
    SCOPED_TRACE(c.answer);
    // The fixture's reset covers only the first round; without this one, the second would inherit
    // its polls, messages and console lines.
    HostTestReset();
    HostTestSetConsoleEcho(false);
    HostTestSetResourceString(IDS_CANCEL_QUESTION, "Cancel?");
    // UserBreak polls once per call here, so poll 2 falls in the second call.
    HostTestPressEscapeAtPoll(2);
    HostTestQueueAnswer(c.answer);

    EXPECT_FALSE(UserBreak());   // Escape is not down at the first poll
    EXPECT_TRUE(HostTestMessages().empty());
    EXPECT_EQ(UserBreak(), c.cancels);

    EXPECT_EQ(HostTestConsole(), banner);   // printed before the question, kept on "no"
    ASSERT_EQ(HostTestMessages().size(), 1u);
    EXPECT_EQ(HostTestMessages()[0].text, "Cancel?");
    EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_YESNO_QUESTION);
    EXPECT_EQ(HostTestChangeEvents(), c.cancels ? 1 : 0);
  }
}

TEST_F(ResultTest, SetProgressShowsTruncatedPercentWithinBounds) {
  struct Case {
    int32_t done, total, percent;
  };
  // Fractions are cut, not rounded: 2/3 gives 66 and 999/1000 gives 99. Out-of-range input is
  // clamped to 0 or 100, and a total of zero or less gives 0. With INT32_MAX, done * 100 would not
  // fit in 32 bits.
  const Case cases[] = {
      {1, 3, 33},  {2, 3, 66},   {3, 3, 100}, {0, 7, 0},     {999, 1000, 99},
      {5, 3, 100}, {-1, 3, 0},   {1, 0, 0},   {1, -4, 0},    {INT32_MAX, INT32_MAX, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
    SetProgress(c.done, c.total);
    EXPECT_EQ(HostTestGetStatus().percent, c.percent);
  }
}

TEST_F(ResultTest, StatusTextIsShownAndClearedWithTheBar) {
  HostTestSetResourceString(IDS_STATUS_SORT, "Sorting...");
  ShowStatusText(IDS_STATUS_SORT);
  SetProgress(1, 2);
  EXPECT_EQ(HostTestGetStatus().text, "Sorting...");
  ClearStatusBar();
  EXPECT_EQ(HostTestGetStatus().text, "");
  // -1 marks a cleared bar, distinct from progress at 0 percent.
  EXPECT_EQ(HostTestGetStatus().percent, -1);
}

TEST_F(ResultTest, StringTableHoldsATextForEveryCodeAndStatus) {
  // The process id keeps test processes running side by side out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vexal-strings-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "res");
  std::filesystem::copy_file(std::filesystem::path(test_paths::SourceDir()) / "res/files/strings.txt", folder / "res/strings.txt",
                             std::filesystem::copy_options::overwrite_existing);
  const bool loaded = HostLoadPluginResources(HostPath::Native(folder.string().c_str()));
  // Removed before the assertion, which would leave the test on failure and the folder behind. The
  // lookups below therefore rely on the loaded strings alone.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(loaded);

  std::vector<int32_t> ids = {14000, 14001, 16001, 16002, 16003, 10059};
  for (int32_t id = 10002; id <= 10043; ++id) {
    // These two ids are not required to have a text.
    if (id != 10010 && id != 10029) ids.push_back(id);
  }
  for (int32_t id = 10800; id <= 10812; ++id) ids.push_back(id);
  for (int32_t id = 10900; id <= 10910; ++id) ids.push_back(id);
  for (int32_t id : ids) EXPECT_GT(HostGetResourceString(id).Length(), 0) << id;

  // Joins the code mapping to the real table: -104 must reach string 10811.
  ShowResultMessage(-104);
  EXPECT_EQ(HostTestMessages().back().text, "The file ends before its data is complete.");
}

}  // namespace
