// What the host and its programs share below the host: the look at a file that reads
// nothing for the run, and what a file is, over the vocabulary's path and file error
// codes. The programs that need no host (vexal-gen, vexal-tables) reach files
// through these and the files of the run (RunFiles.h).
#pragma once

#include <cstdint>
#include <string>

#include "vocabulary/HostFileError.h"
#include "vocabulary/HostPath.h"

struct stat;  // <sys/stat.h>: the Windows build of the binding includes this header too

namespace vxfloor {

// Why the host's one open for reading refused a path: the system's error (0 when the
// path names no regular file) and the words the host shows a user ("no such file", "a
// folder", "not a regular file", "permission denied", else the system's words).
struct OpenFailure {
  int error = 0;
  std::string why;
};

// The host's one open for reading, without making the file the run's (OpenRegular in
// RunFiles.h does that): for a look that reads nothing for the run (what a target
// holds, what a file a program was given is). A regular file only, never waiting on what
// is none (a FIFO or a device is refused before it is opened, and again once open, should
// the name have changed hands meanwhile). A file descriptor, or -1 with *failure.
// `followLinks` false refuses a link as not a regular file.
int OpenRegularToLook(const std::string& native, struct stat* st, OpenFailure* failure, bool followLinks = true);

// What a file that a program was given begins as, so that a refusal can call it what it
// is: a scene file ("VXALBIN"), a document (a JSON object: "{" after any blanks), a
// binary glTF file ("glTF", what a .glb save writes), else something else (also when it
// cannot be read).
enum class FileKind { Other, Scene, Document, Glb };
FileKind KindOfFile(const HostPath& path);

// Whether two paths name one file: the same file when both are there (by any name: a
// link or a hard link to it, another spelling), else the same name in the same folder.
bool SameFile(const HostPath& a, const HostPath& b);

}  // namespace vxfloor
