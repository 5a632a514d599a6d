// The host's standard dialogs: file selection and the rename box, answered by scripts.
#include "HostDialogInternal.h"
#include "host/HostDialog.h"

namespace {

// A log of what the two dialogs were asked, kept apart from the scripted answers. Each request is
// logged before its answer is acted on, so cancelled ones show up here too.
struct StandardState {
  std::vector<HostTestFileSelect> fileSelects;
  std::vector<std::string> renamePrompts;
};

StandardState& State() {
  static StandardState state;
  return state;
}

}  // namespace

bool HostFileSelect(HostPath* path, int32_t kind, const HostString& title) {
  std::optional<std::string> result;
  const bool queued = HostTakeFileSelectResult(&result);  // nothing queued: cancelled
  State().fileSelects.push_back(
      HostTestFileSelect{kind, title.Utf8(), result.value_or(""), !queued, result.has_value()});
  // A null path still returns false when a file was queued, but the request has been logged by
  // then.
  if (!result || !path) return false;
  *path = HostPath::Native(result->c_str());
  return true;
}

bool HostRenameDialog(HostString* name) {
  if (!name) return false;
  State().renamePrompts.push_back(name->Utf8());
  std::optional<std::string> result;
  // Nothing queued keeps the name and returns true; a queued answer without a string returns
  // false, and one with a string replaces the name.
  if (!HostTakeRenameResult(&result)) return true;   // confirmed as it stands
  if (!result) return false;
  *name = HostStringFromCString(result->c_str(), HOST_ENC_UTF8);
  return true;
}

const std::vector<HostTestFileSelect>& HostTestFileSelects() { return State().fileSelects; }
const std::vector<std::string>& HostTestRenamePrompts() { return State().renamePrompts; }

void HostStandardDialogsReset() { State() = StandardState(); }
