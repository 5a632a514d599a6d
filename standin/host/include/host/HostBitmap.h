// The host's bitmaps: RGBA images with 8 bits a channel, loaded from TIFF files
// (the plug-in's icons and dialog pictures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostString.h"

class HostBitmap {
 public:
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;   // rows top to bottom, 4 bytes (r, g, b, a) a pixel
};

struct HostBitmapPixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Images above this many pixels are refused rather than read.
constexpr int64_t HOST_BITMAP_MAX_PIXELS = int64_t{1} << 26;

HostBitmap* HostBitmapAlloc();   // empty (0 x 0)
void HostBitmapFree(HostBitmap* bitmap);
// Reads the image `frame` (-1 or 0: the first image of the file; n: the n-th
// directory) of a TIFF file; `flags` are the host's (none used). False, with the
// bitmap unchanged, when the file is missing, unreadable or too large.
bool HostBitmapInitFromFile(HostBitmap* bitmap, const HostPath& path, int32_t frame, int32_t flags);
// A TIFF file's first image from its bytes, already read (`name` the file's, for what
// libtiff says): as HostBitmapInitFromFile reads it, without opening anything.
bool HostBitmapInitFromBytes(HostBitmap* bitmap, const std::vector<unsigned char>& file, const std::string& name);
int32_t HostBitmapGetWidth(const HostBitmap* bitmap);    // 0 without a bitmap
int32_t HostBitmapGetHeight(const HostBitmap* bitmap);
// False outside the image.
bool HostBitmapGetPixel(const HostBitmap* bitmap, int32_t x, int32_t y, HostBitmapPixel* out);
