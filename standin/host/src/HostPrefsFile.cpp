// The preferences file: its lock, its reading (streamed, so that running out of memory
// unwinds without freeing a half-built JSON tree), the move of a damaged one aside and
// its writing (printed as the containers are walked).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "HostDocFileInternal.h"
#include "HostInternal.h"
#include "HostPrefsInternal.h"
#include "docfile/DocFile.h"
#include "docfile/DocFileContainer.h"
#include "floor/ReplacingFile.h"
#include "host/HostSteps.h"
#include "host/HostTest.h"
#include "vocabulary/HostFileIdentity.h"

namespace hostprefs {

namespace {

constexpr const char* kFormatName = "vexal-host-preferences";
constexpr int32_t kFormatVersion = 1;
constexpr const char* kPlugins = "plugins";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kAsideSuffix = ".damaged";
constexpr int kMostAsideNames = 9999;
constexpr mode_t kPrivateFile = 0600;
constexpr auto kLockWait = std::chrono::seconds(30);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Whether `path` names the file open at `fd` (a link at the name does not).
bool IsFileAt(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         HostFileIdentity::Of(named) == HostFileIdentity::Of(open);
}

// A preferences file has no geometry; a hostile one that holds some has it dropped.
class NoGeometry final : public docfile::BulkSink {
 public:
  void Begin(docfile::BulkKind) override {}
  void Reals(const double*) override {}
  void Corners(const int32_t*) override {}
};

// The containers of a parsed preferences text; false and why when it is not one.
bool ReadPlugins(const docfile::Json& doc, PluginList* out, std::string* why) {
  docfile::Reader reader;
  const docfile::Where top;
  std::string format;
  int32_t version = 0;
  docfile::Members(reader, doc, top).String(docfile::key::format, &format).Int32(docfile::key::version, &version);
  if (!reader.Failed() && format != kFormatName)
    reader.Fail(top.At(docfile::key::format), "not " + std::string(kFormatName));
  if (!reader.Failed() && version != kFormatVersion) reader.Fail(top.At(docfile::key::version), "an unknown version");
  const docfile::Json* plugins = reader.Failed() ? nullptr : reader.Member(doc, kPlugins, top);
  std::unordered_set<int32_t> ids;
  if (plugins) {
    const docfile::Where at = top.At(kPlugins);
    reader.Each(*plugins, at, [&](const docfile::Json& entry, const docfile::Where& where) {
      int32_t id = 0;
      if (!docfile::Members(reader, entry, where).Int32(docfile::key::id, &id).Ok()) return false;
      const docfile::Json* data = reader.Member(entry, docfile::key::data, where);
      const docfile::Where dataAt = where.At(docfile::key::data);
      docfile::Container container;
      auto prefs = std::make_unique<HostContainer>();
      if (!data || !docfile::ReadContainer(reader, *data, dataAt, &container) ||
          !hostdoc::FromFile(container, {}, reader, dataAt, prefs.get()))
        return false;
      if (!ids.insert(id).second) return reader.Fail(where.At(docfile::key::id), "the id is there twice");
      out->emplace_back(id, std::move(prefs));
      return true;
    });
  }
  if (reader.Failed()) *why = reader.Error();
  return !reader.Failed();
}

// Reads and parses the file, through the host's one open and the documents' chunk
// reader; std::bad_alloc escapes.
void Read(const std::string& path, FileRead* result) {
  using State = FileRead::State;
  HostFileChunks file(path);
  if (!file.Opened()) {
    result->state = file.OpenFailure().error == ENOENT ? State::Absent : State::Damaged;
    result->why = file.OpenFailure().why;
    return;
  }
  hostdoc::ChunkSource source(file);
  NoGeometry noGeometry;
  docfile::StreamParser parser(noGeometry);
  const bool parsed = parser.Parse(source);
  if (parser.OutOfMemory()) throw std::bad_alloc();
  result->state = State::Damaged;
  if (source.Failed())
    result->why = "it cannot be read whole";
  else if (!parsed)
    result->why = parser.Error();
  else if (ReadPlugins(parser.Root(), &result->plugins, &result->why))
    result->state = State::Read;
}

}  // namespace

std::string LockPath(const std::string& prefsPath) { return prefsPath + kLockSuffix; }

Lock::Lock(const std::string& prefsPath) : path_(LockPath(prefsPath)) {
  const std::string& path = path_;
  // Polled rather than waited for, so that a run stopped while it holds the lock (a
  // process suspended, not ended) does not hold every other run for good.
  const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kPrivateFile));
    struct stat held {};
    if (fd.Get() < 0) {
      unwritable_ = errno == EROFS || errno == EACCES || errno == EPERM;
      why_ = "the lock file " + path +
             (errno == ELOOP ? " is a link" : " cannot be opened (" + vxfloor::SystemWords(errno) + ")");
      return;
    }
    if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) {
      why_ = "the lock file " + path + " is not a regular file";
      return;
    }
    // A lock file removed (or replaced) while this run waits on it locks nothing, however
    // long its holder keeps it: the next run makes a new one at the name and goes on at
    // once. So each failed try looks whether the file is still the one at the name, and
    // the name is opened again where it is not; the time limit is for a lock held at the
    // name alone.
    bool atName = true;
    bool waitSaid = false;
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        why_ = "the lock file " + path + " cannot be locked (" + vxfloor::SystemWords(errno) + ")";
        return;
      }
      if (!(atName = IsFileAt(fd.Get(), path))) break;
      if (!std::exchange(waitSaid, true)) HostReached(HostStep::LockWaits, path.c_str());
      if (std::chrono::steady_clock::now() >= giveUp) {
        why_ = "another run holds the lock file " + path;
        return;
      }
      std::this_thread::sleep_for(kLockPoll);
    }
    if (!atName) continue;
    // Locked: the name may have gone to another file between the last look and the lock.
    if (IsFileAt(fd.Get(), path)) {
      fd_ = fd.Release();
      return;
    }
    if (std::chrono::steady_clock::now() >= giveUp) {
      why_ = "another run holds the lock file " + path;
      return;
    }
  }
}

Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);
}

