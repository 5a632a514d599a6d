/*
 * Shows the texts of an UpdateInfo and answers the two buttons. PresentUpdateDialog creates and
 * opens the dialog; BuildLayout loads the layout, FillValues puts in the texts and sets shown_,
 * which PresentUpdateDialog reads once HostDialogOpen returns.
 */
#include "VEXAL_import_c4d_UpdateDialog.h"

#include <memory>
#include <new>

#include "vexc4d_String.h"

UpdateDialog::UpdateDialog(const UpdateInfo* info) : info_(info) { HostDialogInit(this); }

bool UpdateDialog::BuildLayout() {
  if (!HostAlwaysTrue(this)) return false;
  const bool loaded = HostDialogLoadLayout(this, DLG_UPDATE);
  logoArea.LoadImage(StringFromText(kLogoImage));
  HostDialogAttachUserArea(this, &logoArea, IDC_UPDATE_LOGO, IMAGE_AREA_ATTACH_FLAGS);
  return loaded;
}

bool UpdateDialog::FillValues() {
  if (!HostAlwaysTrue(this)) return false;
  HostDialogSetString(this, IDC_UPDATE_RUNNING_VERSION, StringFromText(kRunningVersionText));
  SetHyperlink(this, IDC_UPDATE_WEBLINK, StringFromText(kVexalWebAddress), StringFromText(kVexalChangeLogAddress));
  HostDialogSetString(this, IDC_UPDATE_PUBLISHED_VERSION, info_ ? info_->version : HostString::Empty());
  HostDialogSetString(this, IDC_UPDATE_DATE, info_ ? info_->date : HostString::Empty());
  shown_ = true;
  return true;
}

bool UpdateDialog::OnCommand(int32_t id, const HostContainer&) {
  switch (id) {
    case IDC_UPDATE_CLOSE: HostDialogClose(this, 0); return true;
    case IDC_UPDATE_DOWNLOAD:
      // The address comes from the server's file; anything but a web address stays unopened.
      if (info_) OpenDownloadAddress(*info_);
      // Closes with 1 even when the address was refused or could not be opened, as the result of
      // OpenDownloadAddress is not looked at.
      HostDialogClose(this, 1);
      return true;
    default: return false;
  }
}

bool PresentUpdateDialog(const UpdateInfo& info) {
  std::unique_ptr<UpdateDialog> dialog(new (std::nothrow) UpdateDialog(&info));
  // The nothrow new gives null when memory is short, which is reported as not shown.
  if (!dialog) return false;
  HostDialogOpen(dialog.get(), -1, -1, 0, 0, 0, 0);
  return dialog->Shown();
}
