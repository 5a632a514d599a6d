// The files of the run: no file a program writes ever goes there, by any name. Each
// becomes the run's as soon as the run knows it: said here where the run names it (the
// scene, the script, the preferences file and its lock), at the moment it is opened for
// reading (the one open, OpenRegular), loaded (the module loader) or written (a
// texture, the material file); and whatever the process has loaded (the program, the
// host library, a preloaded library, the plug-in modules, the material library) is asked
// of the system's loader when a path is checked.
#pragma once

#include <sys/stat.h>

#include <string>

#include "floor/FileBasics.h"

namespace vxfloor {

// `what` names the file in a refusal ("it is the script s.json that the run reads").
// MayLoad: a file the run has not loaded but may (a library in a plug-in's own folder).
enum class RunUse { Reads, Keeps, Loads, MayLoad, Writes, Makes };
void RunFile(const HostPath& path, std::string what, RunUse use = RunUse::Reads);
// The file at `native` (by its identity, device and inode: `identity` where the caller
// has it, else as the path names it now) is the run's.
void RunFileAt(const std::string& native, std::string what, RunUse use, const struct stat* identity = nullptr);
// The document the run loaded (--doc) is no file of the run: saving over it is how a
// user updates a saved document.
void RunFileUpdated(const HostPath& path);
// The files of the run forgotten, as a new run starts knowing none (a test host's reset).
void ForgetRunFiles();

// The host's one open for reading (OpenRegularToLook), and the file it opens becomes
// the run's own: no program writes there.
int OpenRegular(const std::string& native, struct stat* st, OpenFailure* failure, bool followLinks = true);

}  // namespace vxfloor
