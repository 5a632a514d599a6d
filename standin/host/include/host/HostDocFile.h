// Saving and loading host documents in the stand-in document format (the same
// JSON that the document kit writes): the object tree with tags and geometry,
// materials with channels and shader trees, layers, views, the document's name
// and settings.
//
// What a saved document keeps: every node's type, name, bits, data container and
// layer; objects' placement, modes, points and polygons; UVW and normal entries;
// texture tags' placement; channel settings; the views' scene cameras and the
// active view. Links are written as node numbers in document order and made
// links again on loading. Not kept: undo records, received messages, pointer
// values (written as nil) and anything a node holds outside these fields.
//
// Custom data: gradients and splines are written field by field; custom data of
// a type the host does not know (the kit's, say) is kept as the JSON it came as,
// so that it is written back unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "host/HostCore.h"
#include "host/HostObjects.h"

// How far a long load or save has come: its stage ("Loading document...", "Saving
// document...") and the percentage done, each percentage once as it is reached, -1
// where the size of the work is unknown; an empty stage and -1 once it is over,
// however it ended.
using HostDocumentProgress = std::function<void(std::string_view stage, int32_t percent)>;
// The host's status bar as a progress: the stage as its text, the percentage as its
// bar, cleared at the end as the stage of an action is (the host program echoes it).
const HostDocumentProgress& HostStatusBarProgress();

// A stage of a load or save as a progress hears it: how far a stage of `total` units
// has come, at each whole percentage, and that it is over when it goes (a progress of
// none: nothing).
class HostProgressMeter {
 public:
  HostProgressMeter(const HostDocumentProgress* progress, const char* stage, int64_t total)
      : progress_(progress && *progress ? progress : nullptr), stage_(stage), total_(total) {
    if (progress_) Report();
  }
  ~HostProgressMeter() {
    try {
      if (progress_) (*progress_)("", -1);
    } catch (...) {
      // nothing to tell it with: the stage stays shown until the next one
    }
  }
  HostProgressMeter(const HostProgressMeter&) = delete;
  HostProgressMeter& operator=(const HostProgressMeter&) = delete;

  void Advance(int64_t units) {
    done_ += units;
    if (progress_ && done_ >= next_) Report();
  }

 private:
  // The percentage reached, and the units at which the next one is. A progress that
  // fails (no memory to show it with) never fails the work it watches.
  void Report() noexcept {
    const int64_t done = done_ < total_ ? done_ : total_;
    const int32_t percent = total_ > 0 ? static_cast<int32_t>(static_cast<__int128>(done) * 100 / total_) : -1;
    next_ = percent >= 0 && percent < 100
                ? static_cast<int64_t>((static_cast<__int128>(percent + 1) * total_ + 99) / 100)
                : INT64_MAX;
    try {
      (*progress_)(stage_, percent);
    } catch (...) {
      // the stage goes on unshown
    }
  }

  const HostDocumentProgress* progress_;
  const char* stage_;
  int64_t total_;
  int64_t done_ = 0;
  int64_t next_ = 0;
};

// A save to a user's file, as every save of the host ends: an allocation that fails on
// the way is the out-of-memory result and is noted, whether it comes back as a result
// or unwinds; anything else that unwinds is a write error (nothing is left half-written:
// the careful writer's temporary removes itself).
// A template, so that nothing is allocated to call it.
template <typename Save>
int32_t HostSaveNotingErrors(Save&& save) {
  try {
    const int32_t code = save();
    if (code == HOST_FILEERROR_OUTOFMEMORY) NoteAllocationError(0, __FILE__, __LINE__);
    return code;
  } catch (const std::bad_alloc&) {
    NoteAllocationError(0, __FILE__, __LINE__);
    return HOST_FILEERROR_OUTOFMEMORY;
  } catch (const std::exception&) {
    return HOST_FILEERROR_WRITE;
  }
}

// Writes the document to a temporary file beside `path` and renames it over
// `path`, so that a failed save leaves an existing file as it was. The same
// document always gives the same bytes. The image paths of its materials and
// shaders, and the texture folder each import used, are written relative to the
// file's folder where they lie in it and whole where they do not; loaded, they are
// the file's folder's again (docfile/DocFileImagePaths.h). False on any error.
bool HostSaveDocument(const HostDocument* doc, const HostPath& path);
// The same, saying why it failed: HOST_FILEERROR_NONE, _OPEN (the temporary file
// cannot be created), _WRITE (it cannot be written or renamed), _OUTOFMEMORY (an
// allocation failed; it is noted with NoteAllocationError) or _INVALID (no document).
// The text goes to the file as it is printed, never held whole in memory; `progress`
// (may be null) hears how far it has come. A program's save gives a `placement`: the
// target checked again at the rename and the stop signals held from then on
// (floor/Floor.h); _OPEN with its Refusal when the target is refused.
namespace vxfloor {
class Placement;
}
int32_t HostSaveDocumentFile(const HostDocument* doc, const HostPath& path,
                             const HostDocumentProgress* progress = nullptr, vxfloor::Placement* placement = nullptr);
// Reads a document; the caller owns it (HostFreeDocument, or HostInsertDocument
// to hand it to the host). Its folder is the file's folder. Null, with a text
// naming the place of the fault in *error (may be null), for a file that cannot
// be read or holds no valid document; nothing of a refused file is kept.
// Registered plug-in tags are made through their plug-in, so their data exists;
// a tag type that no plug-in has registered loads as a plain tag with its data.
// `progress` (may be null) hears how much of the file has been read; flags and thread
// are the host's, and the stand-in does not use them.
HostDocument* HostLoadDocument(const HostPath& path, int32_t flags, void* thread, HostString* error,
                               const HostDocumentProgress* progress);

// The same in memory: the text a save writes, and a document from such a text; with
// no file, every path is as it is.
bool HostSaveDocumentText(const HostDocument* doc, std::string* out);
HostDocument* HostLoadDocumentText(std::string_view text, HostString* error);
