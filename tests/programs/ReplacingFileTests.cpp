// The floor's replacing file and its stop list: what a save writes beside its target,
// what it replaces there, and what a stop removes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "floor/Placing.h"
#include "floor/ReplacingFile.h"
#include "floor/StopList.h"

namespace {

// A whole file written at `path` as the programs write theirs, the save's target check at
// its placing; `mode` for a file new at the path.
bool WriteReplacing(const std::string& path, std::string_view bytes, int mode = 0666) {
  vxfloor::WholeFileSteps steps;
  steps.mode = mode;
  return vxfloor::WriteWholeFile(
             path, vxfloor::kSaveWriter, [bytes](const vxfloor::WriteBytes& put) { return put(bytes); }, steps)
      .Placed();
}

}  // namespace

// Links planted at the names a save writes, its temporary name and the file's own, are
// replaced, never written through.
TEST(ReplacingFile, LinksAtTheNamesASaveWritesAreNeverWrittenThrough) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("floor-links-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path victim = folder / "victim.txt";
  const fs::path absent = folder / "absent.txt";
  { std::ofstream(victim) << "precious"; }
  const fs::path target = folder / "doc.json";
  // The temporary names a save of this process tries first.
  for (int attempt = 0; attempt < 3; ++attempt)
    fs::create_symlink(victim, folder / ("doc.json.tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt)));
  fs::create_symlink(absent, target);
  ASSERT_TRUE(WriteReplacing(target.string(), "{}"));
  const auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(victim), "precious");
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read(target), "{}");
  // Nothing is left behind but the victim, the document and the planted links.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    EXPECT_TRUE(entry.path() == victim || entry.path() == target || fs::is_symlink(entry.symlink_status()))
        << entry.path();
  fs::remove_all(folder);
}

// Only nothing, a regular file or a link is replaced: a folder or a FIFO at the path
// keeps its place and the save fails, leaving no temporary. The new file takes the
// mode asked for.
TEST(ReplacingFile, OnlyARegularFileOrALinkIsReplaced) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("floor-kinds-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path fifo = folder / "fifo.json";
  const fs::path dir = folder / "folder.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir);
  EXPECT_FALSE(WriteReplacing(fifo.string(), "{}"));
  EXPECT_FALSE(WriteReplacing(dir.string(), "{}"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(dir));

  const fs::path file = folder / "private.json";
  ASSERT_TRUE(WriteReplacing(file.string(), "{}", 0600));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  size_t entries = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 3u) << "no temporary is left";
  fs::remove_all(folder);
}

// The temporaries held when a process is stopped are removed; those forgotten (renamed
// into place, or removed by their owner) are not touched.
TEST(ReplacingFile, TemporariesHeldAreRemovedAndForgottenOnesKept) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("floor-temps-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path held = folder / "held.tmp", bySlot = folder / "slot.tmp", byName = folder / "name.tmp",
                 lock = folder / "held.lock", lockByName = folder / "name.lock";
  for (const fs::path& p : {held, bySlot, byName, lock, lockByName}) std::ofstream(p) << "x";
  ASSERT_GE(vxfloor::StopList::AddLock(lock.string()), 0);
  ASSERT_GE(vxfloor::StopList::AddLock(lockByName.string()), 0);
  vxfloor::StopList::Forget(lockByName.string());
  ASSERT_GE(vxfloor::StopList::AddFile(held.string()), 0);
  vxfloor::StopList::Forget(vxfloor::StopList::AddFile(bySlot.string()));
  ASSERT_GE(vxfloor::StopList::AddFile(byName.string()), 0);
  vxfloor::StopList::Forget(byName.string());
  vxfloor::StopList::RemoveFiles();
  EXPECT_FALSE(fs::exists(held));
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(fs::exists(bySlot));
  EXPECT_TRUE(fs::exists(byName));
  EXPECT_TRUE(fs::exists(lockByName));
  vxfloor::StopList::Forget(held.string());
  vxfloor::StopList::Forget(lock.string());
  fs::remove_all(folder);
}

