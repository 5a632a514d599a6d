// What the process has loaded, as the system's loader knows it: the program itself and
// every library mapped into it (those the program was linked with, preloaded ones,
// plug-in modules and whatever these load in turn). Asked when a path is checked, so a
// library loaded a moment ago is known however the loader found it (a path, $ORIGIN,
// RUNPATH, LD_LIBRARY_PATH), and nothing of the loader is replaced to learn it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vxfloor {

struct LoadedFile {
  std::string path;      // as the loader names it; the program as /proc/self/exe leads
  bool program = false;  // the program the process runs, not a library it loaded
};

// Whether the file with this identity (device, inode) is one the process has loaded, and
// if so which.
bool LoadedFileAt(const struct stat& identity, LoadedFile* file);

}  // namespace vxfloor
