// The containers the host keeps for plug-ins, by plug-in id, and the file in the
// preferences folder that keeps them from one run to the next. A run remembers what it
// read; at its end it writes back only the entries it set or removed (in each plug-in's
// container, where a plug-in keeps its presets and last options apart), merged into
// what the file holds then, so that what another run saved meanwhile is kept.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "HostDocFileInternal.h"
#include "HostInternal.h"
#include "HostPrefsInternal.h"
#include "docfile/DocFile.h"
#include "docfile/DocFileContainer.h"
#include "host/HostData.h"
#include "host/HostFolders.h"

namespace {

using PrefsMap = std::map<int32_t, std::unique_ptr<HostContainer>>;

struct PrefsState {
  PrefsMap held;          // what the plug-ins see and change
  PrefsMap read;          // what the file held when this run read it
  bool keepFile = false;  // the file could not be read: this run never writes it
};

PrefsState& Prefs() {
  static PrefsState prefs;
  return prefs;
}

constexpr const char* kFileName = "preferences.json";
using hostprefs::kOutOfMemory;

bool g_saidFolderOpen = false;

// The preferences file, or empty when there is no preferences folder. A folder that
// others may enter is the user's choice and used as it is; the user hears of it once.
std::string PrefsFile(std::vector<std::string>* notes) {
  const HostPath folder = HostGetFolder(HOST_FOLDER_PREFS);
  if (folder.text.empty()) return "";
  const std::string native = HostNativePath(folder);
  struct stat st {};
  if (!g_saidFolderOpen && HostCheckPrivateFolder(folder) == HOST_FOLDER_OPEN && ::stat(native.c_str(), &st) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    notes->push_back("the preferences folder " + native + " is open to others (mode " + mode +
                     "); it is used as it is");
    g_saidFolderOpen = true;
  }
  return HostPreferencesFileIn(native);
}

PrefsMap CopyOf(const PrefsMap& from) {
  PrefsMap copy;
  for (const auto& [id, prefs] : from) copy[id] = std::make_unique<HostContainer>(*prefs);
  return copy;
}

// A value as the file spells it: what the file cannot keep (a link to a node of this
// run, a pointer) reads as what it is written as, so that it is no change.
std::string FileText(const docfile::Value& v) {
  std::string text;
  docfile::StringSink sink(&text);
  docfile::Printer printer(sink);
  docfile::PrintValue(printer, v);
  return text;
}

std::string FileText(const HostValue& v) {
  HostContainer one;
  one.Set(0, v);
  return FileText(hostdoc::ToFile(one, hostdoc::NodeNumbers()).entries[0].value);
}

int32_t HighestId(const HostContainer& c) {
  int32_t highest = std::numeric_limits<int32_t>::min();
  for (int32_t i = 0; i < c.Count(); ++i) highest = std::max(highest, c.IdAt(i));
  return highest;
}

// What this run did to one plug-in's container, against what it read.
struct Change {
  int32_t pluginId = 0;
  const HostContainer* now = nullptr;  // null: the container is removed
  bool newId = false;                  // the container's own id changed
  std::vector<int32_t> set;            // indexes into *now of entries set, in its order
  std::vector<int32_t> removed;        // ids of entries removed
  // Indexes into *now of the sub-containers this run added as new records, ascending:
  // where another run added a different one under the same id meanwhile, this run's
  // takes the next free id, so that both are kept.
  std::vector<int32_t> records;
};

// A sub-container the file did not hold is new. It is a new record where it was added
// past every id before it, as a record is added under the next free id (a preset);
// one added under a lower id has a place of its own (the last options), which the
// later run's value takes.
std::vector<int32_t> NewRecords(const HostContainer* was, const HostContainer& now) {
  std::vector<int32_t> records;
  std::optional<int32_t> highestBefore;
  for (int32_t i = 0; i < now.Count(); ++i) {
    const int32_t id = now.IdAt(i);
    if (now.ValueAt(i).Type() == HostValueType::Container && (!was || !was->Has(id)) &&
        (!highestBefore || id > *highestBefore))
      records.push_back(i);
    highestBefore = std::max(highestBefore.value_or(id), id);
  }
  return records;
}

Change ContainerChange(int32_t pluginId, const HostContainer* was, const HostContainer& now) {
  Change change{pluginId, &now, !was || was->Id() != now.Id(), {}, {}, NewRecords(was, now)};
  const HostContainer empty;
  const docfile::Container before = hostdoc::ToFile(was ? *was : empty, hostdoc::NodeNumbers());
  const docfile::Container after = hostdoc::ToFile(now, hostdoc::NodeNumbers());
  std::unordered_map<int32_t, size_t> beforeAt;
  for (size_t i = 0; i < before.entries.size(); ++i) beforeAt[before.entries[i].id] = i;
  for (size_t i = 0; i < after.entries.size(); ++i) {
    const auto it = beforeAt.find(after.entries[i].id);
    if (it == beforeAt.end() || FileText(before.entries[it->second].value) != FileText(after.entries[i].value))
      change.set.push_back(static_cast<int32_t>(i));
    if (it != beforeAt.end()) beforeAt.erase(it);
  }
  for (const docfile::Entry& e : before.entries)
    if (beforeAt.count(e.id)) change.removed.push_back(e.id);
  return change;
}

std::vector<Change> Changes(const PrefsState& s) {
  std::vector<Change> changes;
  for (const auto& [id, was] : s.read)
    if (!s.held.count(id)) changes.push_back(Change{id, nullptr, false, {}, {}, {}});
  for (const auto& [id, now] : s.held) {
    const auto it = s.read.find(id);
    Change change = ContainerChange(id, it == s.read.end() ? nullptr : it->second.get(), *now);
    if (change.newId || !change.set.empty() || !change.removed.empty()) changes.push_back(std::move(change));
  }
  return changes;
}

// Where an entry this run set goes in the file's container: under its own id, unless
// it is a new record whose id another run took for a different record meanwhile.
int32_t PlaceOf(const Change& change, const HostContainer& target, int32_t index) {
  const int32_t id = change.now->IdAt(index);
  if (!std::binary_search(change.records.begin(), change.records.end(), index)) return id;
  const HostValue* there = target.Find(id);
  if (!there || FileText(*there) == FileText(change.now->ValueAt(index))) return id;
  const int32_t highest = HighestId(target);
  return highest < std::numeric_limits<int32_t>::max() ? highest + 1 : id;
}

// Applies the changes to the containers the file holds now.
void Merge(const std::vector<Change>& changes, hostprefs::PluginList* file) {
  for (const Change& change : changes) {
    auto it = file->begin();
    while (it != file->end() && it->first != change.pluginId) ++it;
    if (!change.now) {
      if (it != file->end()) file->erase(it);
      continue;
    }
    if (it == file->end()) it = file->insert(it, {change.pluginId, std::make_unique<HostContainer>()});
    HostContainer& target = *it->second;
    if (change.newId) target.SetId(change.now->Id());
    for (int32_t index : change.set) {
      target.Set(PlaceOf(change, target, index), change.now->ValueAt(index));
    }
    for (int32_t id : change.removed) target.Remove(id);
  }
}

std::string Kept(const std::string& path, const std::string& why) {
  return "Warning: the preferences file " + path + " cannot be read (" + why +
         "); it is kept as it is, the defaults are used and nothing is saved";
}

std::string Moved(const std::string& path, const std::string& why, const std::string& aside, const char* then) {
  return "Warning: the preferences file " + path + " cannot be used (" + why + "); it is moved to " + aside + then;
}

// Reads the file under its lock, merges the changes into it and writes it, or says why
// not; `outOfMemory` is said when memory runs out as the file is read.
hostprefs::Written SaveUnderLock(const std::string& path, const std::vector<Change>& changes, const std::string& cannot,
                                 std::string* outOfMemory, std::vector<std::string>* notes) {
  const hostprefs::Lock lock(path);
  if (!lock.Held()) {
    notes->push_back(cannot + ": " + lock.Why());
    return hostprefs::Written::No;
  }
  hostprefs::FileRead file = hostprefs::ReadFile(path);
  using State = hostprefs::FileRead::State;
  if (file.state == State::OutOfMemory) {
    notes->push_back(file.why == kOutOfMemory ? std::move(*outOfMemory)
                                              : cannot + ": its file cannot be read (" + file.why + ")");
    return hostprefs::Written::No;
  }
  if (file.state == State::Damaged) {
    std::string why;
    const std::string aside = hostprefs::MoveAside(path, &why);
    if (aside.empty()) {
      notes->push_back(cannot + ": the file there cannot be used (" + file.why + ") nor moved aside (" + why + ")");
      return hostprefs::Written::No;
    }
    notes->push_back(Moved(path, file.why, aside, "; a new file keeps what this run changed"));
  }
  Merge(changes, &file.plugins);
  std::string why;
  const hostprefs::Written written = hostprefs::WriteFile(path, file.plugins, lock, &why);
  if (written == hostprefs::Written::No) notes->push_back(why.empty() ? cannot : cannot + ": " + why);
  return written;
}

}  // namespace

