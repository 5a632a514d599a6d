// The host's binary file object.
//
// Reads are little-endian and one value at a time; a large read buffer sits behind
// them, so a value read is a bounds check and a copy, not a system call.
//
// It is a reader only: what the host writes goes through the floor's replacing writer
// (floor/Placing.h), a whole file beside its target and renamed over it.
//
// The error state is sticky: the first error set stays until the file is closed,
// and every read after it fails. A read that runs past the end of the file fails
// without setting an error itself; the caller decides which error to record.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/HostString.h"

static_assert(std::endian::native == std::endian::little,
              "the stand-in host reads little-endian files on little-endian machines only");

struct HostFileImpl;

struct HostFile {
  // The unread part of the read buffer; the fast path reads from here.
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  int32_t error = 0;
  HostFileImpl* impl = nullptr;
};

HostFile* HostFileAlloc();
void HostFileFree(HostFile* f);                      // closes the file first
// Opens a regular file for reading; anything else (a folder, a FIFO, a device) is
// refused without waiting on it. A link is followed.
bool HostFileOpenRead(HostFile* f, const HostPath& path);
// Why the last HostFileOpenRead of the file failed, in the words the host shows a user:
// "no such file", "a folder", "not a regular file", "permission denied", else the
// system's words; empty when it opened.
std::string HostFileOpenFailure(const HostFile* f);
// Whether the file opens for reading, tried by the same open (closed again at once);
// if not, `why`, when given, takes the reason in the same words. `followLinks` false
// refuses a link at the path's last name as not a regular file, whatever it leads to.
bool HostFileCanOpenRead(const HostPath& path, std::string* why = nullptr, bool followLinks = true);
void HostFileClose(HostFile* f);
int32_t HostFileGetError(const HostFile* f);
void HostFileSetError(HostFile* f, int32_t error);   // the first error sticks
int64_t HostFileGetLength(const HostFile* f);
int64_t HostFileGetPosition(const HostFile* f);
bool HostFileSeek(HostFile* f, int64_t position);    // absolute
// Reads up to `length` bytes; returns how many were read (fewer at the end of the file).
int64_t HostFileReadBytes(HostFile* f, void* data, int64_t length);
// Reads up to `length` bytes at `offset` without moving the file's position or window
// and without marking the file; returns how many were read. Safe to call from several
// threads at once on one open file, so that parts of it can be read side by side.
int64_t HostFileReadAt(const HostFile* f, int64_t offset, void* data, int64_t length);
bool HostFileDelete(const HostPath& path);
// Removes every temporary file of the process that is not finished yet: the new files
// not yet renamed or deleted, the documents being saved, the files held below and the
// lock files it created (those last). Safe in a signal handler.
void HostRemoveTemporaryFiles();
// A file the process works with under a name of its own (one that something it calls
// writes, say) counts as temporary until it is renamed (HostRenameFile), deleted
// (HostFileDelete) or let go of here. A document saved there (by the material library,
// say) is written beside it through the process's one replacing file, whose temporary
// the same list holds meanwhile.
void HostHoldTemporaryFile(const HostPath& path);
void HostLetGoTemporaryFile(const HostPath& path);

// A lock file: while a process holds it, no other process can take it, and it is let go
// of when the process ends however it ends, so a lock file nobody holds was left by a
// process that is gone. A lock is only ever held on the file that has the name.
struct HostFileLock;
// Creates the lock file (nothing may have the name yet) and holds it; null otherwise.
// It counts as a temporary file until it is removed. Where no file can be made there at
// all (the folder cannot be written), `reason`, when given, receives the system's words
// for it; a name that is taken leaves it as it is.
HostFileLock* HostFileLockCreate(const HostPath& path, HostString* reason = nullptr);
// Takes a lock file that is there already; null while another holds it, or when the
// name is not a regular file.
HostFileLock* HostFileLockTake(const HostPath& path);
// Removes the lock file while it is still held, then lets go of it.
void HostFileLockRemove(HostFileLock* lock);

// Slow path: refills the buffer and reads n bytes, or fails.
bool HostFileReadSlow(HostFile* f, void* out, size_t n);

inline bool HostFileReadRaw(HostFile* f, void* out, size_t n) {
  if (f->error == 0 && static_cast<size_t>(f->end - f->cur) >= n) {
    std::memcpy(out, f->cur, n);
    f->cur += n;
    return true;
  }
  return HostFileReadSlow(f, out, n);
}
inline bool HostFileReadInt32(HostFile* f, int32_t* v) { return HostFileReadRaw(f, v, 4); }
inline bool HostFileReadUInt32(HostFile* f, uint32_t* v) { return HostFileReadRaw(f, v, 4); }
inline bool HostFileReadFloat32(HostFile* f, float* v) { return HostFileReadRaw(f, v, 4); }
inline bool HostFileReadFloat64(HostFile* f, double* v) { return HostFileReadRaw(f, v, 8); }
inline bool HostFileReadBool(HostFile* f, bool* v) {
  uint8_t b = 0;
  if (!HostFileReadRaw(f, &b, 1)) return false;
  *v = b != 0;
  return true;
}
