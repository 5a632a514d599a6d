// User areas: the host's defaults, sizes and paints, the recorded drawing calls, and icons.
#include <map>
#include <memory>

#include "HostDialogInternal.h"
#include "host/HostDialog.h"
#include "host/HostPlugins.h"

// --- the operations' defaults ------------------------------------------------------------------
HostUserArea::~HostUserArea() { HostUserAreaDetach(this); }
bool HostUserArea::Init() { return true; }
bool HostUserArea::InitValues() { return true; }
// False leaves both outputs unwritten, so a caller must not read them in that case.
bool HostUserArea::MinimumSize(int32_t*, int32_t*) { return false; }
void HostUserArea::Resized(int32_t, int32_t) {}
bool HostUserArea::OnCoreMessage(int32_t, const HostContainer&) { return true; }
void HostUserArea::Paint(int32_t, int32_t, int32_t, int32_t) {}
bool HostUserArea::InputEvent(const HostContainer&) { return false; }
int32_t HostUserArea::Message(const HostContainer&, HostContainer*) { return 0; }
void HostUserArea::Timer(const HostContainer&) {}
void HostUserArea::DestroyWindow() {}

// The area and its gadget point at each other, and both links are cut here. The gadget's pointer
// is cleared only while it still names this area, because another area may have taken the gadget
// since. The destructor relies on this so that no gadget keeps a pointer to a destroyed area.
void HostUserAreaDetach(HostUserArea* area) {
  if (!area || !area->dialog) return;
  if (HostGadget* g = HostDialogFindGadget(area->dialog, area->gadgetId); g && g->userArea == area) g->userArea = nullptr;
  area->dialog = nullptr;
  area->gadgetId = 0;
}

void HostUserAreaInit(HostUserArea* area) {
  if (!area) return;
  // Must come before the fields are reset: the detach needs the dialog and gadget id to find the
  // gadget that points back here.
  HostUserAreaDetach(area);
  area->attachFlags = 0;
  area->width = area->height = 0;
  area->paints = 0;
  area->font = 0;
  area->calls.clear();
}

// Does not delete the object; it only cuts the gadget link and drops the recorded calls. Size,
// font and paint count stay until HostUserAreaInit.
void HostUserAreaFree(HostUserArea* area) {
  if (!area) return;
  HostUserAreaDetach(area);
  area->calls.clear();
}

// The area must not be null. Clearing the log first means that it holds the calls of the latest
// paint only, while the paint count keeps growing.
void HostUserAreaPaintNow(HostUserArea* area) {
  area->calls.clear();
  area->paints += 1;
  // The corners are inclusive: an area 100 wide and 50 high is painted from 0, 0 to 99, 49.
  area->Paint(0, 0, area->width - 1, area->height - 1);
}

// Does nothing unless the area is attached to an open dialog and has a size; with a width of 0,
// Paint would get a right edge of -1.
void HostUserAreaRedraw(HostUserArea* area) {
  if (area && area->dialog && area->dialog->open && area->width > 0 && area->height > 0) HostUserAreaPaintNow(area);
}

// --- drawing ----------------------------------------------------------------------------------------
namespace {

// Stores the arguments in a[0], a[1] and so on, in the order given. The longest list is the nine
// values of HostUserAreaDrawBitmap, so the array needs at least nine places. The returned
// reference lasts only until the next call is recorded, which is why callers fill in the extra
// field at once.
HostDrawCall& Record(HostUserArea* area, HostDrawKind kind, std::initializer_list<int32_t> args) {
  HostDrawCall call;
  call.kind = kind;
  int i = 0;
  for (int32_t a : args) call.a[i++] = a;
  area->calls.push_back(std::move(call));
  return area->calls.back();
}

}  // namespace

