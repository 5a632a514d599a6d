// The host's progress display: one line in place on a terminal, a line per stage and
// tenth in a log, and how the status bar and the console reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HostCore.h"
#include "host/HostProgress.h"
#include "host/HostTest.h"

namespace {

constexpr const char* kErase = "\x1b[K";

// What a display wrote, write by write, on a clock the test moves.
struct Screen {
  std::vector<std::string> writes;
  int64_t nowMs = 0;

  std::unique_ptr<HostProgressDisplay> Display(bool terminal, int32_t width = 80) {
    return std::make_unique<HostProgressDisplay>(
        terminal, width, [this](std::string_view text) { writes.emplace_back(text); }, [this] { return nowMs; });
  }
  std::string All() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  size_t Count(char c) const {
    const std::string all = All();
    return static_cast<size_t>(std::count(all.begin(), all.end(), c));
  }
};

// A long import as the importer reports it: every stage sets its text, then the
// percentage far more often than it changes, a millisecond apart.
void LongRun(HostProgressDisplay& display, Screen& screen, int stages, int updatesPerStage) {
  for (int stage = 1; stage <= stages; ++stage) {
    const std::string text = "Stage " + std::to_string(stage);
    display.Show(text, -1);
    for (int i = 0; i <= updatesPerStage; ++i) {
      ++screen.nowMs;
      display.Show(text, static_cast<int32_t>(int64_t{i} * 100 / updatesPerStage));
    }
  }
}

TEST(HostProgressDisplay, ALongRunWritesFewLinesOrNoneAtAll) {
  constexpr int kStages = 4;
  constexpr int kUpdates = 100000;   // 100 s of updates per stage
  struct Case {
    bool terminal;
    size_t newlines;
    size_t maxWrites;
  };
  const Case cases[] = {
      // One line in place: a redraw per percent and per second at most, plus the clear.
      {true, 0, kStages * (1 + 101 + 100) + 1},
      // Stage text alone, then 0 %, 10 % … 100 %: eleven tenths.
      {false, kStages * 12, kStages * 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal ? "terminal" : "log");
    Screen screen;
    auto display = screen.Display(c.terminal);
    LongRun(*display, screen, kStages, kUpdates);
    display->Finish();
    EXPECT_EQ(screen.Count('\n'), c.newlines);
    EXPECT_LE(screen.writes.size(), c.maxWrites);
    if (c.terminal) {
      EXPECT_EQ(screen.Count('\r'), screen.writes.size());
      EXPECT_EQ(screen.writes.back(), std::string("\r") + kErase);   // cleared at the end
      EXPECT_EQ(screen.writes[screen.writes.size() - 2], std::string("\r[100%] Stage 4  6:40") + kErase);
    } else {
      EXPECT_EQ(screen.writes[0], "Stage 1\n");
      EXPECT_EQ(screen.writes[1], "[  0%] Stage 1\n");
      EXPECT_EQ(screen.writes[2], "[ 10%] Stage 1\n");
      EXPECT_EQ(screen.writes.back(), "[100%] Stage 4\n");
    }
  }
}

TEST(HostProgressDisplay, TerminalLineShowsPercentTextAndTimeAndRedrawsOnlyOnChange) {
  Screen screen;
  auto display = screen.Display(true);
  display->Show("Reading scene...", 78);
  screen.nowMs = 999;
  display->Show("Reading scene...", 78);   // nothing a reader would notice
  screen.nowMs = 72000;
  display->Show("Reading scene...", 78);
  display->Show("", -1);                   // an empty status bar clears the line
  display->Show("", -1);
  display->Show("Sorting", -1);
  EXPECT_EQ(screen.writes, (std::vector<std::string>{
                               std::string("\r[ 78%] Reading scene...  0:00") + kErase,
                               std::string("\r[ 78%] Reading scene...  1:12") + kErase,
                               std::string("\r") + kErase,
                               std::string("\rSorting  1:12") + kErase,
                           }));
}

TEST(HostProgressDisplay, TerminalLineIsCutToTheWidthAndShowsNoControlCharacters) {
  Screen screen;
  auto display = screen.Display(true, 24);
  // Characters of two bytes, a tab and a carriage return in the stage text.
  display->Show("\xC3\xA9t\xC3\xA9\tStock\rwerk \xC3\xA4 und mehr", 5);
  ASSERT_EQ(screen.writes.size(), 1u);
  // 23 columns: the line never wraps, and no character is split.
  EXPECT_EQ(screen.writes[0], std::string("\r[  5%] \xC3\xA9t\xC3\xA9 Stock werk \xC3\xA4") + kErase);
}

TEST(HostProgressDisplay, SuspendClearsTheLineUntilTheNextUpdate) {
  Screen screen;
  auto display = screen.Display(true);
  display->Suspend();                       // nothing shown: nothing to clear
  display->Show("Building", 40);
  display->Suspend();
  display->Show("Building", 40);            // the same line is drawn again
  EXPECT_EQ(screen.writes, (std::vector<std::string>{std::string("\r[ 40%] Building  0:00") + kErase,
                                                      std::string("\r") + kErase,
                                                      std::string("\r[ 40%] Building  0:00") + kErase}));
  Screen log;
  auto logDisplay = log.Display(false);
  logDisplay->Suspend();
  logDisplay->Finish();
  EXPECT_TRUE(log.writes.empty());
}

TEST(HostProgressDisplay, LogWritesALineWhenTheStageOrTheTenthChanges) {
  Screen screen;
  auto display = screen.Display(false);
  const struct {
    const char* text;
    int32_t percent;
  } updates[] = {
      {"Reading", -1}, {"Reading", 0},  {"Reading", 9},  {"Reading", 10}, {"Reading", 19},
      {"", 19},        {"", -1},        {"Reading", -1}, {"Welding", 3},  {"Welding", 99},
      {"Welding", 150}, {"Welding", 100}, {"Welding", 0},
  };
  for (const auto& u : updates) display->Show(u.text, u.percent);
  display->Finish();
  display->Show("Welding", 0);              // a new action starts afresh
  EXPECT_EQ(screen.writes, (std::vector<std::string>{"Reading\n", "[  0%] Reading\n", "[ 10%] Reading\n",
                                                     "Reading\n", "[  3%] Welding\n", "[ 99%] Welding\n",
                                                     "[100%] Welding\n", "[  0%] Welding\n", "[  0%] Welding\n"}));
}

// The importer clears a stage's text before its last updates of the bar: those still
// show the stage, so that every stage is seen to its end. The time is the run's, from its
// first update through the save that follows the action. Before, the last updates read
// "[ 66%]  0:02" and the save's clock started again at 0:00.
TEST(HostProgressDisplay, ABarWithoutTextKeepsItsStageAndTheClockIsTheRuns) {
  Screen log;
  auto logDisplay = log.Display(false);
  for (const auto& [text, percent] : std::vector<std::pair<const char*, int32_t>>{
           {"Optimising", 40}, {"", 66}, {"", 100}, {"", -1}, {"", 50}, {"Saving", 90}})
    logDisplay->Show(text, percent);
  logDisplay->Finish();
  logDisplay->Show("", 30);   // a new action: no stage to take, no line
  EXPECT_EQ(log.writes, (std::vector<std::string>{"[ 40%] Optimising\n", "[ 66%] Optimising\n",
                                                  "[100%] Optimising\n", "[ 50%] Optimising\n",
                                                  "[ 90%] Saving\n"}));
  Screen screen;
  auto display = screen.Display(true);
  screen.nowMs = 1000;
  display->Show("Importing", 10);
  screen.nowMs = 2000;
  display->Show("", 66);
  display->Finish();
  screen.nowMs = 63000;
  display->Show("Saving document...", 0);
  EXPECT_EQ(screen.writes, (std::vector<std::string>{std::string("\r[ 10%] Importing  0:00") + kErase,
                                                     std::string("\r[ 66%] Importing  0:01") + kErase,
                                                     std::string("\r") + kErase,
                                                     std::string("\r[  0%] Saving document...  1:02") + kErase}));
}

TEST(HostProgressDisplay, ElapsedTimeIsMinutesAndSecondsThenHours) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {{-5, "0:00"}, {0, "0:00"}, {59999, "0:59"}, {61000, "1:01"}, {3599999, "59:59"},
               {3600000, "1:00:00"}, {36061000, "10:01:01"}};
  for (const auto& c : cases) EXPECT_EQ(HostProgressElapsedText(c.ms), c.text) << c.ms;
}

