// The look at a file and what a file begins as, for the host and its programs (a path's
// text and the file error codes are the vocabulary's).
#include "floor/FileBasics.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "FloorInternal.h"
#include "vocabulary/HostFileIdentity.h"

namespace vxfloor {

namespace {

// What a path that is no regular file names, in the words the host shows a user.
const char* NotRegular(mode_t mode) { return S_ISDIR(mode) ? "a folder" : "not a regular file"; }

ssize_t ReadHead(int fd, char* head, size_t size) {
  ssize_t got = 0;
  do got = Sys().ReadAt(fd, head, size, 0);
  while (got < 0 && errno == EINTR);
  return got;
}

bool OnProcesses(const std::string& folder) {
  struct statfs system {};
  return ::statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The system's words for a name that is not there, and one hint where it holds a '\'
// that was most likely meant as a separator: its '/' spelling is there, or the part
// before the '\' is a folder.
std::string NotThere(const std::string& native, int error) {
  std::string why = SystemWords(error);
  const size_t backslash = native.find('\\');
  if (backslash == std::string::npos) return why;
  std::string slashed = native;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  struct stat st {};
  System& system = Sys();
  const bool meant =
      system.Stat(slashed.c_str(), &st) == 0 ||
      (backslash > 0 && system.Stat(native.substr(0, backslash).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  if (meant) why += "; a '\\' is part of a name here; folders are separated by '/'";
  return why;
}

}  // namespace

int OpenRegularToLook(const std::string& native, struct stat* st, OpenFailure* failure, bool followLinks) {
  auto fail = [&](int error, std::string why) {
    if (failure) *failure = OpenFailure{error, std::move(why)};
    return -1;
  };
  System& system = Sys();
  if (native.empty()) return fail(ENOENT, SystemWords(ENOENT));
  if ((followLinks ? system.Stat(native.c_str(), st) : system.LinkStat(native.c_str(), st)) != 0) {
    const int error = errno;
    return fail(error, error == ENOENT || error == ENOTDIR ? NotThere(native, error) : SystemWords(error));
  }
  if (!S_ISREG(st->st_mode)) return fail(0, NotRegular(st->st_mode));
  const int fd =
      system.Open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) return fail(errno, SystemWords(errno));
  if (system.StatOpen(fd, st) != 0 || !S_ISREG(st->st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    const std::string why = S_ISREG(st->st_mode) ? SystemWords(error) : NotRegular(st->st_mode);
    system.Close(fd);
    return fail(0, why);
  }
  return fd;
}

FileKind KindOfFile(const HostPath& path) {
  struct stat st {};
  const int fd = OpenRegularToLook(HostNativePath(path), &st, nullptr);
  if (fd < 0) return FileKind::Other;
  FileKind kind = HeadOf(fd) == Head::Scene ? FileKind::Scene : FileKind::Other;
  char head[64] = {};
  const ssize_t got = ReadHead(fd, head, sizeof head);
  Sys().Close(fd);
  if (kind == FileKind::Other && got >= 4 && std::memcmp(head, "glTF", 4) == 0) kind = FileKind::Glb;
  for (ssize_t i = 0; kind == FileKind::Other && i < got; ++i) {
    if (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r') continue;
    if (head[i] == '{') kind = FileKind::Document;
    break;
  }
  return kind;
}

std::pair<std::string, std::string> FolderAndName(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return {".", native};
  return {slash == 0 ? "/" : native.substr(0, slash), native.substr(slash + 1)};
}

LinkWay WayOf(const std::string& native) {
  constexpr int kMostHops = 40;  // the system's own limit
  System& system = Sys();
  LinkWay way{native};
  for (int hop = 0; hop < kMostHops; ++hop) {
    struct stat st {};
    if (system.LinkStat(way.end.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const std::string folder = FolderAndName(way.end).first;
    if (OnProcesses(folder)) way.throughProcesses = true;
    char target[PATH_MAX];
    const ssize_t length = system.ReadLink(way.end.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) break;
    const std::string next(target, static_cast<size_t>(length));
    way.end = next[0] == '/' ? next : folder + "/" + next;
  }
  // A way that ends in /proc (a descriptor that is closed now, /proc/self/fd/9) leads to
  // whatever the process opens under that number next, the run's own temporary among
  // them: it is judged by where it leads, not by what is there at this look.
  if (OnProcesses(FolderAndName(way.end).first)) way.throughProcesses = true;
  return way;
}

Head HeadOf(int fd) {
  static constexpr char kMark[] = "VXALBIN";
  char head[sizeof kMark - 1] = {};
  const ssize_t got = ReadHead(fd, head, sizeof head);
  if (got < 0) return Head::Unreadable;
  return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMark, sizeof head) == 0 ? Head::Scene
                                                                                                : Head::Other;
}

Head HeadAt(const std::string& native, bool followLinks) {
  struct stat st {};
  OpenFailure failure;
  const int fd = OpenRegularToLook(native, &st, &failure, followLinks);
  const Head head = fd >= 0                                          ? HeadOf(fd)
                    : S_ISREG(st.st_mode) && failure.error != ENOENT ? Head::Unreadable
                                                                     : Head::Other;
  if (fd >= 0) Sys().Close(fd);
  return head;
}

bool SameFile(const HostPath& a, const HostPath& b) {
  if (a.text.empty() || b.text.empty()) return false;
  const std::string nativeA = HostNativePath(a), nativeB = HostNativePath(b);
  System& system = Sys();
  struct stat sa {};
  struct stat sb {};
  const bool hasA = system.Stat(nativeA.c_str(), &sa) == 0, hasB = system.Stat(nativeB.c_str(), &sb) == 0;
  if (hasA != hasB) return false;
  if (!hasA) {
    // Neither is there yet: one name in one folder, however each is spelled, a link that
    // leads nowhere by the name it leads to.
    const auto [folderA, nameA] = FolderAndName(WayOf(nativeA).end);
    const auto [folderB, nameB] = FolderAndName(WayOf(nativeB).end);
    if (nameA != nameB || system.Stat(folderA.c_str(), &sa) != 0 || system.Stat(folderB.c_str(), &sb) != 0)
      return false;
  }
  return HostFileIdentity::Of(sa) == HostFileIdentity::Of(sb);
}

}  // namespace vxfloor
