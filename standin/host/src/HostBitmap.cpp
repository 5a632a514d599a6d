// Bitmaps read from TIFF files through libtiff, as RGBA rows top to bottom.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "HostInternal.h"
#include "host/HostBitmap.h"

namespace {

// A broken image is a false result, not text on stderr.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff refuses single allocations above this (hostile headers).
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

// Closing the handle also closes the descriptor it was opened on, or calls the close callback of
// an in-memory image.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};

// Null when the options cannot be allocated, which both callers turn into a failed open. Because
// Quiet returns 1, libtiff stops there and does not go on to its global handlers, which would
// print.
std::unique_ptr<TIFFOpenOptions, OptionsFreer> QuietOptions() {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> opts(TIFFOpenOptionsAlloc());
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), Quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxTiffAllocation);
  return opts;
}

// The options are freed on return while the image stays open; libtiff copies what it needs from
// them during the open call.
std::unique_ptr<TIFF, TiffCloser> OpenQuietly(const std::string& path) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> opts = QuietOptions();
  if (!opts) return nullptr;
  // Through the host's one open: an image that is no regular file is never waited on.
  struct stat st {};
  const int fd = vxfloor::OpenRegular(path, &st, nullptr);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpenExt(fd, path.c_str(), "r", opts.get());
  if (!tif) ::close(fd);  // TIFFClose closes it once the image is open
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

// A TIFF file's bytes already read, as libtiff's client reads them.
struct Bytes {
  // A reference, not a copy: the vector must outlive the TIFF handle that reads through it.
  const std::vector<unsigned char>& data;
  toff_t at = 0;
};
// Reads short at the end: with 10 bytes, at 8 and size 4, left is 2, so 2 bytes are copied and at
// becomes 10. The min keeps the unsigned subtraction from wrapping when a seek went past the end.
tmsize_t ReadBytes(thandle_t h, void* to, tmsize_t size) {
  auto* b = static_cast<Bytes*>(h);
  const toff_t left = b->data.size() - std::min<toff_t>(b->at, b->data.size());
  const auto n = static_cast<toff_t>(size) < left ? static_cast<toff_t>(size) : left;
  std::memcpy(to, b->data.data() + b->at, n);
  b->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }
// The position is not clamped to the data; ReadBytes copes with one beyond the end by returning 0
// bytes.
toff_t SeekBytes(thandle_t h, toff_t offset, int whence) {
  auto* b = static_cast<Bytes*>(h);
  const toff_t from = whence == SEEK_CUR ? b->at : whence == SEEK_END ? b->data.size() : 0;
  b->at = from + offset;
  return b->at;
}
// The bytes belong to the caller, so there is nothing to release.
int CloseNothing(thandle_t) { return 0; }
toff_t SizeOfBytes(thandle_t h) { return static_cast<Bytes*>(h)->data.size(); }
// Returning 0 says no mapping is available, so libtiff goes through ReadBytes.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

// The bitmap is written only after everything has succeeded, so a false result leaves its former
// contents in place. Frame 0 needs no directory change, since opening for reading already loads
// the first one; a negative frame also gets the first.
bool Decode(TIFF* tif, int32_t frame, HostBitmap* bitmap) {
  if (frame > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(frame))) return false;
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return false;
  const int64_t count = int64_t{width} * int64_t{height};
  if (width == 0 || height == 0 || count > HOST_BITMAP_MAX_PIXELS) return false;
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The final 0 tells libtiff not to stop at a decoding error, so a partly damaged image can still
  // come back as true.
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(count) * 4);
  // Each raster word packs its channels with red in the lowest byte, so 0xFF332211 becomes the
  // bytes 11, 22, 33, FF. The macros keep that order whatever the machine's endianness.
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

}  // namespace

bool HostBitmapInitFromBytes(HostBitmap* bitmap, const std::vector<unsigned char>& file, const std::string& name) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> opts = QuietOptions();
  if (!bitmap || !opts) return false;
  Bytes bytes{file};
  // The handle is declared after bytes and opts, so it is closed before they go away. The "m" in
  // the mode turns memory mapping off.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(name.c_str(), "rm", &bytes, ReadBytes, WriteNothing,
                                                          SeekBytes, CloseNothing, SizeOfBytes, MapNothing,
                                                          UnmapNothing, opts.get()));
  return tif && Decode(tif.get(), 0, bitmap);
}

// Null when memory runs out, instead of an exception; the caller releases the result with
// HostBitmapFree.
HostBitmap* HostBitmapAlloc() { return new (std::nothrow) HostBitmap; }
void HostBitmapFree(HostBitmap* bitmap) { delete bitmap; }

bool HostBitmapInitFromFile(HostBitmap* bitmap, const HostPath& path, int32_t frame, int32_t /*flags*/) {
  if (!bitmap) return false;
  std::unique_ptr<TIFF, TiffCloser> tif = OpenQuietly(HostNativePath(path));
  if (!tif) return false;
  return Decode(tif.get(), frame, bitmap);
}

int32_t HostBitmapGetWidth(const HostBitmap* bitmap) { return bitmap ? bitmap->width : 0; }
int32_t HostBitmapGetHeight(const HostBitmap* bitmap) { return bitmap ? bitmap->height : 0; }

// Outside the image, *out is left untouched.
bool HostBitmapGetPixel(const HostBitmap* bitmap, int32_t x, int32_t y, HostBitmapPixel* out) {
  if (!bitmap || !out || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return false;
  // Four bytes per pixel, row by row: at width 10, x 3 and y 2 give (2 * 10 + 3) * 4 = 92.
  // Widening to size_t first keeps the product out of 32-bit arithmetic.
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(bitmap->width) + static_cast<size_t>(x)) * 4;
  *out = HostBitmapPixel{bitmap->pixels[at], bitmap->pixels[at + 1], bitmap->pixels[at + 2], bitmap->pixels[at + 3]};
  return true;
}
