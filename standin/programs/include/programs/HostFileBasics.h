// What the host and its programs share below the host: a path's text as the user gave
// it, the host's file error codes, and the host's one open for reading. The programs that
// need no host (vexal-gen, vexal-tables) reach files through these alone.
#pragma once

#include <cstdint>
#include <string>

struct stat;

// A path as the host holds it: UTF-8, '/' and '\' both separators (host/HostString.h has
// the operations on it that the plug-ins call).
struct HostPath {
  std::string text;  // UTF-8
};

// Inline: the plug-in, which reaches the host's interface only and never the floor,
// makes its paths with it too.
inline HostPath HostPathFromCString(const char* utf8) { return HostPath{utf8 ? utf8 : ""}; }
// The path as the file system takes it: Windows separators become '/'.
std::string HostNativePath(const HostPath& p);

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

// Why the host's one open for reading refused a path: the system's error (0 when the
// path names no regular file) and the words the host shows a user ("no such file", "a
// folder", "not a regular file", "permission denied", else the system's words).
struct HostOpenFailure {
  int error = 0;
  std::string why;
};

// The host's one open for reading: a regular file only, never waiting on what is none (a
// FIFO or a device is refused before it is opened, and again once open, should the name
// have changed hands meanwhile). A file descriptor, or -1 with *failure. `followLinks`
// false refuses a link as not a regular file.
// The file opened becomes the run's own (HostRunFileAt): no program writes there.
int HostOpenRegular(const std::string& native, struct stat* st, HostOpenFailure* failure, bool followLinks = true);
// The same open for a look that reads nothing for the run (what a target holds, what a
// file a program was given is): the file does not become the run's.
int HostOpenRegularToLook(const std::string& native, struct stat* st, HostOpenFailure* failure,
                          bool followLinks = true);
