// A path's text and the host's one open for reading, for the host and its programs.
#include "programs/HostFileBasics.h"
#include "programs/HostProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

std::string HostNativePath(const HostPath& p) {
  std::string native = p.text;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

namespace {

// What a path that is no regular file names, in the words the host shows a user.
const char* NotRegular(mode_t mode) { return S_ISDIR(mode) ? "a folder" : "not a regular file"; }

// The system's refusal, in the words the host shows a user.
std::string Refusal(int error) { return HostSystemWords(error); }

}  // namespace

int HostOpenRegular(const std::string& native, struct stat* st, HostOpenFailure* failure, bool followLinks) {
  const int fd = HostOpenRegularToLook(native, st, failure, followLinks);
  if (fd < 0) return fd;
  try {
    HostRunFileAt(native, "the file", HostRunUse::Reads, st);
  } catch (const std::bad_alloc&) {
    // A file the run cannot keep as its own is not read.
    ::close(fd);
    if (failure) *failure = HostOpenFailure{ENOMEM, HostSystemWords(ENOMEM)};
    return -1;
  }
  return fd;
}

int HostOpenRegularToLook(const std::string& native, struct stat* st, HostOpenFailure* failure, bool followLinks) {
  auto fail = [&](int error, std::string why) {
    if (failure) *failure = HostOpenFailure{error, std::move(why)};
    return -1;
  };
  if (native.empty()) return fail(ENOENT, Refusal(ENOENT));
  if ((followLinks ? ::stat(native.c_str(), st) : ::lstat(native.c_str(), st)) != 0) return fail(errno, Refusal(errno));
  if (!S_ISREG(st->st_mode)) return fail(0, NotRegular(st->st_mode));
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return fail(errno, Refusal(errno));
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    const std::string why = S_ISREG(st->st_mode) ? HostSystemWords(error) : NotRegular(st->st_mode);
    ::close(fd);
    return fail(0, why);
  }
  return fd;
}
