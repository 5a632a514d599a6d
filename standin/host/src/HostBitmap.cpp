// Bitmaps read from TIFF files through libtiff, as RGBA rows top to bottom.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <memory>
#include <new>

#include "HostInternal.h"
#include "host/HostBitmap.h"

namespace {

// A broken image is a false result, not text on stderr.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff refuses single allocations above this (hostile headers).
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};

std::unique_ptr<TIFF, TiffCloser> OpenQuietly(const std::string& path) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> opts(TIFFOpenOptionsAlloc());
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), Quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxTiffAllocation);
  // Through the host's one open: an image that is no regular file is never waited on.
  struct stat st {};
  const int fd = vxfloor::OpenRegular(path, &st, nullptr);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpenExt(fd, path.c_str(), "r", opts.get());
  if (!tif) ::close(fd);  // TIFFClose closes it once the image is open
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

}  // namespace

HostBitmap* HostBitmapAlloc() { return new (std::nothrow) HostBitmap; }
void HostBitmapFree(HostBitmap* bitmap) { delete bitmap; }

bool HostBitmapInitFromFile(HostBitmap* bitmap, const HostPath& path, int32_t frame, int32_t /*flags*/) {
  if (!bitmap) return false;
  std::unique_ptr<TIFF, TiffCloser> tif = OpenQuietly(HostNativePath(path));
  if (!tif) return false;
  if (frame > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(frame))) return false;
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return false;
  const int64_t count = int64_t{width} * int64_t{height};
  if (width == 0 || height == 0 || count > HOST_BITMAP_MAX_PIXELS) return false;
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(count) * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    pixels[i * 4 + 0] = static_cast<uint8_t>(TIFFGetR(raster[i]));
    pixels[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
    pixels[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    pixels[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
  }
  bitmap->width = static_cast<int32_t>(width);
  bitmap->height = static_cast<int32_t>(height);
  bitmap->pixels = std::move(pixels);
  return true;
}

int32_t HostBitmapGetWidth(const HostBitmap* bitmap) { return bitmap ? bitmap->width : 0; }
int32_t HostBitmapGetHeight(const HostBitmap* bitmap) { return bitmap ? bitmap->height : 0; }

bool HostBitmapGetPixel(const HostBitmap* bitmap, int32_t x, int32_t y, HostBitmapPixel* out) {
  if (!bitmap || !out || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return false;
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(bitmap->width) + static_cast<size_t>(x)) * 4;
  *out = HostBitmapPixel{bitmap->pixels[at], bitmap->pixels[at + 1], bitmap->pixels[at + 2], bitmap->pixels[at + 3]};
  return true;
}
