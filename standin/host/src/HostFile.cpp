// HostFile: binary files read through one large buffer (or straight from a memory
// block) and written through a plain write buffer. The inline readers in
// HostFile.h take values from [cur, end); everything here keeps that window in
// step with the file position.
#include "host/HostFile.h"
#include "vocabulary/HostFileIdentity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "HostInternal.h"
#include "floor/StopList.h"
#include "host/HostTest.h"

namespace {

constexpr int64_t kDefaultBufferSize = int64_t{1} << 20;
constexpr int64_t kSmallestChunk = int64_t{64} << 10;
int64_t g_bufferSize = kDefaultBufferSize;
// Failure injection of HostFileChunks: reads end after this many bytes (-1: never),
// with an error or as if the file ended there.
int64_t g_chunkReadLimit = -1;
bool g_chunkReadShort = false;

enum class Mode { Closed, Read, Memory };

// Reads exactly n bytes at offset unless the file ends or fails first; returns the count.
int64_t PreadAll(int fd, uint8_t* out, int64_t n, int64_t offset) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, static_cast<size_t>(n - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

}  // namespace

struct HostFileImpl {
  Mode mode = Mode::Closed;
  int fd = -1;
  int64_t bufferSize = kDefaultBufferSize;
  std::vector<uint8_t> buffer;  // the read window
  // Reading: base is the first byte of the window, at file offset windowPos;
  // the window ends at HostFile::end.
  const uint8_t* base = nullptr;
  int64_t windowPos = 0;
  int64_t length = 0;
  std::string openFailure;  // why the last open for reading failed
};

namespace {

bool Readable(const HostFile* f) { return f && f->impl && (f->impl->mode == Mode::Read || f->impl->mode == Mode::Memory); }

int64_t ReadPosition(const HostFile* f) { return f->impl->windowPos + (f->cur - f->impl->base); }

// An empty window at `pos`: the next read refills there.
void EmptyWindow(HostFile* f, int64_t pos) {
  HostFileImpl* impl = f->impl;
  impl->base = impl->buffer.data();
  impl->windowPos = pos;
  f->cur = f->end = impl->base;
}

bool Refill(HostFile* f) {
  HostFileImpl* impl = f->impl;
  const int64_t pos = ReadPosition(f);
  const int64_t want = std::min<int64_t>(static_cast<int64_t>(impl->buffer.size()), impl->length - pos);
  if (impl->mode != Mode::Read || want <= 0) {
    HostFileSetError(f, HOST_FILEERROR_READ);
    return false;
  }
  const int64_t got = PreadAll(impl->fd, impl->buffer.data(), want, pos);
  impl->base = impl->buffer.data();
  impl->windowPos = pos;
  f->cur = impl->base;
  f->end = impl->base + got;
  if (got < want) {   // the file shrank or the device failed under us
    HostFileSetError(f, HOST_FILEERROR_READ);
    return false;
  }
  return true;
}

// Closes what is open and clears the error: every open starts afresh.
bool BeginOpen(HostFile* f) {
  if (!f) return false;
  if (!f->impl) f->impl = new HostFileImpl;
  HostFileClose(f);
  f->error = HOST_FILEERROR_NONE;
  f->impl->openFailure.clear();
  f->impl->bufferSize = g_bufferSize;
  return true;
}

}  // namespace

void HostFileReset() {
  g_bufferSize = kDefaultBufferSize;
  g_chunkReadLimit = -1;
  g_chunkReadShort = false;
}

void HostTestFailFileReads(int64_t afterBytes, bool shortRead) {
  g_chunkReadLimit = afterBytes;
  g_chunkReadShort = shortRead;
}

HostFileChunks::HostFileChunks(const HostPath& path)
    : HostFileChunks(path.text.empty() ? std::string() : HostNativePath(path)) {}

HostFileChunks::HostFileChunks(const std::string& native) {
  struct stat st {};
  fd_ = vxfloor::OpenRegular(native, &st, &openFailure_);
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  size_ = st.st_size;
  // A chunk no larger than the file needs (most are texts of a few kilobytes, read at
  // every start), and not cleared: each read fills what it returns.
  bufferSize_ = std::clamp<int64_t>(size_ + 1, kSmallestChunk, kDefaultBufferSize);
  buffer_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bufferSize_));
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

HostFileChunks::~HostFileChunks() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view HostFileChunks::Next() {
  if (failed_ || ended_) return {};
  int64_t want = bufferSize_;
  if (g_chunkReadLimit >= 0) {
    want = std::min(want, g_chunkReadLimit - offset_);
    if (want <= 0 && !g_chunkReadShort) {
      failed_ = true;
      return {};
    }
  }
  ssize_t got = 0;
  if (want > 0) {
    do got = ::read(fd_, buffer_.get(), static_cast<size_t>(want));
    while (got < 0 && errno == EINTR);
  }
  if (got < 0) {
    failed_ = true;
    return {};
  }
  if (got == 0) {
    ended_ = true;
    // A file that ends before its size shrank or failed under the reader.
    if (offset_ < size_) failed_ = true;
    return {};
  }
  offset_ += got;
  return std::string_view(buffer_.get(), static_cast<size_t>(got));
}

