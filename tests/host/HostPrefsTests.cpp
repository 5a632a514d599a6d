// The preferences merge: what a run set goes into what the file holds when it saves,
// so that what another run saved meanwhile stays. Runs are played in one process: a run
// reads the file, the file is then written as another run would have saved it, and the
// first run saves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "host/HostData.h"
#include "host/HostFolders.h"
#include "host/HostTest.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kPlugin = 1027288;

// An entry of a plug-in's container: a number, or a record (a sub-container) holding it.
struct Entry {
  int32_t id;
  bool record;
  int32_t value;
  bool operator==(const Entry&) const = default;
};
using Entries = std::vector<Entry>;

Entry N(int32_t id, int32_t value) { return Entry{id, false, value}; }
Entry R(int32_t id, int32_t value) { return Entry{id, true, value}; }

std::string FileText(const Entries& entries) {
  std::string text = R"({"format": "vexal-host-preferences", "version": 1, "plugins": [{"id": )" +
                     std::to_string(kPlugin) + R"(, "data": {"id": 0, "entries": [)";
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string number = R"({"id": 1, "type": "int", "value": )" + std::to_string(entries[i].value) + "}";
    text += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(entries[i].id) +
            (entries[i].record ? R"(, "type": "container", "value": {"id": 0, "entries": [)" + number + "]}}"
                               : R"(, "type": "int", "value": )" + std::to_string(entries[i].value) + "}");
  }
  return text + "]}}]}\n";
}

HostContainer ContainerOf(const Entries& entries) {
  HostContainer c;
  for (const Entry& e : entries) {
    if (!e.record) {
      HostContainerSetInt(&c, e.id, e.value);
      continue;
    }
    HostContainer record;
    HostContainerSetInt(&record, 1, e.value);
    HostContainerSetContainer(&c, e.id, &record);
  }
  return c;
}

Entries EntriesOf(const HostContainer& c) {
  Entries entries;
  for (int32_t i = 0; i < c.Count(); ++i) {
    const HostContainer* record = c.ValueAt(i).GetContainer();
    entries.push_back(record ? R(c.IdAt(i), HostContainerGetInt(record, 1, -1)) : N(c.IdAt(i), c.ValueAt(i).GetInt()));
  }
  return entries;
}

std::string Listed(const Entries& entries) {
  std::string text;
  for (const Entry& e : entries)
    text += std::to_string(e.id) + (e.record ? ":{" : ":") + std::to_string(e.value) + (e.record ? "} " : " ");
  return text;
}

class HostPrefsMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeScratchFolder("vexal-prefs");
    ASSERT_FALSE(folder_.empty());
    HostTestReset();
    HostTestSetFolder(HOST_FOLDER_PREFS, HostPath::Native(folder_.c_str()));
  }
  void TearDown() override {
    HostTestSetFolder(HOST_FOLDER_PREFS, HostPath{});
    HostTestReset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void Write(const Entries& entries) const {
    std::ofstream(folder_ + "/preferences.json", std::ios::binary) << FileText(entries);
  }

  std::string folder_;
};