void HostPrefsReset() { Prefs() = PrefsState(); }

std::string HostPreferencesFileIn(const std::string& folder) { return folder + "/" + kFileName; }

std::vector<HostPath> HostPreferencesFiles() {
  const HostPath folder = HostPreferencesFolderUnmade();
  if (folder.text.empty()) return {};
  const std::string native = HostNativePath(folder);
  const std::string file = HostPreferencesFileIn(native);
  return {HostPath::Native(file), HostPath::Native(hostprefs::LockPath(file)),
          HostPath::Native(HostTextureFoldersFileIn(native))};
}

HostContainer* HostGetPluginPrefs(int32_t pluginId) {
  auto it = Prefs().held.find(pluginId);
  return it == Prefs().held.end() ? nullptr : it->second.get();
}

void HostSetPluginPrefs(int32_t pluginId, const HostContainer* prefs) {
  if (!prefs) {
    Prefs().held.erase(pluginId);
    return;
  }
  // Copy before replacing: prefs may be the container stored now.
  auto copy = std::make_unique<HostContainer>(*prefs);
  Prefs().held[pluginId] = std::move(copy);
}

void HostLoadPreferences(std::vector<std::string>* notes) {
  PrefsState& s = Prefs();
  s.keepFile = false;
  const std::string path = PrefsFile(notes);
  if (path.empty()) return;
  const hostprefs::Lock lock(path);
  if (!lock.Held()) {
    s.keepFile = true;
    // A folder that takes no writing (a read-only file system) cannot change under this
    // run: what it holds is read as it is, only saving is given up.
    if (!lock.Unwritable()) {
      notes->push_back("Warning: the preferences file " + path + " cannot be read: " + lock.Why() +
                       "; the defaults are used and nothing is saved");
      return;
    }
    notes->push_back("Warning: the preferences cannot be saved to " + path + ": " + lock.Why() +
                     "; they are read, and nothing is saved");
  }
  // Made before the file is read: once memory has run out there may be none left to
  // say so with.
  std::string outOfMemory = Kept(path, kOutOfMemory);
  notes->reserve(notes->size() + 1);
  hostprefs::FileRead file = hostprefs::ReadFile(path);
  using State = hostprefs::FileRead::State;
  if (file.state == State::Read) {
    try {
      PrefsMap held;
      for (auto& [id, prefs] : file.plugins) held[id] = std::move(prefs);
      s.read = CopyOf(held);
      s.held = std::move(held);
      return;
    } catch (const std::bad_alloc&) {
      s.held.clear();
      s.read.clear();
      file.state = State::OutOfMemory;
      file.why = kOutOfMemory;
    }
  }
  if (file.state == State::OutOfMemory) {
    // Running out of memory says nothing about the file: it is kept as it is, and this
    // run, which does not know what it holds, never writes it.
    s.keepFile = true;
    notes->push_back(file.why == kOutOfMemory ? std::move(outOfMemory) : Kept(path, file.why));
  } else if (file.state == State::Damaged && lock.Held()) {
    // Kept for the user to look at; the next save writes a sound file in its place.
    std::string why;
    const std::string aside = hostprefs::MoveAside(path, &why);
    notes->push_back(aside.empty() ? "Warning: the preferences file " + path + " cannot be used (" + file.why +
                                         "); it cannot be moved aside (" + why + ") and the defaults are used"
                                   : Moved(path, file.why, aside, " and the defaults are used"));
  } else if (file.state == State::Damaged) {
    notes->push_back("Warning: the preferences file " + path + " cannot be used (" + file.why +
                     "); the defaults are used");
  }
}

bool HostSavePreferences(std::vector<std::string>* notes) {
  PrefsState& s = Prefs();
  if (s.keepFile) return false;
  const std::string path = PrefsFile(notes);
  if (path.empty()) {
    notes->push_back("the preferences cannot be saved: " + HostWhyNoPreferencesFolder());
    return false;
  }
  const std::string cannot = "Warning: the preferences cannot be saved to " + path;
  std::string outOfMemory = cannot + ": " + kOutOfMemory;
  notes->reserve(notes->size() + 1);
  bool written = false;
  try {
    const std::vector<Change> changes = Changes(s);
    if (changes.empty()) return true;  // the file is left as it is, not even rewritten
    // A lock lost before the rename costs nothing but the write: the file is read anew
    // under the lock at the name, with what the run that took it saved.
    const hostprefs::Written result = hostprefs::SaveWhileLockHolds(
        cannot, notes, [&] { return SaveUnderLock(path, changes, cannot, &outOfMemory, notes); });
    if (result != hostprefs::Written::Yes) return false;
    written = true;
    s.read = CopyOf(s.held);
  } catch (const std::bad_alloc&) {
    if (!written) notes->push_back(std::move(outOfMemory));
  }
  return written;
}
