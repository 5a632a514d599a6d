// What the user sees of a running import beyond the objects: the result's message box,
// the Escape question, the status-bar texts and percent, and the reader's progress
// through the status bar.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_ReadProgress.h"
#include "VEXAL_import_c4d_Result.h"

// The host's busy states: idle while the user may act (a dialog of the import is open,
// or nothing runs), working while an import or a tool command runs.
constexpr int32_t BUSY_IDLE = 2;
constexpr int32_t BUSY_WORKING = 3;

// Shows the text of a non-zero result in the host's warning box. Host file errors are
// shown through their own texts; any other code shows the string of its own number
// (empty when there is none). Always answers true. (The driver decides what follows a
// result, such as the update check after an unknown file version.)
bool ShowResultMessage(int32_t code);

// Polls the keyboard. When Escape is down, prints the "CANCELED" banner and asks the
// user whether to cancel; answers true only when the user confirms. Loops that see true
// return RESULT_CANCELED (the scene reader returns HOST_FILEERROR_USERBREAK instead).
bool UserBreak();

// Shows done / total as a whole percent (truncated) in the status bar, kept within
// 0..100; a total of 0 or less shows 0.
void SetProgress(int32_t done, int32_t total);

// Shows the status text of a stage, and clears the text and the bar at its end.
void ShowStatusText(int32_t textId);
void ClearStatusBar();

// The reader's progress as the import shows it: each stage's status text, the percent
// read, and Escape polled through UserBreak. The percent of a stage never goes back: a
// read that passes over bytes it has shown already (one after the other, after the
// side-by-side read of a damaged file gave up) holds it until it comes further.
class StatusBarProgress final : public ReadProgress {
 public:
  void BeginStage(int32_t statusTextId) override {
    shownPercent_ = 0;
    ShowStatusText(statusTextId);
  }
  void EndStage() override { ClearStatusBar(); }
  bool StopRequested() override { return UserBreak(); }
  void ShowPercent(int32_t percent) override;

 private:
  int32_t shownPercent_ = 0;  // the highest of the stage so far
};