bool Lock::StillAtName() const { return fd_ >= 0 && IsFileAt(fd_, path_); }

FileRead ReadFile(const std::string& path) noexcept {
  FileRead result;
  try {
    Read(path, &result);
    return result;
  } catch (const std::exception& e) {
    // Whatever the file holds, it was not read whole: nothing may be concluded from it.
    result.plugins.clear();
    result.state = FileRead::State::OutOfMemory;
    result.why.clear();
    try {
      result.why = dynamic_cast<const std::bad_alloc*>(&e) ? kOutOfMemory : e.what();
    } catch (const std::exception&) {}
  }
  return result;
}

std::string MoveAside(const std::string& path, std::string* why) {
  for (int n = 1; n <= kMostAsideNames; ++n) {
    const std::string aside = path + kAsideSuffix + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    // A file system that cannot rename without replacing: the name is looked at first,
    // which the lock makes safe against other hosts.
    if (errno == EINVAL || errno == ENOSYS) {
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0) continue;
      if (errno == ENOENT && std::rename(path.c_str(), aside.c_str()) == 0) return aside;
    }
    *why = vxfloor::SystemWords(errno);
    return "";
  }
  *why = "every name up to " + path + kAsideSuffix + "-" + std::to_string(kMostAsideNames) + " is taken";
  return "";
}

Written WriteFile(const std::string& path, const PluginList& plugins, const Lock& lock, std::string* why) {
  std::string text;
  docfile::StringSink sink(&text);
  docfile::Printer p(sink);
  p.BeginObject();
  p.Key(docfile::key::format);
  p.String(kFormatName);
  p.Key(docfile::key::version);
  p.Int(kFormatVersion);
  p.Key(kPlugins);
  p.BeginArray(docfile::Printer::Layout::Block);
  for (const auto& [id, prefs] : plugins) {
    p.BeginObject();
    p.Key(docfile::key::id);
    p.Int(id);
    p.Key(docfile::key::data);
    docfile::PrintContainer(p, hostdoc::ToFile(*prefs, hostdoc::NodeNumbers()));
    p.EndObject();
  }
  p.EndArray();
  p.EndObject();
  if (!p.Finish()) return Written::No;
  return WriteWhole(path, text, lock, why);
}

Written WriteWhole(const std::string& path, const std::string& text, const Lock& lock, std::string* why) {
  // Under the lock no other run is writing: a temporary of ours beside the file is one a
  // killed run left.
  vxfloor::RemoveTemporariesOfEndedRuns(path);
  vxfloor::WholeFileSteps steps;
  steps.mode = kPrivateFile;
  steps.beforeRename = [&] {
    HostReached(HostStep::PreferencesWritten, path.c_str());
    return lock.StillAtName();
  };
  const vxfloor::WholeFile file = vxfloor::WriteWholeFile(
      path, vxfloor::kPreferencesWriter, [&text](const vxfloor::WriteBytes& put) { return put(text); }, steps);
  if (file.Placed()) return Written::Yes;
  if (file.stopped == vxfloor::WholeFile::Stopped::kBeforeRename) return Written::LockLost;
  if (file.refusal) *why = file.refusal.why;
  if (file.systemError != 0) *why = vxfloor::SystemWords(file.systemError);
  return Written::No;
}

}  // namespace hostprefs