void HostTestSetFileBufferSize(int64_t bytes) { g_bufferSize = bytes > 0 ? bytes : kDefaultBufferSize; }

HostFile* HostFileAlloc() {
  auto* f = new HostFile;
  f->impl = new HostFileImpl;
  return f;
}

void HostFileFree(HostFile* f) {
  if (!f) return;
  HostFileClose(f);
  delete f->impl;
  delete f;
}

namespace {

// Opens a regular file for reading (vxfloor::OpenRegular, links followed unless asked
// not to): a file descriptor, or -1 with the reason in *why.
int OpenRegular(const HostPath& path, struct stat* st, std::string* why, bool followLinks = true) {
  vxfloor::OpenFailure failure;
  const int fd =
      vxfloor::OpenRegular(path.text.empty() ? std::string() : HostNativePath(path), st, &failure, followLinks);
  if (fd < 0) *why = std::move(failure.why);
  return fd;
}

}  // namespace

bool HostFileOpenRead(HostFile* f, const HostPath& path) {
  if (!BeginOpen(f)) return false;
  HostFileImpl* impl = f->impl;
  struct stat st {};
  const int fd = OpenRegular(path, &st, &impl->openFailure);
  if (fd < 0) {
    HostFileSetError(f, HOST_FILEERROR_OPEN);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  impl->mode = Mode::Read;
  impl->fd = fd;
  impl->length = st.st_size;
  impl->buffer.assign(static_cast<size_t>(std::clamp<int64_t>(impl->length, 1, impl->bufferSize)), 0);
  EmptyWindow(f, 0);
  return true;
}

std::string HostFileOpenFailure(const HostFile* f) { return f && f->impl ? f->impl->openFailure : std::string(); }

bool HostFileCanOpenRead(const HostPath& path, std::string* why, bool followLinks) {
  struct stat st {};
  std::string reason;
  const int fd = OpenRegular(path, &st, &reason, followLinks);
  if (fd >= 0) ::close(fd);
  if (why) *why = reason;
  return fd >= 0;
}

bool HostTestFileOpenMemory(HostFile* f, const void* data, int64_t length) {
  if (!BeginOpen(f)) return false;
  if (length < 0 || (!data && length > 0)) {
    HostFileSetError(f, HOST_FILEERROR_OPEN);
    return false;
  }
  HostFileImpl* impl = f->impl;
  impl->mode = Mode::Memory;
  impl->length = length;
  impl->base = static_cast<const uint8_t*>(data);
  impl->windowPos = 0;
  f->cur = impl->base;
  f->end = impl->base ? impl->base + length : nullptr;
  return true;
}

void HostFileClose(HostFile* f) {
  if (!f || !f->impl) return;
  HostFileImpl* impl = f->impl;
  if (impl->fd >= 0 && ::close(impl->fd) != 0) HostFileSetError(f, HOST_FILEERROR_CLOSE);
  impl->fd = -1;
  impl->mode = Mode::Closed;
  impl->buffer = std::vector<uint8_t>();
  impl->base = nullptr;
  impl->windowPos = impl->length = 0;
  f->cur = f->end = nullptr;
}

int32_t HostFileGetError(const HostFile* f) { return f ? f->error : HOST_FILEERROR_INVALID; }

void HostFileSetError(HostFile* f, int32_t error) {
  if (f && f->error == HOST_FILEERROR_NONE) f->error = error;
}

int64_t HostFileGetLength(const HostFile* f) {
  if (!f || !f->impl) return 0;
  return f->impl->length;
}

int64_t HostFileGetPosition(const HostFile* f) {
  if (!f || !f->impl) return 0;
  return Readable(f) ? ReadPosition(f) : 0;
}

bool HostFileSeek(HostFile* f, int64_t position) {
  if (!f || !f->impl || f->impl->mode == Mode::Closed) {
    HostFileSetError(f, HOST_FILEERROR_INVALID);
    return false;
  }
  HostFileImpl* impl = f->impl;
  if (position < 0 || position > HostFileGetLength(f)) {
    HostFileSetError(f, HOST_FILEERROR_SEEK);
    return false;
  }
  // Inside the window only the read pointer moves; elsewhere the next read refills.
  if (position >= impl->windowPos && position - impl->windowPos <= f->end - impl->base)
    f->cur = impl->base + (position - impl->windowPos);
  else
    EmptyWindow(f, position);
  return true;
}

bool HostFileReadSlow(HostFile* f, void* out, size_t n) {
  if (!Readable(f)) {
    HostFileSetError(f, HOST_FILEERROR_INVALID);
    return false;
  }
  if (f->error != HOST_FILEERROR_NONE) return false;
  // Past the end: fail without consuming and without an error of our own.
  if (n > static_cast<uint64_t>(f->impl->length - ReadPosition(f))) return false;
  auto* dst = static_cast<uint8_t*>(out);
  while (n > 0) {
    if (f->cur == f->end && !Refill(f)) return false;
    const size_t take = std::min(n, static_cast<size_t>(f->end - f->cur));
    std::memcpy(dst, f->cur, take);
    f->cur += take;
    dst += take;
    n -= take;
  }
  return true;
}

int64_t HostFileReadBytes(HostFile* f, void* data, int64_t length) {
  if (!Readable(f)) {
    HostFileSetError(f, HOST_FILEERROR_INVALID);
    return 0;
  }
  if (f->error != HOST_FILEERROR_NONE || !data || length <= 0) return 0;
  HostFileImpl* impl = f->impl;
  const int64_t want = std::min(length, impl->length - ReadPosition(f));
  auto* dst = static_cast<uint8_t*>(data);
  int64_t done = std::min<int64_t>(want, f->end - f->cur);
  if (done > 0) std::memcpy(dst, f->cur, static_cast<size_t>(done));
  f->cur += done;
  const int64_t rest = want - done;
  if (rest == 0) return done;
  if (rest >= static_cast<int64_t>(impl->buffer.size())) {
    // Large remainders skip the buffer.
    const int64_t pos = ReadPosition(f);
    const int64_t got = PreadAll(impl->fd, dst + done, rest, pos);
    EmptyWindow(f, pos + got);
    if (got < rest) HostFileSetError(f, HOST_FILEERROR_READ);
    return done + got;
  }
  if (!Refill(f)) return done;
  std::memcpy(dst + done, f->cur, static_cast<size_t>(rest));
  f->cur += rest;
  return want;
}

int64_t HostFileReadAt(const HostFile* f, int64_t offset, void* data, int64_t length) {
  if (!Readable(f) || !data || length <= 0 || offset < 0 || offset >= f->impl->length) return 0;
  const HostFileImpl* impl = f->impl;
  const int64_t want = std::min(length, impl->length - offset);
  if (impl->mode == Mode::Memory) {
    std::memcpy(data, impl->base + offset, static_cast<size_t>(want));
    return want;
  }
  return PreadAll(impl->fd, static_cast<uint8_t*>(data), want, offset);
}

bool HostFileDelete(const HostPath& path) {
  if (path.text.empty()) return false;
  const std::string native = HostNativePath(path);
  vxfloor::StopList::Forget(native);
  return ::unlink(native.c_str()) == 0;
}

void HostRemoveTemporaryFiles() { vxfloor::StopList::RemoveFiles(); }

void HostHoldTemporaryFile(const HostPath& path) {
  if (path.text.empty()) return;
  // Whatever writes the file (the material library saving a document there, say) writes
  // it through the floor's replacing file, whose temporary the same stop list holds.
  vxfloor::StopList::AddFile(HostNativePath(path));
}

void HostLetGoTemporaryFile(const HostPath& path) {
  if (path.text.empty()) return;
  vxfloor::StopList::Forget(HostNativePath(path));
}

struct HostFileLock {
  int fd = -1;
  std::string path;
};

namespace {

// Holds the file open at `flags` when the lock is free and the name still leads to the
// locked file: one who removed the file in between took it from its name for good.
// A file that cannot be opened for another reason than its name being taken gives
// `reason` the system's words.
HostFileLock* LockAt(const HostPath& path, int flags, HostString* reason = nullptr) {
  if (path.text.empty()) return nullptr;
  const std::string native = HostNativePath(path);
  // A lock file this process makes goes with the files it guards when it is stopped:
  // held for removal before it is made, so that a run stopped in between leaves none.
  const bool create = (flags & O_CREAT) != 0;
  const int slot = create ? vxfloor::StopList::AddLock(native) : -1;
  const int fd = ::open(native.c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (reason && errno != EEXIST) *reason = HostStringFromCString(vxfloor::SystemWords(errno).c_str(), HOST_ENC_UTF8);
    vxfloor::StopList::Forget(slot);
    return nullptr;
  }
  struct stat held {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
      ::lstat(native.c_str(), &named) != 0 || HostFileIdentity::Of(named) != HostFileIdentity::Of(held)) {
    vxfloor::StopList::Forget(slot);
    ::close(fd);
    return nullptr;
  }
  auto* lock = new (std::nothrow) HostFileLock{fd, {}};
  if (lock) {
    try {
      lock->path = native;
      return lock;
    } catch (const std::bad_alloc&) {
      delete lock;
    }
  }
  // A lock that cannot be kept is not left as a file of nobody's.
  if (create) ::unlink(native.c_str());
  vxfloor::StopList::Forget(slot);
  ::close(fd);
  return nullptr;
}

}  // namespace

HostFileLock* HostFileLockCreate(const HostPath& path, HostString* reason) {
  return LockAt(path, O_CREAT | O_EXCL, reason);
}

HostFileLock* HostFileLockTake(const HostPath& path) { return LockAt(path, 0); }

void HostFileLockRemove(HostFileLock* lock) {
  if (!lock) return;
  ::unlink(lock->path.c_str());
  vxfloor::StopList::Forget(lock->path);
  ::close(lock->fd);
  delete lock;
}
