// vexal-host tells the result a user was shown by the text of the warning box, through
// its own copy of the plug-in's numbers (HostResultTexts.h). Here that copy meets the
// plug-in's own message for every code it reads back, so that a number renumbered on
// one side fails here instead of making the host print the wrong result.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "HostResultTexts.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

namespace {

// The text the plug-in shows for a result code, as the user sees it.
std::string ShownText(int32_t code) {
  HostTestClearMessages();
  ShowResultMessage(code);
  return HostTestMessages().empty() ? "" : HostTestMessages().back().text;
}

std::string ResourceText(int32_t id) { return HostGetResourceString(id).Utf8(); }

class HostResultTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
  }
  void TearDown() override { HostTestReset(); }
};

TEST_F(HostResultTextsTest, EveryHostFileErrorIsShownByTheTextTheHostReadsBack) {
  constexpr int32_t kHostFileErrors[] = {
      HOST_FILEERROR_OPEN,          HOST_FILEERROR_CLOSE,          HOST_FILEERROR_READ,
      HOST_FILEERROR_WRITE,         HOST_FILEERROR_SEEK,           HOST_FILEERROR_INVALID,
      HOST_FILEERROR_OUTOFMEMORY,   HOST_FILEERROR_USERBREAK,      HOST_FILEERROR_WRONG_VALUE,
      HOST_FILEERROR_CHUNK_NUMBER,  HOST_FILEERROR_VALUE_NO_CHUNK, HOST_FILEERROR_FILEEND,
      HOST_FILEERROR_UNKNOWN_VALUE,
  };
  ASSERT_EQ(std::size(kFileErrorTexts), std::size(kHostFileErrors));
  for (const int32_t code : kHostFileErrors) {
    const FileErrorText* entry = nullptr;
    for (const FileErrorText& e : kFileErrorTexts)
      if (e.code == code) entry = &e;
    ASSERT_NE(entry, nullptr) << "the host's table has no text for " << code;
    const std::string shown = ShownText(code);
    EXPECT_FALSE(shown.empty()) << code;
    EXPECT_EQ(shown, ResourceText(entry->textId)) << code;
  }
}

TEST_F(HostResultTextsTest, ResultCodesAreShownByTheTextsTheHostReadsBack) {
  EXPECT_EQ(ShownText(RESULT_CANCELED), ResourceText(kCanceledId));
  for (const int32_t code : {RESULT_OPTIONS_DIALOG_FAILED, RESULT_LIGHT_PARAMETERS_FAILED}) {
    EXPECT_GE(code, kFirstResultId);
    EXPECT_LE(code, kLastResultId);
    EXPECT_EQ(ShownText(code), ResourceText(code)) << code;
  }
}

}  // namespace
