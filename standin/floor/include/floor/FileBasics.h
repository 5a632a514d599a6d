// What the host and its programs share below the host: a path's text as the user gave
// it, the host's file error codes, the look at a file that reads nothing for the run, and
// what a file is. The programs that need no host (vexal-gen, vexal-tables) reach files
// through these and the files of the run (RunFiles.h).
#pragma once

#include <cstdint>
#include <string>

// A path as the host holds it: UTF-8, '/' and '\' both separators, as the paths a scene
// file names are written (host/HostString.h has the operations on it that the plug-ins
// call). A path the user gave a program (its command line, a file dialog) is native: only
// '/' separates, and '\' is a character of a name, as everywhere on this system.
struct HostPath {
  std::string text;  // UTF-8
  bool native = false;
};

// Inline: the plug-in, which reaches the host's interface only and never the floor,
// makes its paths with them too.
inline HostPath HostPathFromCString(const char* utf8) { return HostPath{utf8 ? utf8 : ""}; }
// A path as the user gave it to a program: only '/' separates.
inline HostPath HostPathFromNative(const char* utf8) { return HostPath{utf8 ? utf8 : "", true}; }
// The path as the file system takes it: Windows separators become '/', except in a
// native path.
// Inline, as the path's constructors are: the plug-in calls it and never reaches the floor.
inline std::string HostNativePath(const HostPath& p) {
  if (p.native) return p.text;
  std::string native = p.text;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

// Host file error codes.
enum HostFileError : int32_t {
  HOST_FILEERROR_NONE = 0,
  HOST_FILEERROR_OPEN = -1,
  HOST_FILEERROR_CLOSE = -2,
  HOST_FILEERROR_READ = -3,
  HOST_FILEERROR_WRITE = -4,
  HOST_FILEERROR_SEEK = -5,
  HOST_FILEERROR_INVALID = -6,
  HOST_FILEERROR_OUTOFMEMORY = -7,
  HOST_FILEERROR_USERBREAK = -8,
  HOST_FILEERROR_WRONG_VALUE = -100,
  HOST_FILEERROR_CHUNK_NUMBER = -102,
  HOST_FILEERROR_VALUE_NO_CHUNK = -103,
  HOST_FILEERROR_FILEEND = -104,
  HOST_FILEERROR_UNKNOWN_VALUE = -105,
};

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
// is: a scene file ("VXALBIN"), a document (a JSON object: "{" after any blanks), else
// something else (also when it cannot be read).
enum class FileKind { Other, Scene, Document };
FileKind KindOfFile(const HostPath& path);

// Whether two paths name one file: the same file when both are there (by any name: a
// link or a hard link to it, another spelling), else the same name in the same folder.
bool SameFile(const HostPath& a, const HostPath& b);

}  // namespace vxfloor
