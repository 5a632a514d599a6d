/*
 * Turns the state of a running import into dialogs, console lines and status bar output. A result
 * code is mapped to a string id and shown in a warning box, while an Escape press becomes a
 * question whose answer goes back to the polling caller. The percent takes two paths: SetProgress
 * works it out from a count, and StatusBarProgress passes on a ready value, held against the
 * highest of its stage.
 */
#include "VEXAL_import_c4d_Progress.h"

#include <memory>

#include "host/HostContainerTraits.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostFile.h"
#include "vexc4d_Console.h"
#include "vexc4d_Map.h"

namespace {

struct FileErrorText {
  int32_t code;
  int32_t textId;
};

constexpr FileErrorText kFileErrorTexts[] = {
    {HOST_FILEERROR_OPEN, IDS_FILEERROR_OPEN},
    {HOST_FILEERROR_CLOSE, IDS_FILEERROR_CLOSE},
    {HOST_FILEERROR_READ, IDS_FILEERROR_READ},
    {HOST_FILEERROR_WRITE, IDS_FILEERROR_WRITE},
    {HOST_FILEERROR_SEEK, IDS_FILEERROR_SEEK},
    {HOST_FILEERROR_INVALID, IDS_FILEERROR_INVALID},
    {HOST_FILEERROR_OUTOFMEMORY, IDS_FILEERROR_OUTOFMEMORY},
    {HOST_FILEERROR_USERBREAK, IDS_FILEERROR_USERBREAK},
    {HOST_FILEERROR_WRONG_VALUE, IDS_FILEERROR_WRONG_VALUE},
    {HOST_FILEERROR_CHUNK_NUMBER, IDS_FILEERROR_CHUNK_NUMBER},
    {HOST_FILEERROR_VALUE_NO_CHUNK, IDS_FILEERROR_VALUE_NO_CHUNK},
    {HOST_FILEERROR_FILEEND, IDS_FILEERROR_FILEEND},
    {HOST_FILEERROR_UNKNOWN_VALUE, IDS_FILEERROR_UNKNOWN_VALUE},
};

struct ContainerDeleter {
  void operator()(HostContainer* c) const { HostContainerFree(c); }
};

}  // namespace

bool ShowResultMessage(int32_t code) {
  Map<int32_t, int32_t> textIds;
  for (const FileErrorText& entry : kFileErrorTexts) {
    // A failed insert loses only this row; the lookup below then falls back to the code itself as
    // the string id.
    if (auto* node = textIds.FindOrInsert(entry.code, nullptr)) node->value = entry.textId;
  }
  const auto* mapped = textIds.Find(code);
  const int32_t textId = mapped ? mapped->value : code;
  HostWarningDialog(HostGetResourceString(textId), HOST_MSG_WARNING);
  return true;
}

bool UserBreak() {
  std::unique_ptr<HostContainer, ContainerDeleter> state(HostContainerAlloc(0));
  if (!state) return false;
  if (!HostGetInputState(HOST_INPUT_KEYBOARD, HOST_KEY_ESC, state.get())) return false;
  if (HostContainerGetInt(state.get(), HOST_INPUT_CHANNEL, 0) != HOST_KEY_ESC) return false;
  // The banner stays on the console even when the user goes on.
  ConsolePrint("%s", kConsoleBannerRule);
  ConsolePrint("CANCELED");
  ConsolePrint("%s", kConsoleBannerRule);
  if (HostMessageDialog(HostGetResourceString(IDS_CANCEL_QUESTION), HOST_MSG_YESNO_QUESTION) != HOST_ANSWER_YES) {
    return false;
  }
  HostPostChangeEvent(0);
  return true;
}

void SetProgress(int32_t done, int32_t total) {
  int32_t percent = 0;
  if (total > 0) {
    // The division runs in double, so the fraction survives and no integer product can overflow;
    // the limits are tested before the cast. 2 of 3 gives 66.67, shown as 66.
    const double share = static_cast<double>(done) / total * 100.0;
    percent = share <= 0.0 ? 0 : share >= 100.0 ? 100 : static_cast<int32_t>(share);
  }
  HostStatusSetPercent(percent);
}

void ShowStatusText(int32_t textId) { HostStatusSetText(HostGetResourceString(textId)); }

void ClearStatusBar() {
  HostStatusClear();
  HostStatusClearProgress();
}

void StatusBarProgress::ShowPercent(int32_t percent) {
  // Only a lower value is dropped: after 40, a 25 leaves the bar at 40, and another 40 is sent
  // again.
  if (percent < shownPercent_) return;
  shownPercent_ = percent;
  HostStatusSetPercent(percent);
}
