// The files of the run: those said by name, those known by their identity since the run
// opened, loaded or wrote them, and those the system's loader holds for the process.
#include "programs/HostRunFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HostFloor.h"
#include "programs/HostLines.h"
#include "programs/HostLoadedFiles.h"

namespace {

struct RunFile {
  HostPath path;
  std::string what;
  HostRunUse use;
};
// Opened on the run's worker threads too, so held under a lock.
struct RunFileRegistry {
  std::mutex lock;
  std::vector<RunFile> named;
  std::map<std::pair<dev_t, ino_t>, RunFile> known;
  std::set<std::pair<dev_t, ino_t>> updated;  // the --doc: no file of the run
};
RunFileRegistry& RunFiles() {
  static RunFileRegistry files;
  return files;
}

const char* Verb(HostRunUse use) {
  switch (use) {
    case HostRunUse::Reads: return "reads";
    case HostRunUse::Keeps: return "keeps";
    case HostRunUse::Loads: return "loads";
    case HostRunUse::Writes: return "writes";
    case HostRunUse::Makes: return "makes";
  }
  return "reads";
}

HostWriteRefusal RunFileRefusal(const RunFile& file) {
  return programs::Refused(HostWriteRefusal::Kind::RunFile,
                           "it is " + file.what + " " + HostCutEcho(file.path.text) + " that the run " + Verb(file.use));
}

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

namespace programs {

HostWriteRefusal RunFileAt(const std::string& native, const struct stat* there) {
  HostSystem& system = HostSys();
  RunFileRegistry& files = RunFiles();
  struct stat st {};
  {
    const std::lock_guard<std::mutex> held(files.lock);
    // A file of the run that is not there yet is still its name in its folder.
    for (const RunFile& file : files.named)
      if (HostSameFile(file.path, HostPath::Native(native))) return RunFileRefusal(file);
    if (there)
      st = *there;
    else if (system.Stat(native.c_str(), &st) != 0)
      return {};
    if (files.updated.count({st.st_dev, st.st_ino}) != 0) return {};
    const auto found = files.known.find({st.st_dev, st.st_ino});
    if (found != files.known.end()) {
      // A file of the run that has gone from its name since leaves its number to any file.
      struct stat known {};
      const std::string& name = found->second.path.text;
      if (system.Stat(name.c_str(), &known) == 0 && SameIdentity(known, st)) return RunFileRefusal(found->second);
    }
  }
  HostLoadedFile loaded;
  if (!HostLoadedFileAt(st, &loaded)) return {};
  if (loaded.program)
    return programs::Refused(HostWriteRefusal::Kind::RunFile,
                             "it is the program " + HostCutEcho(loaded.path) + " that the run executes");
  return RunFileRefusal(RunFile{HostPath::Native(loaded.path), "the library", HostRunUse::Loads});
}

}  // namespace programs

void HostRunFile(const HostPath& path, std::string what, HostRunUse use) {
  if (path.text.empty()) return;
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  files.named.push_back(RunFile{path, std::move(what), use});
}

void HostRunFileAt(const std::string& native, std::string what, HostRunUse use, const struct stat* identity) {
  HostSystem& system = HostSys();
  struct stat st {};
  if (identity)
    st = *identity;
  else if (native.empty() || system.Stat(native.c_str(), &st) != 0)
    return;
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  if (files.updated.count({st.st_dev, st.st_ino}) != 0) return;
  const auto [known, made] =
      files.known.try_emplace({st.st_dev, st.st_ino}, RunFile{HostPath::Native(native), what, use});
  // One known by a name it no longer has (renamed since) is known by this one now, and
  // one the run writes is said as written, whatever the run did with it before.
  struct stat was {};
  const std::string& name = known->second.path.text;
  if (!made && (use == HostRunUse::Writes || system.Stat(name.c_str(), &was) != 0 || !SameIdentity(was, st)))
    known->second = RunFile{HostPath::Native(native), std::move(what), use};
}

void HostRunFileUpdated(const HostPath& path) {
  struct stat st {};
  if (path.text.empty() || HostSys().Stat(HostNativePath(path).c_str(), &st) != 0) return;
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  files.known.erase({st.st_dev, st.st_ino});
  files.updated.insert({st.st_dev, st.st_ino});
}

void HostForgetRunFiles() {
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  files.named.clear();
  files.known.clear();
  files.updated.clear();
}

int HostOpenRegular(const std::string& native, struct stat* st, HostOpenFailure* failure, bool followLinks) {
  const int fd = HostOpenRegularToLook(native, st, failure, followLinks);
  if (fd < 0) return fd;
  try {
    HostRunFileAt(native, "the file", HostRunUse::Reads, st);
  } catch (const std::bad_alloc&) {
    // A file the run cannot keep as its own is not read.
    HostSys().Close(fd);
    if (failure) *failure = HostOpenFailure{ENOMEM, HostSystemWords(ENOMEM)};
    return -1;
  }
  return fd;
}
