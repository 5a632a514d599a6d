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
#include <functional>
#include <string>
#include <string_view>

#include "host/HostObjects.h"

// How far a long load or save has come: its stage ("Loading document...", "Saving
// document...") and the percentage done, each percentage once as it is reached, -1
// where the size of the work is unknown; an empty stage and -1 once it is over,
// however it ended.
using HostDocumentProgress = std::function<void(std::string_view stage, int32_t percent)>;
// The host's status bar as a progress: the stage as its text, the percentage as its
// bar, cleared at the end as the stage of an action is (the host program echoes it).
const HostDocumentProgress& HostStatusBarProgress();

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