// Two runs at once: this one reads the file (or finds none: the file's first run), sets
// its container, the other saves meanwhile, then this one saves. A record (a
// sub-container the file did not hold, added past every id before it) that the other
// run added differently under the same id moves on to the next free id; a sub-container
// added under a lower id keeps its place and takes this run's value; this run's records
// keep their order. The rows "records alone" and "a record before the numbers" lost the
// other run's record before: on a first run, only records past the highest number moved.
TEST_F(HostPrefsMerge, RecordsBothRunsAddedAreKept) {
  struct Case {
    const char* what;
    bool fileRead;
    Entries read;    // the file this run read
    Entries run;     // this run's container when it saves
    Entries other;   // the file the other run saved meanwhile
    Entries merged;  // the file after this run saved
  };
  const Case cases[] = {
      {"first runs: a record past the numbers",
       false,
       {},
       {N(5, 1), R(10, 100)},
       {N(5, 2), R(10, 200)},
       {N(5, 1), R(10, 200), R(11, 100)}},
      {"first runs: a place of its own below the numbers",
       false,
       {},
       {N(5, 1), R(2, 100)},
       {N(5, 1), R(2, 200)},
       {N(5, 1), R(2, 100)}},
      {"first runs: the same record", false, {}, {N(5, 1), R(10, 100)}, {N(5, 1), R(10, 100)}, {N(5, 1), R(10, 100)}},
      {"first runs: records alone", false, {}, {R(1, 100), R(2, 101)}, {R(1, 200)}, {R(1, 200), R(2, 100), R(3, 101)}},
      {"first runs: a record before the numbers",
       false,
       {},
       {R(1, 100), N(5, 1)},
       {R(1, 200), N(5, 1)},
       {R(1, 200), N(5, 1), R(6, 100)}},
      {"a record added past what was read",
       true,
       {N(5, 1), R(10, 100)},
       {N(5, 1), R(10, 100), R(11, 111)},
       {N(5, 1), R(10, 100), R(11, 222)},
       {N(5, 1), R(10, 100), R(11, 222), R(12, 111)}},
      {"a record the file held, changed by both",
       true,
       {N(5, 1), R(10, 100)},
       {N(5, 1), R(10, 111)},
       {N(5, 1), R(10, 222)},
       {N(5, 1), R(10, 111)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_ + "/preferences.json");
    HostTestReset();
    if (c.fileRead) Write(c.read);
    std::vector<std::string> notes;
    HostLoadPreferences(&notes);
    const HostContainer run = ContainerOf(c.run);
    HostSetPluginPrefs(kPlugin, &run);
    Write(c.other);
    ASSERT_TRUE(HostSavePreferences(&notes));
    EXPECT_TRUE(notes.empty()) << notes.front();

    HostTestReset();
    HostLoadPreferences(&notes);
    const HostContainer* merged = HostGetPluginPrefs(kPlugin);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(Listed(EntriesOf(*merged)), Listed(c.merged));
  }
}

// A run killed while it saved leaves its temporary beside the file; the next save removes
// it. Only a regular file of that name whose process has ended goes: a running process's
// temporary, a name that only looks alike, another file's temporary, a folder and a link
// (and what it leads to) stay.
TEST_F(HostPrefsMerge, ASaveRemovesWhatAKilledRunLeft) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = std::to_string(child), running = std::to_string(::getppid());
  const std::string outside = MakeScratchFolder("vexal-prefs-outside");
  ASSERT_FALSE(outside.empty());
  std::ofstream(outside + "/kept") << "the user's";
  struct Case {
    std::string name;
    enum { File, Folder, Link } kind;
    bool removed;
  };
  const Case cases[] = {
      {"preferences.json.tmp" + ended + "-0", Case::File, true},
      {"preferences.json.tmp" + ended + "-3", Case::File, true},
      {"preferences.json.tmp" + running + "-0", Case::File, false},
      {"preferences.json.tmp" + ended + "-0x", Case::File, false},
      {"preferences.json.tmp" + ended, Case::File, false},
      {"preferences.json.tmp-" + ended + "-0", Case::File, false},
      {"presets.json.tmp" + ended + "-0", Case::File, false},
      {"preferences.json.tmp" + ended + "-1", Case::Folder, false},
      {"preferences.json.tmp" + ended + "-2", Case::Link, false},
  };
  for (const Case& c : cases) {
    const std::string at = folder_ + "/" + c.name;
    if (c.kind == Case::File) std::ofstream(at) << "left";
    if (c.kind == Case::Folder) fs::create_directory(at);
    if (c.kind == Case::Link) fs::create_symlink(outside + "/kept", at);
  }
  std::vector<std::string> notes;
  HostLoadPreferences(&notes);
  const HostContainer run = ContainerOf({N(5, 1)});
  HostSetPluginPrefs(kPlugin, &run);
  ASSERT_TRUE(HostSavePreferences(&notes));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(folder_ + "/" + c.name)), !c.removed);
  }
  std::ifstream kept(outside + "/kept");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's");
  std::error_code ignored;
  fs::remove_all(outside, ignored);
}

}  // namespace