// A stop that lands while another file is being forgotten still removes every file held:
// the slots stay held while their paths are compared. Before, each slot was marked as
// being filled meanwhile, and the stop passed its file over.
TEST(ReplacingFile, AStopWhileAFileIsForgottenRemovesTheOthers) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("floor-forget-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path held = folder / "held.tmp", lock = folder / "held.lock", forgotten = folder / "done.tmp";
  for (const fs::path& p : {held, lock, forgotten}) std::ofstream(p) << "x";
  ASSERT_GE(vxfloor::StopList::AddFile(held.string()), 0);
  ASSERT_GE(vxfloor::StopList::AddLock(lock.string()), 0);
  ASSERT_GE(vxfloor::StopList::AddFile(forgotten.string()), 0);
  // Once, at the first slot compared: the one of held.tmp, the first free one taken.
  vxfloor::StopList::TestDuringCompare([] {
    vxfloor::StopList::TestDuringCompare(nullptr);
    vxfloor::StopList::RemoveFiles();
  });
  vxfloor::StopList::Forget(forgotten.string());
  EXPECT_FALSE(fs::exists(held));
  EXPECT_FALSE(fs::exists(lock));
  for (const fs::path& p : {held, lock, forgotten}) vxfloor::StopList::Forget(p.string());
  fs::remove_all(folder);
}

// The list grows past a block: a temporary taken and given back many times, and more
// held at once than a block holds, are all removed at a stop.
TEST(ReplacingFile, TemporariesBeyondABlockAreRemovedAtAStop) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("floor-many-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path again = folder / "again.tmp";
  std::ofstream(again) << "x";
  for (int i = 0; i < 200; ++i) vxfloor::StopList::Forget(vxfloor::StopList::AddFile(again.string()));
  std::vector<fs::path> held;
  for (int i = 0; i < 150; ++i) {
    held.push_back(folder / ("held" + std::to_string(i) + ".tmp"));
    std::ofstream(held.back()) << "x";
    ASSERT_GE(vxfloor::StopList::AddFile(held.back().string()), 0);
  }
  ASSERT_GE(vxfloor::StopList::AddFile(again.string()), 0);
  vxfloor::StopList::RemoveAll();
  EXPECT_FALSE(fs::exists(again));
  for (const fs::path& p : held) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : held) vxfloor::StopList::Forget(p.string());
  vxfloor::StopList::Forget(again.string());
  fs::remove_all(folder);
}

// A whole file that stops says the step it stopped at, and why; the path keeps what it
// held and the folder keeps no temporary. Only the write that goes through places it.
TEST(ReplacingFile, AWholeFileThatStopsSaysWhereAndLeavesThePathAsItWas) {
  namespace fs = std::filesystem;
  using Stopped = vxfloor::WholeFile::Stopped;
  const fs::path folder = fs::temp_directory_path() / ("floor-whole-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path target = folder / "doc.json", fifo = folder / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const vxfloor::FileContent good = [](const vxfloor::WriteBytes& put) { return put("new"); };
  const vxfloor::FileContent failing = [](const vxfloor::WriteBytes& put) { return put("half") && false; };
  struct Case {
    const char* what;
    fs::path path;
    vxfloor::FileContent content;
    bool refuseBeforeRename;
    Stopped stopped;
    int systemError;
    bool refused;
  };
  const Case cases[] = {
      {"a folder that is not there", folder / "none" / "doc.json", good, false, Stopped::kCreate, ENOENT, false},
      {"a content that fails", target, failing, false, Stopped::kWrite, 0, false},
      {"a step before the rename that refuses", target, good, true, Stopped::kBeforeRename, 0, false},
      {"a target the writer may not replace", fifo, good, false, Stopped::kRename, 0, true},
      {"a write that goes through", target, good, false, Stopped::kNone, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(target) << "old"; }
    vxfloor::WholeFileSteps steps;
    steps.beforeRename = [&c] { return !c.refuseBeforeRename; };
    const vxfloor::WholeFile file = vxfloor::WriteWholeFile(c.path.string(), vxfloor::kSaveWriter, c.content, steps);
    EXPECT_EQ(file.stopped, c.stopped);
    EXPECT_EQ(file.Placed(), c.stopped == Stopped::kNone);
    EXPECT_EQ(file.systemError, c.systemError);
    EXPECT_EQ(static_cast<bool>(file.refusal), c.refused);
    EXPECT_EQ(read(target), file.Placed() ? "new" : "old");
    EXPECT_TRUE(fs::is_fifo(fifo));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      EXPECT_TRUE(entry.path() == target || entry.path() == fifo) << entry.path();
  }
  fs::remove_all(folder);
}
