// The system's own side of the floor's seam, the system's words and the kinds of file.
#include "floor/System.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vxfloor {

int System::Open(const char* path, int flags, mode_t mode) noexcept { return ::open(path, flags, mode); }
int System::Close(int fd) noexcept { return ::close(fd); }
int System::Stat(const char* path, struct stat* st) noexcept { return ::stat(path, st); }
// Looks at a link itself, not at what it leads to, which the writers' checks need to tell a link
// from its target.
int System::LinkStat(const char* path, struct stat* st) noexcept { return ::lstat(path, st); }
int System::StatOpen(int fd, struct stat* st) noexcept { return ::fstat(fd, st); }
ssize_t System::ReadAt(int fd, void* bytes, size_t size, off_t offset) noexcept {
  return ::pread(fd, bytes, size, offset);
}
ssize_t System::ReadLink(const char* path, char* text, size_t size) noexcept { return ::readlink(path, text, size); }
int System::Rename(const char* from, const char* to, unsigned flags) noexcept {
  // Without flags an existing target is replaced; only a call with flags needs renameat2, where
  // AT_FDCWD resolves relative paths as rename does.
  return flags == 0 ? ::rename(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int System::Unlink(const char* path) noexcept { return ::unlink(path); }
int System::MakeFolder(const char* path, mode_t mode) noexcept { return ::mkdir(path, mode); }
int System::RemoveFolder(const char* path) noexcept { return ::rmdir(path); }
ssize_t System::WriteStream(int fd, const iovec* pieces, int count) noexcept { return ::writev(fd, pieces, count); }
int System::Poll(pollfd* fds, nfds_t count, int timeoutMs) noexcept { return ::poll(fds, count, timeoutMs); }
int64_t System::NowMs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying; 12 s and 345678901 ns give 12345. The clock is monotonic, so only
  // differences between readings mean anything.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
void System::ReachedStep(Layer, int, const char*) noexcept {}

namespace {
System g_native;
// Not owned: a system put here must outlive its use. The pointer is plain, so swap it only while
// no other thread calls Sys().
System* g_system = &g_native;
}  // namespace

System& Sys() noexcept { return *g_system; }
// Null brings the native system back.
void UseSystem(System* system) noexcept { g_system = system ? system : &g_native; }

std::string SystemWords(int error) {
  if (error == ENOSPC) return "no space left on the device";
  // A missing part of the path reads as the host says it when it opens a file.
  if (error == ENOENT || error == ENOTDIR) return "no such file";
  std::string words = std::strerror(error);
  // The words follow a colon in refusals, hence "permission denied". The unsigned char cast keeps
  // tolower defined for negative chars.
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

// Null means a regular file, so test for it before building a string from the result.
const char* KindWords(const struct stat& st) noexcept {
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) {
    // The consoles, serial lines and pseudo-terminals, by the system's device numbers.
    const unsigned type = major(st.st_rdev);
    // /dev/pts/0 has major 136, a terminal; /dev/null has major 1, a device.
    return type == 4 || type == 5 || (type >= 136 && type <= 143) ? "a terminal" : "a device";
  }
  if (S_ISBLK(st.st_mode)) return "a device";
  // Writers.cpp compares against this exact word, so change both together. A link's own stat ends
  // here too.
  return "something";
}

}  // namespace vxfloor