TEST(HostProgressDisplay, TheHostsStatusBarAndConsoleDriveIt) {
  HostTestReset();
  Screen screen;
  HostTestSetStatusDisplay(screen.Display(true));
  HostStatusSetText(HostString(U"Reading"));
  HostStatusSetPercent(50);
  ::testing::internal::CaptureStdout();
  HostConsoleWrite("a console line", 14);   // the line in place makes room for it first
  const std::string out = ::testing::internal::GetCapturedStdout();
  HostStatusSetPercent(50);
  HostStatusClearProgress();
  HostStatusClear();
  HostStatusSetText(HostString(U"Sorting"));
  HostTestFinishStatus();
  EXPECT_EQ(out, "a console line\n");
  EXPECT_EQ(screen.writes, (std::vector<std::string>{
                               std::string("\rReading  0:00") + kErase,
                               std::string("\r[ 50%] Reading  0:00") + kErase,
                               std::string("\r") + kErase,
                               std::string("\r[ 50%] Reading  0:00") + kErase,
                               std::string("\rReading  0:00") + kErase,
                               std::string("\r") + kErase,
                               std::string("\rSorting  0:00") + kErase,
                               std::string("\r") + kErase,
                           }));
  // Without echo the status bar still keeps its state, and nothing is written.
  HostTestSetStatusEcho(false);
  const size_t written = screen.writes.size();
  HostStatusSetPercent(70);
  EXPECT_EQ(HostTestGetStatus().percent, 70);
  EXPECT_EQ(screen.writes.size(), written);
  HostTestReset();
}

}  // namespace
