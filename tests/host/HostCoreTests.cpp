/*
 * Drive the host's console, status bar, input polling, memory, message boxes, preferences and
 * string table, and check what they record. The HostTest functions script what is to happen, such
 * as a key at a certain poll or a failing allocation, and give back what the host took down. That
 * state is shared by the whole process, so the fixture resets it before and after each test, and
 * an event has to be scripted before the call that meets it. The resource tests add a plug-in
 * folder whose string table they rewrite.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ScratchFolder.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostTest.h"

namespace {

class HostCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  void TearDown() override { HostTestReset(); }
};

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

int64_t Stat(int32_t id) {
  // The default of -1 makes a statistic that the host does not report show up as a wrong number.
  HostContainer stats;
  EXPECT_TRUE(HostGetMemoryStatistics(&stats));
  return HostContainerGetInt64(&stats, id, -1);
}

// An entry is one call, not one line: the text with a newline stays whole, and a null text still
// makes an empty entry.
TEST_F(HostCoreTest, ConsoleKeepsOneEntryPerWrite) {
  HostConsoleWrite("plain", 14);
  HostConsoleWriteString(U("Küche\nzwei"), 14);
  HostConsoleWrite(nullptr, 14);
  ASSERT_EQ(HostTestConsole().size(), 3u);
  EXPECT_EQ(HostTestConsole()[1], "Küche\nzwei");
  EXPECT_EQ(HostTestConsole()[2], "");
  HostTestClearConsole();
  EXPECT_TRUE(HostTestConsole().empty());
}

TEST_F(HostCoreTest, ConsoleEchoesToStdout) {
  HostTestSetConsoleEcho(true);
  ::testing::internal::CaptureStdout();
  HostConsoleWrite("one", 14);
  HostConsoleWriteString(U("two"), 14);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo\n");
}

TEST_F(HostCoreTest, StatusKeepsHistoriesAcrossClears) {
  HostStatusSetText(U("Reading"));
  HostStatusSetPercent(33);
  HostStatusSetPercent(100);
  HostStatusClear();
  HostStatusClearProgress();
  // Clearing resets the current values, to an empty text and -1, and adds nothing to the
  // histories.
  const HostTestStatus& st = HostTestGetStatus();
  EXPECT_EQ(st.text, "");
  EXPECT_EQ(st.percent, -1);
  EXPECT_EQ(st.percentHistory, (std::vector<int32_t>{33, 100}));
  EXPECT_EQ(st.textHistory, (std::vector<std::string>{"Reading"}));
  HostSetBusyState(2);
  EXPECT_EQ(HostGetBusyState(), 2);
  EXPECT_GE(HostGetTimer(), 0);
}

TEST_F(HostCoreTest, EscapeIsDownAtTheScriptedPollOnly) {
  // Polls count from 1, so the key shows in the third answer, keys[2].
  HostTestPressEscapeAtPoll(3);
  std::vector<int32_t> keys;
  for (int i = 0; i < 5; ++i) {
    HostContainer state;
    ASSERT_TRUE(HostGetInputState(HOST_INPUT_KEYBOARD, HOST_INPUT_KEYBOARD, &state));
    keys.push_back(HostContainerGetInt(&state, HOST_INPUT_CHANNEL, -1));
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 0, HOST_KEY_ESC, 0, 0}));
  EXPECT_EQ(HostTestInputPolls(), 5);
  HostContainer state;
  EXPECT_FALSE(HostGetInputState(HostFourCC('m', 'o', 'u', 's'), 0, &state));
  EXPECT_FALSE(HostGetInputState(HOST_INPUT_KEYBOARD, 0, nullptr));
}

TEST_F(HostCoreTest, KernelAllocIsZeroedAndCounted) {
  // Statistic 1 follows the bytes held: 100 more after the allocation, 1000 more (not 1100) after
  // the realloc, and back at this value after the free.
  const int64_t before = Stat(1);
  auto* p = static_cast<uint8_t*>(KernelAlloc(100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(Stat(1), before + 100);
  EXPECT_EQ(Stat(3), 1);
  p = static_cast<uint8_t*>(KernelRealloc(p, 1000));
  ASSERT_NE(p, nullptr);
  p[999] = 1;
  EXPECT_EQ(Stat(1), before + 1000);
  EXPECT_GE(Stat(2), before + 1000);
  const int64_t current = Stat(4);
  KernelFree(p);
  KernelFree(nullptr);
  EXPECT_EQ(Stat(1), before);
  EXPECT_EQ(Stat(4), current - 1);
  EXPECT_EQ(Stat(5), 0);
  EXPECT_EQ(KernelAlloc(-1), nullptr);
  EXPECT_EQ(KernelAlloc(INT64_MAX), nullptr);
  // A size of 0 still gives a pointer, which has to be freed.
  void* zero = KernelAlloc(0);
  EXPECT_NE(zero, nullptr);
  KernelFree(zero);
}

TEST_F(HostCoreTest, FailsTheScriptedAllocationOnly) {
  // Allocations count from 1, so b fails and the ones around it succeed.
  HostTestFailAllocationAt(2);
  void* a = KernelAlloc(8);
  void* b = KernelAlloc(8);
  void* c = KernelAlloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  KernelFree(a);
  KernelFree(c);
  NoteAllocationError(0, __FILE__, __LINE__);
  // One, from the call above: the scripted failure of b is not counted by itself.
  EXPECT_EQ(HostTestAllocationErrors(), 1);
}

TEST_F(HostCoreTest, MessageBoxesTakeQueuedAnswersThenConfirm) {
  // The queue holds one answer, so the second question falls back to yes.
  HostTestQueueAnswer(HOST_ANSWER_NO);
  EXPECT_EQ(HostMessageDialog(U("Cancel?"), HOST_MSG_YESNO_QUESTION), HOST_ANSWER_NO);
  EXPECT_EQ(HostMessageDialog(U("Cancel?"), HOST_MSG_YESNO_QUESTION), HOST_ANSWER_YES);
  HostWarningDialog(U("Bad file"), HOST_MSG_WARNING);
  HostErrorDialog(U("Broken"));
  HostInfoDialog(U("Done"));
  const std::vector<HostTestMessage>& shown = HostTestMessages();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].answer, HOST_ANSWER_NO);
  EXPECT_EQ(shown[2].text, "Bad file");
  EXPECT_EQ(shown[2].style, HOST_MSG_WARNING);
  EXPECT_EQ(shown[2].answer, HOST_ANSWER_OK);
  EXPECT_EQ(shown[3].style, HOST_MSG_ERROR);
  HostPostChangeEvent(0);
  EXPECT_EQ(HostTestChangeEvents(), 1);
}

TEST_F(HostCoreTest, ResetGivesAFreshHost) {
  HostConsoleWrite("x", 14);
  HostTestQueueAnswer(HOST_ANSWER_NO);
  HostTestPressEscapeAtPoll(1);
  // Poll 1 and allocation 1 are the next ones to come, so a script that outlived the reset would
  // show in the first poll and the first allocation below.
  HostTestFailAllocationAt(1);
  HostTestSetResourceString(5, "five");
  HostContainer prefs;
  HostSetPluginPrefs(1027288, &prefs);
  HostStatusSetPercent(5);
  HostTestReset();
  HostTestSetConsoleEcho(false);
  EXPECT_TRUE(HostTestConsole().empty());
  EXPECT_EQ(HostMessageDialog(U("q"), HOST_MSG_YESNO_QUESTION), HOST_ANSWER_YES);
  HostContainer state;
  HostGetInputState(HOST_INPUT_KEYBOARD, 0, &state);
  EXPECT_EQ(HostContainerGetInt(&state, HOST_INPUT_CHANNEL, -1), 0);
  void* p = KernelAlloc(1);
  EXPECT_NE(p, nullptr);
  KernelFree(p);
  EXPECT_EQ(HostGetResourceString(5).Length(), 0);
  EXPECT_EQ(HostGetPluginPrefs(1027288), nullptr);
  EXPECT_TRUE(HostTestGetStatus().percentHistory.empty());
}

// A plug-in folder with a res/strings.txt of the given content.
class HostResourcesTest : public HostCoreTest {
 protected:
  void SetUp() override {
    HostCoreTest::SetUp();
    folder_ = MakeScratchFolder("hostres");
    ASSERT_FALSE(folder_.empty());
    std::filesystem::create_directory(folder_ / "res");
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    HostCoreTest::TearDown();
  }
  bool Load(const std::string& content) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded. Binary mode keeps the line ends as given.
    std::ofstream(folder_ / "res" / "strings.txt", std::ios::binary) << content;
    return HostLoadPluginResources(HostPath::Native(folder_.c_str()));
  }
  std::filesystem::path folder_;
};

TEST_F(HostResourcesTest, LoadsTheStringTable) {
  // One table with much of what the format allows: a byte order mark, a comment, an empty line,
  // both line ends, blanks and tabs around the fields, escaped quotes, newlines and backslashes, a
  // negative id and an empty text.
  ASSERT_TRUE(Load("\xEF\xBB\xBF# comment\n\n"
                   "10008 IDS_NOT_SCENE \"Not a scene file.\"\r\n"
                   "  14000\tIDS_CANCEL   \"Cancel the \\\"import\\\"?\\nSure \\\\ Küche\"  \n"
                   "-5 IDS_NEGATIVE \"\"\n"));
  EXPECT_EQ(HostGetResourceString(10008).Utf8(), "Not a scene file.");
  EXPECT_EQ(HostGetResourceString(14000).Utf8(), "Cancel the \"import\"?\nSure \\ Küche");
  EXPECT_EQ(HostGetResourceString(-5).Length(), 0);
  EXPECT_EQ(HostGetResourceString(1).Length(), 0);
  EXPECT_FALSE(HostGetResourceString(1).IsNull());
  EXPECT_EQ(HostTestResourceId("IDS_CANCEL"), 14000);
  EXPECT_EQ(HostTestResourceId("IDS_NONE"), -1);
  EXPECT_EQ(HostGetPluginFolder().text, folder_.string());
}

TEST_F(HostResourcesTest, RefusesMalformedTables) {
  ASSERT_TRUE(Load("1 IDS_ONE \"one\"\n"));
  // In order: a quote left open, an id that is no number, a missing name, a text without quotes,
  // something after the text, an unknown escape, an id used twice, a name used twice, and no blank
  // between id and name.
  const char* bad[] = {
      "2 IDS_TWO \"open\n",     "x IDS_TWO \"two\"\n",       "2 \"two\"\n",
      "2 IDS_TWO two\n",        "2 IDS_TWO \"two\" tail\n",  "2 IDS_TWO \"bad \\t escape\"\n",
      "2 IDS_A \"a\"\n2 IDS_B \"b\"\n", "2 IDS_A \"a\"\n3 IDS_A \"b\"\n", "2IDS_TWO \"two\"\n",
  };
  ::testing::internal::CaptureStderr();
  for (const char* content : bad) {
    SCOPED_TRACE(content);
    EXPECT_FALSE(Load(content));
    EXPECT_EQ(HostGetResourceString(1).Utf8(), "one");   // the loaded table stays
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(HostLoadPluginResources(HostPath::Native("/no/such/plugin")));
}

TEST_F(HostResourcesTest, TestStringsNeedNoFolder) {
  HostTestSetResourceString(10022, "Leer");
  EXPECT_EQ(HostGetResourceString(10022).Utf8(), "Leer");
  EXPECT_EQ(HostGetPluginFolder().text, "");
}

}  // namespace
