// Image areas: the picture loaded from res, its size, and where it is painted.
#include "DialogFixture.h"
#include "VEXAL_import_c4d_DialogBase.h"

namespace {

using ImageAreaTest = DialogTest;

// Paints the area at the given size and returns the picture's x, y.
std::pair<int32_t, int32_t> PictureAt(ImageArea* area, int32_t width, int32_t height) {
  // The size has to be set before painting because the position is worked out from it. Clearing
  // the calls makes the last one belong to this paint.
  area->Resized(width, height);
  area->calls.clear();
  area->Paint(0, 0, width - 1, height - 1);
  const HostDrawCall& call = area->calls.back();
  EXPECT_EQ(call.kind, HostDrawKind::Bitmap);
  return {call.a[0], call.a[1]};
}

TEST_F(ImageAreaTest, ThePictureIsCentredAndTruncatedTowardZero) {
  ImageArea area;
  struct Case {
    int32_t picture, area, x;
  };
  // Half the difference, rounded toward zero: (100 - 51) / 2 gives 24, and (100 - 121) / 2 gives
  // -10 where rounding down would give -11.
  for (const Case& c : {Case{50, 100, 25}, Case{51, 100, 24}, Case{120, 100, -10}, Case{121, 100, -10},
                        Case{32, 0, -16}}) {
    // Only the recorded width changes, so no picture of that size is needed.
    area.bitmapWidth = c.picture;
    EXPECT_EQ(PictureAt(&area, c.area, 40).first, c.x) << c.picture << " in " << c.area;
  }
}

TEST_F(ImageAreaTest, LoadsFromTheResFolder) {
  ImageArea area;
  int32_t w = 0, h = 0;
  EXPECT_TRUE(area.MinimumSize(&w, &h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(32, 32));   // until a picture loads
  EXPECT_FALSE(area.LoadImage(S("Vexal_missing.tif")));
  // A failed load leaves the previous size in place.
  EXPECT_EQ(area.bitmapWidth, 32);
  ASSERT_TRUE(area.LoadImage(S("Vexal_name.tif")));
  area.MinimumSize(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(256, 64));

  area.Resized(300, 80);
  // The rectangle to repaint differs from the area's size on purpose: it must reach the third call
  // unchanged and not move the picture.
  area.Paint(5, 6, 7, 8);
  ASSERT_EQ(area.calls.size(), 4u);
  EXPECT_EQ(area.calls[0].kind, HostDrawKind::BeginDraw);
  EXPECT_EQ(area.calls[1].a[0], 1000);
  EXPECT_EQ((std::vector<int32_t>(area.calls[2].a, area.calls[2].a + 4)), (std::vector<int32_t>{5, 6, 7, 8}));
  const HostDrawCall& bitmap = area.calls[3];
  EXPECT_EQ(bitmap.bitmap, area.bitmap);
  // Centred at (300 - 256) / 2 = 22 and (80 - 64) / 2 = 8, at full size from the picture's origin.
  EXPECT_EQ((std::vector<int32_t>(bitmap.a, bitmap.a + 9)), (std::vector<int32_t>{22, 8, 256, 64, 0, 0, 256, 64, 257}));
}

TEST_F(ImageAreaTest, WithoutABitmapOnlyTheDrawingBegins) {
  ImageArea area;
  // A new area already owns a bitmap, so it is freed before the pointer is cleared.
  HostBitmapFree(area.bitmap);
  area.bitmap = nullptr;
  EXPECT_FALSE(area.LoadImage(S("Vexal_logo.tif")));
  area.Paint(0, 0, 9, 9);
  ASSERT_EQ(area.calls.size(), 1u);
  EXPECT_EQ(area.calls[0].kind, HostDrawKind::BeginDraw);
}

// A dialog with one picture in a gadget of the layout's size.
class PictureDialog : public ImageDialog {
 public:
  bool BuildLayout() override {
    // The layout comes first because it creates gadget 1, to which the area is attached below.
    if (!HostAlwaysTrue(this) || !HostDialogLoadLayout(this, 7100)) return false;
    logoArea.LoadImage(S("Vexal_logo.tif"));
    return HostDialogAttachUserArea(this, &logoArea, 1, IMAGE_AREA_ATTACH_FLAGS);
  }
};

TEST_F(ImageAreaTest, ResizingMovesThePictureToTheNewCentre) {
  ASSERT_TRUE(HostTestSetDialogLayout(7100, R"({"id": 7100, "gadgets": [{"kind": "userarea", "id": 1, "width": 100}]})"));
  ASSERT_TRUE(HostTestSetDialogScript(R"({"dialogs": [{"id": 7100, "steps": [{"resize": 1, "width": 200, "height": 64}]}]})"));
  PictureDialog dialog;
  // The first paint at the layout's width, then the resized one.
  EXPECT_TRUE(HostDialogOpen(&dialog));
  EXPECT_EQ(dialog.logoArea.areaWidth, 200);
  EXPECT_EQ(dialog.logoArea.paints, 2);
  // For a picture 64 pixels wide, (200 - 64) / 2 = 68; a height equal to the area's leaves y at 0.
  EXPECT_EQ(dialog.logoArea.calls.back().a[0], 68);
  EXPECT_EQ(dialog.logoArea.calls.back().a[1], 0);
}

}  // namespace
