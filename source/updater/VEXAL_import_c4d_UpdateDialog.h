// The update dialog (layout 21500), shown when the update check found a newer version:
// the running and the published version, the publication date, a link to the maker's
// change log, and a button that opens the published download address in the browser.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_DialogBase.h"
#include "VEXAL_import_c4d_Updater.h"
#include "host/HostDialog.h"

class UpdateDialog final : public HostDialog {
 public:
  // Borrows the check's texts; they must outlive the dialog. Null shows empty texts.
  explicit UpdateDialog(const UpdateInfo* info);
  ~UpdateDialog() override = default;

  bool BuildLayout() override;
  bool FillValues() override;
  // 21506 closes with 0; 21507 opens the download address (http or https only) and
  // closes with 1. Other gadgets are not handled.
  bool OnCommand(int32_t id, const HostContainer& msg) override;

  // True once the layout was built and the values filled: the dialog was shown.
  bool Shown() const { return shown_; }

  ImageArea logoArea;

 private:
  const UpdateInfo* info_;
  bool shown_ = false;
};

// The update check's presenter: creates the dialog on the check's texts, opens it
// modally and destroys it. False when it cannot be created or shown.
bool PresentUpdateDialog(const UpdateInfo& info);
