// The tests' other party: the moves, then the system call.
#include "TestSystem.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

void CopyPath(char (&into)[TestSystem::kPathBytes], const std::string& path) {
  if (path.size() >= TestSystem::kPathBytes) std::abort();
  std::memcpy(into, path.c_str(), path.size() + 1);
}

// Whether `path` names an entry of `folder` (the text before its last '/' is the folder).
bool IsIn(const char* path, const char* folder) noexcept {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return false;
  const size_t length = static_cast<size_t>(slash - path);
  return std::strlen(folder) == length && std::strncmp(path, folder, length) == 0;
}

// Another writer of the stream: the stream filled through a description of its own that
// does not wait (the program's own is never made non-blocking: it is shared with whoever
// started it). Safe in a signal handler.
void Fill(int fd) noexcept {
  // The name of the descriptor, spelled without the C library's formatting.
  char own[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned n = static_cast<unsigned>(fd); count == 0 || n > 0; n /= 10)
    digits[count++] = static_cast<char>('0' + n % 10);
  for (int i = 0; i < count; ++i) own[14 + i] = digits[count - 1 - i];
  own[14 + count] = '\0';
  const int other = ::open(own, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (other < 0) return;
  static const char kBlock[4096] = {};
  // A pipe keeps its bytes in pages, and a write of whole pages never goes into the last
  // one that the program's own lines began: that page is topped up first, so that the
  // stream is full to the byte (its count of bytes held is its size).
  for (int held = 0; ::ioctl(other, FIONREAD, &held) == 0 && held % sizeof kBlock != 0;)
    if (::write(other, kBlock, 1) < 0 && errno != EINTR) break;
  while (::write(other, kBlock, sizeof kBlock) > 0 || errno == EINTR) {}
  // A pipe that takes no block of that size may still take smaller pieces.
  while (::write(other, kBlock, 1) > 0 || errno == EINTR) {}
  ::close(other);
}

// Whether the pipe `fd` lacks room for `bytes` more: a blocking write of them would wait.
// False where `fd` is no pipe (the system answers neither question).
bool HasNoRoomFor(int fd, size_t bytes) noexcept {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int held = 0;
  if (capacity <= 0 || ::ioctl(fd, FIONREAD, &held) != 0) return false;
  return static_cast<size_t>(capacity - std::min(held, capacity)) < bytes;
}

size_t BytesOf(const iovec* pieces, int count) noexcept {
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += pieces[i].iov_len;
  return bytes;
}

// The last byte of the first `put` bytes of the pieces.
char LastByte(const iovec* pieces, int count, size_t put) noexcept {
  for (int i = 0; i < count; ++i) {
    if (put <= pieces[i].iov_len) return static_cast<const char*>(pieces[i].iov_base)[put - 1];
    put -= pieces[i].iov_len;
  }
  return '\0';
}

}  // namespace

void TestSystem::MoveAtRename(const std::string& from, const std::string& onto) {
  if (moveCount_ == kMostMoves) std::abort();
  Move& move = moves_[moveCount_++];
  CopyPath(move.from, from);
  CopyPath(move.onto, onto);
  move.pending.store(true);
}

void TestSystem::TakeBackFolderBeforeCreate(const std::string& folder) {
  CopyPath(takeBackFolder_, folder);
  takeBack_.store(true);
}

void TestSystem::StopAfterCreateIn(const std::string& folder) {
  CopyPath(stopAfterCreateFolder_, folder);
  stopAfterCreate_.store(true);
}

void TestSystem::TakeBackFolderAfterMaking(const std::string& folder, int times) {
  CopyPath(takeBackMadeFolder_, folder);
  takeBackMade_.store(times);
}

void TestSystem::FillBeforeLine(int fd, int line, int filled) {
  filledFd_.store(filled);
  fillLine_.store(line);
  fillFd_.store(line == 0 ? -1 : fd);
}

int TestSystem::IndexOf(vxfloor::Layer layer, int step) {
  if (step < 0 || step >= vxfloor::kStepsALayer) return -1;
  return static_cast<int>(layer) * vxfloor::kStepsALayer + step;
}

void TestSystem::RaiseAt(vxfloor::Layer layer, int step, int signal) {
  const int at = IndexOf(layer, step);
  if (at < 0 || at >= kSteps) std::abort();
  raise_[at].store(signal);
}

