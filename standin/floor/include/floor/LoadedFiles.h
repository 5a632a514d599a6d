// What the process has loaded, as the system's list of its mappings knows it: the program
// itself and every library mapped into it (those the program was linked with, preloaded
// ones, plug-in modules and whatever these load in turn), each by its identity. Asked when
// a path is checked, so a library loaded a moment ago is known however the loader found
// and named it (a path, $ORIGIN, RUNPATH, LD_LIBRARY_PATH, an empty element of it taken as
// the current folder), and the program is known when the system's loader was run by its
// own path to start it; nothing of the loader is replaced to learn it.
#pragma once

#include "vocabulary/HostFileIdentity.h"

#include <string>

namespace vxfloor {

struct LoadedFile {
  std::string path;      // as the system names its mapping: the file's whole path
  bool program = false;  // the program the process runs, not a library it loaded
};

// Whether the file with this identity is one the process has mapped, and if so which.
bool LoadedFileAt(const HostFileIdentity& identity, LoadedFile* file);

}  // namespace vxfloor
