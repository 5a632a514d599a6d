// What the host shows and senses outside documents: the console, the status bar,
// the busy state, the timer, the keyboard and change events.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "HostInternal.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostTest.h"

namespace {

struct ConsoleState {
  std::vector<std::string> entries;
  bool echo = true;
  HostTestStatus status;
  bool statusEcho = false;
  int32_t busy = 0;
  int32_t escapeCountdown = 0;   // polls until Escape is down; 0: never
  int32_t polls = 0;
  int32_t changeEvents = 0;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void Record(std::string text) {
  ConsoleState& s = State();
  if (s.echo) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  s.entries.push_back(std::move(text));
}

void EchoStatus() {
  const HostTestStatus& st = State().status;
  if (!State().statusEcho) return;
  if (st.percent >= 0)
    std::fprintf(stderr, "[%3d%%] %s\n", st.percent, st.text.c_str());
  else
    std::fprintf(stderr, "%s\n", st.text.c_str());
}

const auto g_timerStart = std::chrono::steady_clock::now();

}  // namespace

void HostConsoleReset() {
  ConsoleState& s = State();
  s = ConsoleState();
}

// --- console ---------------------------------------------------------------------------
void HostConsoleWrite(const char* text, int32_t /*flags*/) { Record(text ? text : ""); }

void HostConsoleWriteString(const HostString& text, int32_t /*flags*/) { Record(text.Utf8()); }

void HostTestSetConsoleEcho(bool echo) { State().echo = echo; }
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

void HostStatusClear() { State().status.text.clear(); }
void HostStatusClearProgress() { State().status.percent = -1; }
const HostTestStatus& HostTestGetStatus() { return State().status; }
void HostTestSetStatusEcho(bool echo) { State().statusEcho = echo; }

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

// --- events ----------------------------------------------------------------------------------
void HostPostChangeEvent(int32_t /*flags*/) { ++State().changeEvents; }
int32_t HostTestChangeEvents() { return State().changeEvents; }
