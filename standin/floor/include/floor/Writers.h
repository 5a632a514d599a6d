// What each writer of the programs may put its file over, and the one target check.
#pragma once

#include <string>

#include "floor/FileBasics.h"

namespace vxfloor {

// What a writer may replace at its path, declared once for each writer, every writer
// naming its row. Only nothing, a regular file or a link may ever be there; never a
// folder, a FIFO, a device or a socket. A link is judged by what it leads to: one that
// leads to a regular file or to nothing is replaced (its target kept), one that leads to
// anything else (a pipe, a terminal, a device, a socket, a folder, or through /proc to a
// process's descriptor) is refused as that thing ("out.json leads to a pipe, not a
// regular file"). Then each writer takes its own kinds of regular file:
//   AnyButScene  any file but one that begins as a scene file does ("VXALBIN") or that
//                cannot be read to tell (it may be one): the save, the dump, the
//                preferences;
//   Scene        a scene file only, its own earlier output (vexal-gen's scene): any other
//                file is refused as what it is ("doc.json is a document, not a scene file");
//   Ply          a PLY file only, one that begins "ply" (vexal-gen's PLY): "doc.json is
//                a document, not a PLY file";
//   Glb          a binary glTF file only, one that begins "glTF" (the host's GLB save):
//                "doc.json is a document, not a GLB file";
//   Regular      any regular file (a texture or photometric file, the material file).
// No file of the run (RunFiles.h) is ever replaced, by any name (a link or a hard link
// to one, another spelling), except by the writers of the run's own files: the
// preferences, and the texture folder's files and the material file, which a second
// import in one session writes again. Whatever any writer finds at its rename that is
// not the file its last look found is kept (PlaceFile).
struct Writer {
  enum class Replaces { AnyButScene, Scene, Ply, Glb, Regular };
  Replaces replaces;
  const char* kind;   // what it writes, in the refusals that name it: "a scene file"
  bool namesPath;     // refusals name the path ("tex/brick.bmp is a pipe")
  bool keepsRunFile;  // it replaces a file of the run (the run's own of its kind)
};
inline constexpr Writer kSaveWriter{Writer::Replaces::AnyButScene, "a document", false, false};
inline constexpr Writer kGlbWriter{Writer::Replaces::Glb, "a GLB file", false, false};
inline constexpr Writer kDumpWriter{Writer::Replaces::AnyButScene, "a dump", false, false};
inline constexpr Writer kSceneWriter{Writer::Replaces::Scene, "a scene file", false, false};
inline constexpr Writer kPlyWriter{Writer::Replaces::Ply, "a PLY file", false, false};
inline constexpr Writer kTextureWriter{Writer::Replaces::Regular, "a texture", true, true};
inline constexpr Writer kMaterialFileWriter{Writer::Replaces::Regular, "a material file", true, true};
inline constexpr Writer kPreferencesWriter{Writer::Replaces::AnyButScene, "preferences", false, true};

// Why the writer must not put its file at `path`, and in which words; kind None when it
// may. Its folder must take the file too: be there, be a folder the user may write in,
// and take a name that long.
struct WriteRefusal {
  enum class Kind { None, NotAFile, SceneFile, RunFile, Folder, Moved };
  Kind kind = Kind::None;
  std::string why;  // "a folder", "not a regular file (a pipe)", "it is a scene file", ...
  explicit operator bool() const { return kind != Kind::None; }
};
WriteRefusal WhyNotWritable(const HostPath& path, const Writer& writer);
// The same without the folder: only what is at the path, and whether it is the run's.
WriteRefusal WhyNotReplaceable(const HostPath& path, const Writer& writer);

}  // namespace vxfloor
