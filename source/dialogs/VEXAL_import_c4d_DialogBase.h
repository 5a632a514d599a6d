// The base of the plug-in's dialogs: ImageArea, a user area that shows one picture from
// the plug-in's res folder centred in its gadget, and ImageDialog, a host dialog with
// two of them side by side (the product logo and the product name).
//
// A dialog loads the picture first and then binds the area to its gadget
// (HostDialogAttachUserArea with flags 4). A picture that cannot be loaded leaves the
// area with an empty bitmap of nominal size 32 × 32: the dialog still opens.
#pragma once

#include <cstdint>

#include "host/HostBitmap.h"
#include "host/HostDialog.h"
#include "host/HostString.h"

// Flags an image area is attached with.
constexpr int32_t IMAGE_AREA_ATTACH_FLAGS = 4;

// OK and Cancel: the same two gadgets in every layout of the plug-in that has them.
constexpr int32_t GADGET_OK = 11100;
constexpr int32_t GADGET_CANCEL = 11101;

// The host's colours and draw modes that the user areas paint with.
constexpr int32_t COLOUR_TEXT_BACKGROUND = 999;
constexpr int32_t COLOUR_BACKGROUND = 1000;
constexpr int32_t COLOUR_TEXT = 1003;
constexpr int32_t COLOUR_HEADER_LIGHT = 1006;
constexpr int32_t COLOUR_HEADER_DARK = 1007;
constexpr int32_t COLOUR_TEXT_SELECTED = 1157;
constexpr int32_t DRAW_NORMAL = 257;
constexpr int32_t DRAW_GREYED = 259;
constexpr int32_t DRAW_ALPHA = 512;

// The product logo of the plug-in's res folder: in the options and update dialogs and
// on the menu.
constexpr const char* kLogoImage = "Vexal_logo.tif";

class ImageArea : public HostUserArea {
 public:
  ImageArea();
  ~ImageArea() override;

  // Loads <plug-in folder>/res/<fileName>. False (the picture size unchanged) when
  // there is no bitmap or the file cannot be read.
  bool LoadImage(const HostString& fileName);

  bool MinimumSize(int32_t* width, int32_t* height) override;   // the picture's size
  void Resized(int32_t width, int32_t height) override;
  // Fills the region with colour 1000 and draws the picture unscaled and centred;
  // one larger than the area gets negative offsets and is clipped by the host.
  void Paint(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;

  HostBitmap* bitmap = nullptr;   // owned; exists from construction on
  int32_t areaWidth = 0, areaHeight = 0;
  int32_t bitmapWidth = 32, bitmapHeight = 32;
};

class ImageDialog : public HostDialog {
 public:
  ImageDialog() = default;
  // Destroys the name area, then the logo area, then the host dialog.
  ~ImageDialog() override = default;

  ImageArea logoArea;
  ImageArea nameArea;
};
