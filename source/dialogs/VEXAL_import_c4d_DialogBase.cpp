/*
 * Keeps one bitmap from construction to destruction and paints it in the middle of a user area.
 * LoadImage sets the picture size that MinimumSize reports, Resized stores the area's size, and
 * Paint derives its offsets from the two.
 */
#include "VEXAL_import_c4d_DialogBase.h"

#include "host/HostCore.h"

ImageArea::ImageArea() {
  HostUserAreaInit(this);
  bitmap = HostBitmapAlloc();
}

ImageArea::~ImageArea() {
  if (bitmap) HostBitmapFree(bitmap);
  HostUserAreaFree(this);
}

bool ImageArea::LoadImage(const HostString& fileName) {
  if (!bitmap) return false;
  const HostPath path = HostPathJoin(HostPathJoin(HostGetPluginFolder(), HostString(U"res")), fileName);
  if (!HostBitmapInitFromFile(bitmap, path, -1, 0)) return false;
  bitmapWidth = HostBitmapGetWidth(bitmap);
  bitmapHeight = HostBitmapGetHeight(bitmap);
  return true;
}

bool ImageArea::MinimumSize(int32_t* width, int32_t* height) {
  *width = bitmapWidth;
  *height = bitmapHeight;
  return true;
}

void ImageArea::Resized(int32_t width, int32_t height) {
  areaWidth = width;
  areaHeight = height;
}

void ImageArea::Paint(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  HostUserAreaBeginDraw(this);
  if (!bitmap) return;
  HostUserAreaSetPen(this, COLOUR_BACKGROUND);
  HostUserAreaDrawRectangle(this, x1, y1, x2, y2);
  // Integer division truncates toward zero, also for a picture wider than the area.
  const int32_t x = (areaWidth - bitmapWidth) / 2;
  // In a 32-high area a 20-high picture starts at 6 and a 41-high one at -9 / 2 = -4, its odd
  // pixel falling to the bottom.
  const int32_t y = (areaHeight - bitmapHeight) / 2;
  HostUserAreaDrawBitmap(this, bitmap, x, y, bitmapWidth, bitmapHeight, 0, 0, bitmapWidth, bitmapHeight, DRAW_NORMAL);
}