void TestSystem::AtStep(vxfloor::Layer layer, int step, void (*act)() noexcept) {
  const int at = IndexOf(layer, step);
  if (at < 0 || at >= kSteps) std::abort();
  act_[at].store(act);
}

int TestSystem::Open(const char* path, int flags, mode_t mode) noexcept {
  const bool creates = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if (creates && takeBack_.load() && IsIn(path, takeBackFolder_) && takeBack_.exchange(false))
    (void)::rmdir(takeBackFolder_);
  const int fd = vxfloor::System::Open(path, flags, mode);
  if (fd >= 0 && creates && stopAfterCreate_.load() && IsIn(path, stopAfterCreateFolder_) &&
      stopAfterCreate_.exchange(false)) {
    const int error = errno;
    std::raise(SIGSTOP);
    errno = error;
  }
  return fd;
}

int TestSystem::MakeFolder(const char* path, mode_t mode) noexcept {
  const int made = vxfloor::System::MakeFolder(path, mode);
  const int error = errno;
  if (std::strcmp(path, takeBackMadeFolder_) == 0 && takeBackMade_.load() > 0 && takeBackMade_.fetch_sub(1) > 0)
    (void)::rmdir(path);
  errno = error;
  return made;
}

int TestSystem::Rename(const char* from, const char* to, unsigned flags) noexcept {
  if (flags != 0 && refuseFlags_.load()) {
    errno = EINVAL;
    return -1;
  }
  // The first move still waiting for this target, and only that one.
  for (int i = 0; i < moveCount_; ++i) {
    Move& move = moves_[i];
    if (!move.pending.load() || std::strcmp(move.onto, to) != 0) continue;
    if (move.pending.exchange(false)) (void)::rename(move.from, move.onto);
    break;
  }
  return vxfloor::System::Rename(from, to, flags);
}

ssize_t TestSystem::WriteStream(int fd, const iovec* pieces, int count) noexcept {
  const bool counted = fd >= 0 && fd < kCountedStreams;
  if (counted && !midLine_[fd].load()) {
    const int line = ++lines_[fd];
    if (fillFd_.load() == fd && fillLine_.load() == line && fillFd_.exchange(-1) == fd) Filled(fd);
  }
  if (stopFullFd_.load() == fd && HasNoRoomFor(fd, BytesOf(pieces, count)) && stopFullFd_.exchange(-1) == fd)
    if (void (*const act)() noexcept = fullAct_.load()) act();
  const ssize_t put = vxfloor::System::WriteStream(fd, pieces, count);
  if (counted && put > 0) midLine_[fd].store(LastByte(pieces, count, static_cast<size_t>(put)) != '\n');
  return put;
}

void TestSystem::ReachedStep(vxfloor::Layer layer, int step, const char* path) noexcept {
  const int at = IndexOf(layer, step);
  if (at < 0 || at >= kSteps) return;
  const auto is = [&](auto named) {
    constexpr vxfloor::Layer kLayer =
        std::is_same_v<decltype(named), HostStep> ? vxfloor::Layer::Host : vxfloor::Layer::Floor;
    return layer == kLayer && step == static_cast<int>(named);
  };
  if (void (*const act)() noexcept = act_[at].load()) act();
  if (is(vxfloor::Step::StopLine) && fillLine_.load() == kStopLine) {
    const int fd = fillFd_.exchange(-1);
    if (fd >= 0) Filled(fd);
  }
  if (is(HostStep::FolderTakeBack) && path && swapFolder_.exchange(false)) {
    char moved[kPathBytes + 4];
    const size_t length = std::strlen(path);
    if (length + sizeof ".run" <= sizeof moved) {
      std::memcpy(moved, path, length);
      std::memcpy(moved + length, ".run", sizeof ".run");
      if (::rename(path, moved) == 0) (void)::mkdir(path, 0777);
    }
  }
  if (const int signal = each_[at].load() ? raise_[at].load() : raise_[at].exchange(0)) std::raise(signal);
}

void TestSystem::Filled(int fd) noexcept {
  Fill(fd);
  const int filled = filledFd_.exchange(-1);
  if (filled >= 0) [[maybe_unused]] const ssize_t said = ::write(filled, "f", 1);
}
