/*
 * Check that the host's bitmaps give back TIFF images as the tests wrote them. WriteTiff puts the
 * coordinates and the image number into the pixels, so a pixel read back tells where it came from
 * and a flipped or wrong image shows at once. The fixture hands each test a new bitmap and a
 * scratch folder; a test writes its files there, loads one by frame number and reads size and
 * pixels back.
 */
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "host/HostBitmap.h"

namespace {

// Writes RGBA images (one directory each) with libtiff; pixel (x, y) of image i is
// {x, y, i, 255 - x}.
void WriteTiff(const std::string& path, int width, int height, int images) {
  // The ASSERT macros leave the function with a plain return, so this helper has to stay void.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int i = 0; i < images; ++i) {
    // TIFFWriteDirectory goes on with a fresh directory, so the tags are set anew for each image.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The tag takes a count and a pointer to uint16_t values. It marks the fourth sample as alpha
    // that is not multiplied into the colours.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t px[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(i),
                               static_cast<uint8_t>(255 - x)};
        std::copy(px, px + 4, row.begin() + x * 4);
      }
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

class HostBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeScratchFolder("hostbitmap");
    ASSERT_FALSE(folder_.empty());
    bitmap_ = HostBitmapAlloc();
  }
  // Runs after a failed SetUp too, which is why bitmap_ starts as null.
  void TearDown() override {
    HostBitmapFree(bitmap_);
    std::filesystem::remove_all(folder_);
  }
  HostPath PathOf(const char* name) const { return HostPath::Native((folder_ / name).c_str()); }

  std::filesystem::path folder_;
  HostBitmap* bitmap_ = nullptr;
};

TEST_F(HostBitmapTest, ReadsRgbaTopRowFirst) {
  WriteTiff((folder_ / "icon.tif").string(), 3, 2, 1);
  EXPECT_EQ(HostBitmapGetWidth(bitmap_), 0);
  ASSERT_TRUE(HostBitmapInitFromFile(bitmap_, PathOf("icon.tif"), -1, 0));
  EXPECT_EQ(HostBitmapGetWidth(bitmap_), 3);
  EXPECT_EQ(HostBitmapGetHeight(bitmap_), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      HostBitmapPixel p;
      ASSERT_TRUE(HostBitmapGetPixel(bitmap_, x, y, &p));
      EXPECT_EQ(p.r, x);
      EXPECT_EQ(p.g, y);
      EXPECT_EQ(p.b, 0);
      EXPECT_EQ(p.a, 255 - x);
    }
  HostBitmapPixel p;
  // One step outside each edge: valid are x 0 to 2 and y 0 to 1.
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
    EXPECT_FALSE(HostBitmapGetPixel(bitmap_, x, y, &p));
  EXPECT_FALSE(HostBitmapGetPixel(nullptr, 0, 0, &p));
}

TEST_F(HostBitmapTest, FramePicksTheImage) {
  WriteTiff((folder_ / "frames.tif").string(), 2, 2, 2);
  HostBitmapPixel p;
  // Frames count from 0, so frame 1 is the second image, whose blue is 1. Loading again into the
  // same bitmap replaces the image, and frame 2 is one past the last.
  ASSERT_TRUE(HostBitmapInitFromFile(bitmap_, PathOf("frames.tif"), 1, 0));
  ASSERT_TRUE(HostBitmapGetPixel(bitmap_, 1, 1, &p));
  EXPECT_EQ(p.b, 1);
  ASSERT_TRUE(HostBitmapInitFromFile(bitmap_, PathOf("frames.tif"), 0, 0));
  ASSERT_TRUE(HostBitmapGetPixel(bitmap_, 1, 1, &p));
  EXPECT_EQ(p.b, 0);
  EXPECT_FALSE(HostBitmapInitFromFile(bitmap_, PathOf("frames.tif"), 2, 0));
}

TEST_F(HostBitmapTest, UnreadableFilesLeaveTheBitmapAlone) {
  WriteTiff((folder_ / "good.tif").string(), 4, 1, 1);
  ASSERT_TRUE(HostBitmapInitFromFile(bitmap_, PathOf("good.tif"), -1, 0));
  std::ofstream(folder_ / "text.tif") << "not an image";
  // A valid header whose first directory lies far past the end.
  std::ofstream(folder_ / "cut.tif", std::ios::binary) << std::string("II*\0\xff\xff\x00\x00", 8);
  // The first 40 bytes of a real image.
  {
    std::ifstream in(folder_ / "good.tif", std::ios::binary);
    // The header takes 8 bytes and the pixels 4 * 4 = 16, so 40 bytes have no room left for a
    // whole directory at 12 bytes a tag.
    std::string head(40, '\0');
    in.read(head.data(), 40);
    std::ofstream(folder_ / "short.tif", std::ios::binary) << head;
  }
  // The empty name makes a path to the folder itself. The width of 4 from good.tif shows that a
  // failed load left the old image in place.
  for (const char* name : {"missing.tif", "text.tif", "cut.tif", "short.tif", ""}) {
    EXPECT_FALSE(HostBitmapInitFromFile(bitmap_, PathOf(name), -1, 0)) << name;
    EXPECT_EQ(HostBitmapGetWidth(bitmap_), 4) << name;
  }
  EXPECT_FALSE(HostBitmapInitFromFile(nullptr, PathOf("good.tif"), -1, 0));
}

}  // namespace
