// The replacing file, its temporary's name, and the temporaries that ended runs left.
#include "floor/ReplacingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <vector>

#include "floor/StopList.h"
#include "floor/System.h"

namespace vxfloor {

namespace {

// The replacing file takes what the user gave the file it replaces (a link's target):
// its permission bits, and its group where the user may give it (not being a member,
// the new file keeps the user's own).
void TakeAccessOf(const std::string& replaced, int fd) {
  struct stat st {};
  if (Sys().Stat(replaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  (void)!::fchmod(fd, st.st_mode & 0777);
}

}  // namespace

// Only the start of the name is taken, so that a name the file system just takes still
// leaves room for the mark; the start is cut on a character's border and tells whose
// file it is.
std::string TemporaryPath(const std::string& path, uint32_t attempt) {
  constexpr size_t kNameStart = 32;
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  size_t cut = std::min(path.size(), nameAt + kNameStart);
  while (cut > nameAt && cut < path.size() && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
  return path.substr(0, cut) + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(attempt);
}

void RemoveTemporariesOfEndedRuns(const std::string& path) {
  // The name up to the mark: TemporaryPath's of this process with its number cut off.
  const std::string own = TemporaryPath(path, 0);
  const size_t slash = own.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : own.substr(0, slash + 1);
  const std::string mark = own.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string start = mark.substr(0, mark.rfind(".tmp") + 4);
  const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return;
  DIR* entries = ::fdopendir(at);
  if (!entries) {
    ::close(at);
    return;
  }
  // "<start><process>-<try>", both plain decimal numbers.
  const auto ended = [&start](std::string_view name) {
    if (name.size() <= start.size() || name.compare(0, start.size(), start) != 0) return false;
    name.remove_prefix(start.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
    long pid = 0;
    uint32_t attempt = 0;
    const char* end = name.data() + name.size();
    const auto [pidEnd, pidError] = std::from_chars(name.data(), name.data() + dash, pid);
    const auto [tryEnd, tryError] = std::from_chars(name.data() + dash + 1, end, attempt);
    if (pidError != std::errc() || pidEnd != name.data() + dash || tryError != std::errc() || tryEnd != end)
      return false;
    return pid > 0 && pid <= INT32_MAX && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
  };
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(entries))
    if (ended(entry->d_name)) left.emplace_back(entry->d_name);
  for (const std::string& name : left) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(at, name.c_str(), 0);
  }
  ::closedir(entries);
}

ReplacingFile::ReplacingFile(const std::string& path, int mode) : path_(path) {
  if (path.empty()) return;
  System& system = Sys();
  // Created exclusively and never through a link; a name that is taken is passed over.
  // The tries are counted per file from the first, so that the process that asked for
  // the file knows the name its temporary first takes.
  // Held for removal before it is made, so that a run stopped in between leaves none.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = TemporaryPath(path, static_cast<uint32_t>(attempt));
    entry_ = StopList::AddFile(temp_);
    fd_ = system.Open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    const int error = errno;
    if (fd_ >= 0) {
      struct stat made {};
      if (system.StatOpen(fd_, &made) == 0) {
        made_ = HostFileIdentity::Of(made);
        identified_ = true;
      }
      break;
    }
    StopList::Forget(entry_);
    entry_ = -1;
    error_ = error;
    if (error != EEXIST) break;
  }
  if (fd_ < 0) temp_.clear();
}

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Write(std::string_view bytes) {
  while (ok_ && fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n <= 0) ok_ = false;
    else bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_ && fd_ >= 0;
}

bool ReplacingFile::Commit(const std::function<bool()>& beforeRename, const Place& place) {
  if (fd_ < 0 || !ok_) {
    Abandon();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  TakeAccessOf(path_, fd);
  const bool closed = Sys().Close(fd) == 0;
  if (!closed) Fail(errno);
  bool placed = closed && (!beforeRename || beforeRename());
  if (placed) {
    const int error = place(temp_, path_);
    placed = error == 0;
    if (error > 0) Fail(error);
  }
  if (!placed) RemoveOwnFile();
  StopList::Forget(entry_);
  entry_ = -1;
  temp_.clear();
  return placed;
}

bool ReplacingFile::Identity(HostFileIdentity* made) const {
  if (!identified_) return false;
  *made = made_;
  return true;
}

// The temporary's name is removed only while it is still this writer's file: another
// program's file found there (put at the target and exchanged out) is never removed.
void ReplacingFile::RemoveOwnFile() {
  System& system = Sys();
  struct stat st {};
  if (identified_ && (system.LinkStat(temp_.c_str(), &st) != 0 || HostFileIdentity::Of(st) != made_)) return;
  system.Unlink(temp_.c_str());
}

void ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error;
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) Sys().Close(fd_);
  fd_ = -1;
  if (!temp_.empty()) RemoveOwnFile();
  StopList::Forget(entry_);
  entry_ = -1;
  temp_.clear();
}

}  // namespace vxfloor
