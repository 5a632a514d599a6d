// The host's progress display: what its status bar shows while an action runs, written
// as text for a person (the host program writes it to standard error).
//
// The importer updates the status bar far more often than anyone can read: a large
// import sets the percentage tens of thousands of times. The display therefore writes
// only what a reader would notice:
//   - on a terminal, one line updated in place (carriage return, then the line, then
//     "erase to the end of the line"): the percentage, the stage text and the time so
//     far, redrawn only when what it shows changes, cut to the terminal's width, and
//     cleared when the action is done. Nothing else ends a line, so a run of any length
//     leaves no progress lines behind;
//   - elsewhere (a log, a pipe, CI), one line when the stage text changes or the
//     percentage crosses a multiple of ten, and nothing at the end.
// Both show "[ 78%] Reading scene..." (no "[...%]" part while there is no bar), the
// terminal line followed by the time so far as "m:ss" (or "h:mm:ss"). A bar whose text
// was cleared before its last updates still belongs to its stage and is shown with the
// stage's text.
//
// The time is the run's: counted from the display's first update, through every action
// and save of the run. The clock is handed in, so that tests need no waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class HostProgressDisplay {
 public:
  using Writer = std::function<void(std::string_view)>;
  using Clock = std::function<int64_t()>;   // milliseconds from any fixed start

  // `width` is the terminal's width in columns (ignored elsewhere); the terminal line
  // keeps one column free so that it never wraps.
  HostProgressDisplay(bool terminal, int32_t width, Writer write, Clock clock);

  // The status bar now shows `text` and `percent` (-1: no bar).
  void Show(std::string_view text, int32_t percent);
  // Other output is about to reach the terminal: the line goes away and is drawn again
  // with the next update. Nothing happens elsewhere.
  void Suspend();
  // The action is done: a terminal line is cleared; the next update starts a new stage.
  void Finish();

  bool terminal() const { return terminal_; }

 private:
  std::string Compose(std::string_view text, int32_t percent, bool withTime) const;
  void Clear();

  bool terminal_;
  int32_t width_;
  Writer write_;
  Clock clock_;
  bool started_ = false;
  int64_t startMs_ = 0;
  std::string stage_;           // the last stage text shown, for a bar shown without one
  bool visible_ = false;        // a terminal line is on the screen
  std::string drawn_;           // what it shows
  bool logged_ = false;         // a log line was written since the start
  std::string loggedText_;
  int32_t loggedTens_ = -1;     // the percentage's tens when it was written, -1 no bar
};

// "m:ss" below an hour, "h:mm:ss" from there; negative times count as 0.
std::string HostProgressElapsedText(int64_t milliseconds);