void HostUserAreaBeginDraw(HostUserArea* area) {
  if (area) Record(area, HostDrawKind::BeginDraw, {});
}
void HostUserAreaSetPen(HostUserArea* area, int32_t colour) {
  if (area) Record(area, HostDrawKind::SetPen, {colour});
}
void HostUserAreaSetPenValue(HostUserArea* area, const HostValue& colour) {
  if (area) Record(area, HostDrawKind::SetPenValue, {}).value = colour;
}
void HostUserAreaDrawRectangle(HostUserArea* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (area) Record(area, HostDrawKind::Rectangle, {x1, y1, x2, y2});
}
void HostUserAreaDrawLine(HostUserArea* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (area) Record(area, HostDrawKind::Line, {x1, y1, x2, y2});
}
void HostUserAreaDrawBitmap(HostUserArea* area, const HostBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t mode) {
  if (area) Record(area, HostDrawKind::Bitmap, {x, y, w, h, sx, sy, sw, sh, mode}).bitmap = bitmap;
}
void HostUserAreaSetFont(HostUserArea* area, int32_t font) {
  if (!area) return;
  // The font is kept on the area as well as in the log, because HostUserAreaTextWidth reads it
  // later.
  area->font = font;
  Record(area, HostDrawKind::SetFont, {font});
}
void HostUserAreaSetTextColor(HostUserArea* area, int32_t foreground, int32_t background) {
  if (area) Record(area, HostDrawKind::SetTextColor, {foreground, background});
}
void HostUserAreaDrawText(HostUserArea* area, const HostString& text, int32_t x, int32_t y, int32_t flags) {
  if (area) Record(area, HostDrawKind::Text, {x, y, flags}).text = text;
}

int32_t HostUserAreaFontHeight(const HostUserArea*) { return HOST_FONT_HEIGHT; }

int32_t HostUserAreaTextWidth(const HostUserArea* area, const HostString& text) {
  // Every character counts the same: four characters measure 32 in font 1 and 28 in any other font
  // or with a null area.
  const int32_t perChar = area && area->font == 1 ? 8 : 7;
  return perChar * text.Length();
}

// --- icons ------------------------------------------------------------------------------------------
namespace {

struct Icon {
  std::shared_ptr<const HostBitmap> bitmap;
  int32_t x, y, width, height, flags;
};

std::map<int32_t, Icon>& Icons() {
  static std::map<int32_t, Icon> icons;
  return icons;
}

// The host's own object icons: a 16 × 16 picture in one colour per type.
const HostBitmap* BuiltInIcon(int32_t type) {
  static const std::map<int32_t, HostBitmapPixel> colours = {
      {HOST_OBJECT_NULL, {200, 200, 200, 255}},   {HOST_OBJECT_INSTANCE, {120, 200, 120, 255}},
      {HOST_OBJECT_POLYGON, {100, 150, 230, 255}}, {HOST_OBJECT_LIGHT, {240, 220, 90, 255}},
      {HOST_OBJECT_CAMERA, {90, 90, 90, 255}}};
  static std::map<int32_t, std::unique_ptr<HostBitmap>> made;
  auto colour = colours.find(type);
  if (colour == colours.end()) return nullptr;
  // Reached only for types with a colour, so unknown types add no entry. The picture is made on
  // the first request, and the unique_ptr keeps its address fixed for later ones.
  auto& slot = made[type];
  if (!slot) {
    slot = std::make_unique<HostBitmap>();
    slot->width = slot->height = 16;
    for (int i = 0; i < 16 * 16; ++i)
      slot->pixels.insert(slot->pixels.end(), {colour->second.r, colour->second.g, colour->second.b, colour->second.a});
  }
  return slot.get();
}

}  // namespace

bool HostRegisterIcon(int32_t id, const HostBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t flags) {
  // Subtracting the size from the bitmap's extent avoids the overflow that x + width could cause.
  // With a 64 wide bitmap and a width of 16, x may go up to 48. A width larger than the bitmap
  // gives a negative limit, which any x of 0 or more exceeds.
  if (!bitmap || width <= 0 || height <= 0 || x < 0 || y < 0 || x > bitmap->width - width ||
      y > bitmap->height - height)
    return false;
  // The bitmap is copied, so the caller may release its own afterwards. Registering an id again
  // replaces the entry.
  Icons()[id] = Icon{std::make_shared<const HostBitmap>(*bitmap), x, y, width, height, flags};
  return true;
}

// Registered icons win over plugin icons, and those over the built-in ones. For a registered icon
// the result holds a plain pointer into the registry, valid only until that id is registered again
// or HostIconsReset runs.
bool HostGetIcon(int32_t id, HostIconData* out) {
  if (!out) return false;
  if (auto it = Icons().find(id); it != Icons().end()) {
    const Icon& icon = it->second;
    *out = HostIconData{icon.bitmap.get(), icon.x, icon.y, icon.width, icon.height, icon.flags};
    return true;
  }
  const HostBitmap* bitmap = HostPluginIcon(id);
  if (!bitmap) bitmap = BuiltInIcon(id);
  if (!bitmap) return false;
  *out = HostIconData{bitmap, 0, 0, bitmap->width, bitmap->height, 0};
  return true;
}

// Clears registered icons only; the built-in pictures stay cached.
void HostIconsReset() { Icons().clear(); }
