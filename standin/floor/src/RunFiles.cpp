// The files of the run: those said by name, those known by their identity since the run
// opened, loaded or wrote them, and those the system's loader holds for the process.
#include "floor/RunFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FloorInternal.h"
#include "floor/Lines.h"
#include "floor/LoadedFiles.h"
#include "vocabulary/HostFileIdentity.h"

namespace vxfloor {

namespace {

struct KnownFile {
  HostPath path;
  std::string what;
  RunUse use;
};
// Opened on the run's worker threads too, so held under a lock.
struct RunFileRegistry {
  std::mutex lock;
  std::vector<KnownFile> named;
  std::map<HostFileIdentity, KnownFile> known;
  std::set<HostFileIdentity> updated;  // the --doc: no file of the run
  std::vector<std::string> updatedNames;  // its name: what is opened by it is the document loaded
};
RunFileRegistry& Registry() {
  static RunFileRegistry files;
  return files;
}

const char* Verb(RunUse use) {
  switch (use) {
    case RunUse::Reads: return "reads";
    case RunUse::Keeps: return "keeps";
    case RunUse::Loads: return "loads";
    case RunUse::MayLoad: return "may load";
    case RunUse::Writes: return "writes";
    case RunUse::Makes: return "makes";
  }
  return "reads";
}

WriteRefusal RunFileRefusal(const KnownFile& file) {
  return Refused(WriteRefusal::Kind::RunFile,
                 "it is " + file.what + " " + CutEcho(file.path.text) + " that the run " + Verb(file.use));
}

}  // namespace

WriteRefusal RunFileRefusalAt(const std::string& native, const struct stat* there) {
  System& system = Sys();
  RunFileRegistry& files = Registry();
  struct stat st {};
  {
    const std::lock_guard<std::mutex> held(files.lock);
    // A file of the run that is not there yet is still its name in its folder.
    for (const KnownFile& file : files.named)
      if (SameFile(file.path, HostPath::Native(native))) return RunFileRefusal(file);
    if (there)
      st = *there;
    else if (system.Stat(native.c_str(), &st) != 0)
      return {};
    if (files.updated.count(HostFileIdentity::Of(st)) != 0) return {};
    const auto found = files.known.find(HostFileIdentity::Of(st));
    if (found != files.known.end()) {
      // A file of the run that has gone from its name since leaves its number to any file.
      struct stat known {};
      const std::string& name = found->second.path.text;
      if (system.Stat(name.c_str(), &known) == 0 && HostFileIdentity::Of(known) == HostFileIdentity::Of(st))
        return RunFileRefusal(found->second);
    }
  }
  LoadedFile loaded;
  if (!LoadedFileAt(HostFileIdentity::Of(st), &loaded)) return {};
  if (loaded.program)
    return Refused(WriteRefusal::Kind::RunFile, "it is the program " + CutEcho(loaded.path) + " that the run executes");
  return RunFileRefusal(KnownFile{HostPath::Native(loaded.path), "the library", RunUse::Loads});
}

void RunFile(const HostPath& path, std::string what, RunUse use) {
  if (path.text.empty()) return;
  RunFileRegistry& files = Registry();
  const std::lock_guard<std::mutex> held(files.lock);
  files.named.push_back(KnownFile{path, std::move(what), use});
}

void RunFileAt(const std::string& native, std::string what, RunUse use, const struct stat* identity) {
  System& system = Sys();
  struct stat st {};
  if (identity)
    st = *identity;
  else if (native.empty() || system.Stat(native.c_str(), &st) != 0)
    return;
  RunFileRegistry& files = Registry();
  const std::lock_guard<std::mutex> held(files.lock);
  if (files.updated.count(HostFileIdentity::Of(st)) != 0) return;
  // Another program may have put a new document at the --doc's name since it was said:
  // the one opened by that name is the one loaded, and saving over it updates it.
  for (const std::string& name : files.updatedNames)
    if (name == native) {
      files.updated.insert(HostFileIdentity::Of(st));
      return;
    }
  const auto [known, made] = files.known.try_emplace(HostFileIdentity::Of(st), KnownFile{HostPath::Native(native), what, use});
  // One known by a name it no longer has (renamed since) is known by this one now, and
  // one the run writes is said as written, whatever the run did with it before.
  struct stat was {};
  const std::string& name = known->second.path.text;
  if (!made && (use == RunUse::Writes || system.Stat(name.c_str(), &was) != 0 ||
                HostFileIdentity::Of(was) != HostFileIdentity::Of(st)))
    known->second = KnownFile{HostPath::Native(native), std::move(what), use};
}

void RunFileUpdated(const HostPath& path) {
  if (path.text.empty()) return;
  const std::string native = HostNativePath(path);
  struct stat st {};
  const bool there = Sys().Stat(native.c_str(), &st) == 0;
  RunFileRegistry& files = Registry();
  const std::lock_guard<std::mutex> held(files.lock);
  files.updatedNames.push_back(native);
  if (!there) return;
  files.known.erase(HostFileIdentity::Of(st));
  files.updated.insert(HostFileIdentity::Of(st));
}

void ForgetRunFiles() {
  RunFileRegistry& files = Registry();
  const std::lock_guard<std::mutex> held(files.lock);
  files.named.clear();
  files.known.clear();
  files.updated.clear();
  files.updatedNames.clear();
}

int OpenRegular(const std::string& native, struct stat* st, OpenFailure* failure, bool followLinks) {
  const int fd = OpenRegularToLook(native, st, failure, followLinks);
  if (fd < 0) return fd;
  try {
    RunFileAt(native, "the file", RunUse::Reads, st);
  } catch (const std::bad_alloc&) {
    // A file the run cannot keep as its own is not read.
    Sys().Close(fd);
    if (failure) *failure = OpenFailure{ENOMEM, SystemWords(ENOMEM)};
    return -1;
  }
  return fd;
}

}  // namespace vxfloor
