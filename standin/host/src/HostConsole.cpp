// What the host shows and senses outside documents: the console, the status bar,
// the busy state, the timer, the keyboard and change events.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostInternal.h"
#include "floor/Floor.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostProgress.h"
#include "host/HostTest.h"
#include "floor/Floor.h"

namespace {

struct ConsoleState {
  std::vector<std::string> entries;
  bool echo = true;
  bool echoProblems = false;    // the entries that say what went wrong (IsProblem) while echo is off
  std::optional<int> echoLost;  // the system's reason for the first echo standard output did not take
  HostTestStatus status;
  std::unique_ptr<HostProgressDisplay> display;   // null: the status bar is not echoed
  int32_t busy = 0;
  int32_t escapeCountdown = 0;   // polls until Escape is down; 0: never
  int32_t polls = 0;
  int32_t changeEvents = 0;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// What a quiet run still shows: an error or a warning, and the update check's own reason
// beside its box ("update check failed: …", "update check: …").
bool IsProblem(std::string_view text) {
  return text.starts_with("Error:") || text.starts_with("Warning:") || text.starts_with("update check: ") ||
         text.starts_with("update check failed: ");
}

// Echoes and keeps one entry. Writing to the console never throws, whatever its caller
// (a plug-in's C-style print, a thread's last words): when memory runs out, the entry is
// still echoed where that can be done and is not kept.
void Record(std::string_view text) noexcept {
  ConsoleState& s = State();
  try {
    if (s.echo || (s.echoProblems && IsProblem(text))) {
      // A progress line in place would otherwise run into the console line.
      if (s.display) s.display->Suspend();
      // Whole, and at once: a run stopped after it leaves no part of a line.
      errno = 0;  // a failed write leaves the system's reason here
      if (!vxfloor::WriteWhole(STDOUT_FILENO, {text, "\n"}) && !s.echoLost) s.echoLost = errno;
    }
    s.entries.emplace_back(text);
  } catch (const std::bad_alloc&) {
    // echoed where that could be done, and not kept
  }
}

void EchoStatus() {
  ConsoleState& s = State();
  if (s.display) s.display->Show(s.status.text, s.status.percent);
}

const auto g_timerStart = std::chrono::steady_clock::now();

// The terminal's width in columns: the terminal's own answer, else $COLUMNS, else 80.
int32_t TerminalWidth(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0 && n < 10000) return static_cast<int32_t>(n);
  }
  return 80;
}

std::unique_ptr<HostProgressDisplay> StandardErrorDisplay() {
  const int fd = ::fileno(stderr);
  const bool terminal = ::isatty(fd) == 1;
  return std::make_unique<HostProgressDisplay>(
      terminal, terminal ? TerminalWidth(fd) : 80,
      [](std::string_view text) { vxfloor::WriteWhole(STDERR_FILENO, {text}); }, [] { return HostGetTimer(); });
}

}  // namespace

void HostConsoleReset() {
  ConsoleState& s = State();
  s = ConsoleState();
}

// --- console ---------------------------------------------------------------------------
void HostConsoleWrite(const char* text, int32_t /*flags*/) noexcept { Record(text ? text : ""); }

void HostConsoleWriteString(const HostString& text, int32_t /*flags*/) noexcept {
  try {
    Record(text.Utf8());
  } catch (const std::bad_alloc&) {
    // no room for the text's UTF-8: the entry is lost, the run goes on
  }
}

void HostTestSetConsoleEcho(bool echo) { State().echo = echo; }
void HostTestSetConsoleEchoProblems(bool echo) { State().echoProblems = echo; }
std::optional<int> HostTestConsoleEchoFailure() { return State().echoLost; }
const std::vector<std::string>& HostTestConsole() { return State().entries; }
void HostTestClearConsole() { State().entries.clear(); }

// --- status bar, busy state, timer -----------------------------------------------------
void HostStatusSetText(const HostString& text) {
  HostTestStatus& st = State().status;
  st.text = text.Utf8();
  st.textHistory.push_back(st.text);
  EchoStatus();
}

void HostStatusSetPercent(int32_t percent) {
  HostTestStatus& st = State().status;
  st.percent = percent;
  st.percentHistory.push_back(percent);
  EchoStatus();
}

void HostStatusClear() {
  State().status.text.clear();
  EchoStatus();
}

void HostStatusClearProgress() {
  State().status.percent = -1;
  EchoStatus();
}

const HostTestStatus& HostTestGetStatus() { return State().status; }
void HostTestSetStatusEcho(bool echo) { HostTestSetStatusDisplay(echo ? StandardErrorDisplay() : nullptr); }

void HostTestSetStatusDisplay(std::unique_ptr<HostProgressDisplay> display) {
  ConsoleState& s = State();
  if (s.display) s.display->Finish();
  s.display = std::move(display);
}

void HostTestFinishStatus() {
  if (HostProgressDisplay* display = State().display.get()) display->Finish();
}

void HostSetBusyState(int32_t state) { State().busy = state; }
int32_t HostGetBusyState() { return State().busy; }

int64_t HostGetTimer() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_timerStart).count();
}

// --- input ---------------------------------------------------------------------------------
bool HostGetInputState(int32_t device, int32_t /*channel*/, HostContainer* out) {
  if (device != HOST_INPUT_KEYBOARD || !out) return false;
  ConsoleState& s = State();
  ++s.polls;
  int32_t key = 0;
  if (s.escapeCountdown > 0 && --s.escapeCountdown == 0) key = HOST_KEY_ESC;
  HostContainerSetInt(out, HOST_INPUT_CHANNEL, key);
  return true;
}

void HostTestPressEscapeAtPoll(int32_t n) { State().escapeCountdown = n > 0 ? n : 0; }
int32_t HostTestInputPolls() { return State().polls; }
bool HostTestEscapePending() { return State().escapeCountdown > 0; }

// --- events ----------------------------------------------------------------------------------
void HostPostChangeEvent(int32_t /*flags*/) { ++State().changeEvents; }
int32_t HostTestChangeEvents() { return State().changeEvents; }
