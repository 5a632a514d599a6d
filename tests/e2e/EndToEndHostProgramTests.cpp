// The host program with the user's files and instructions: saves that cannot destroy
// what they were not asked to write, scripts carried out as written or not at all,
// preferences kept from run to run, and failures that say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace {

using namespace e2e;

bool HasResultLine(const HostRun& run) {
  for (const std::string& line : run.out)
    if (line.rfind("result:", 0) == 0) return true;
  return false;
}

// The files in `folder` whose names hold ".tmp": what a save or a texture left behind.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (Contains(e.path().filename().string(), ".tmp")) left.push_back(e.path().string());
  return left;
}

// A socket file at `path`, as a program listening on it leaves one.
bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

// A 2.10 scene whose one texture, big.bmp, its internal definitions use: its import
// writes tex/big.bmp beside it.
scenewriter::Scene TexturedScene() {
  scenewriter::Scene textured = house::HouseScene();
  textured.header.version = scenewriter::kVersion210;
  textured.lights.clear();
  textured.textures = {{"big", "big.bmp", std::vector<uint8_t>(64, 'B'), {}}};
  for (int k = 0; k < 2; ++k) {
    scenewriter::InternalShader d;
    d.hasTexture = true;
    d.textureName = "big.bmp";
    textured.internalShaders.push_back(d);
  }
  return textured;
}

// A group other than the user's own that the user may give a file, or -1 for none: any
// for root, else one the user is a member of.
gid_t OtherGroup() {
  if (::geteuid() == 0) return ::getegid() + 1;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (const gid_t g : groups)
    if (g != ::getegid()) return g;
  return static_cast<gid_t>(-1);
}

class HostProgram : public EndToEnd {
 protected:
  std::string PrefsFolder() const { return Path("config") + "/vexal-host"; }
  std::string PrefsFile() const { return PrefsFolder() + "/preferences.json"; }
};

// --- nothing is destroyed ---------------------------------------------------------------------------

// A save path that is the scene file the run reads, under any name, is refused before
// anything is imported: the scene is left as it was, nothing is printed as a result.
// Before, the run replaced the scene with the document and ended with exit status 0.
TEST_F(HostProgram, ASavePathThatIsTheSceneReadIsRefusedBeforeTheImport) {
  const std::string original = Bytes(scene_);
  fs::create_symlink(scene_, Path("link.VEXAL"));
  fs::create_hard_link(scene_, Path("hard.VEXAL"));
  fs::create_directories(Path("sub"));
  const std::string menuScript = Script("files.json", R"({"files":[")" + scene_ + R"("]})");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the same name", {"--save", scene_, "open", scene_}},
      {"another spelling", {"--save", Path("sub") + "/../house.VEXAL", "merge", scene_}},
      {"a link to the scene", {"--save", Path("link.VEXAL"), "open", scene_}},
      {"a hard link", {"--save", Path("hard.VEXAL"), "merge", scene_}},
      {"the file the menu import picks", {"--script", menuScript, "--save", scene_, "command", "1027288"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(run.out.empty()) << "nothing imported: " << run.Text();
    EXPECT_TRUE(Contains(run.err, "it is the scene file " + scene_ + " that the run reads")) << run.err;
    EXPECT_EQ(Bytes(scene_), original);
    EXPECT_TRUE(fs::is_symlink(Path("link.VEXAL")));
  }

  // Saving over the document loaded with --doc is how a saved document is updated.
  const std::string doc = Path("doc.json");
  ASSERT_EQ(Host({"--save", doc, "open", scene_}).exitCode, 0);
  std::ofstream(doc, std::ios::app) << " ";  // so that the save is seen to replace it
  const HostRun update = Host({"--doc", doc, "--save", doc, "merge", scene_});
  EXPECT_EQ(update.exitCode, 0) << update.Text();
  EXPECT_EQ(ReadJson(doc)["objects"].size(), 1u);
  EXPECT_NE(Bytes(doc).back(), ' ');
}

// An architect exports the same model again and again, each imported as an update of
// the earlier import: every object's normals stay those the first import made, one entry
// a polygon, and the second update saves the same document as the first. Before, a
// reused object's normal tag was carried over by polygon number and lost entries at
// every update (the house's column: 28, 18, then 12 for 28 polygons).
TEST_F(HostProgram, UpdatesOfTheSameExportKeepEveryObjectsNormals) {
  // The example house: its columns' and furniture's caps are n-gons, whose fans the
  // optimise pass joins, so that the polygons an object is built from are not the ones it
  // keeps.
  const std::string house = Path("example.VEXAL");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", house);
  const std::string first = Path("first.json"), second = Path("second.json"), third = Path("third.json");
  ASSERT_EQ(Host({"--save", first, "open", house}).exitCode, 0);
  ASSERT_EQ(Host({"--doc", first, "--save", second, "merge", house}).exitCode, 0);
  ASSERT_EQ(Host({"--doc", second, "--save", third, "merge", house}).exitCode, 0);
  // path of names -> [polygon count, normal tag]
  auto normalsOf = [](const json& doc) {
    std::map<std::string, std::pair<size_t, json>> out;
    std::function<void(const json&, const std::string&)> visit = [&](const json& objects, const std::string& above) {
      for (const json& o : objects) {
        const std::string path = above + "/" + o.value("name", "");
        for (const json& tag : o.value("tags", json::array()))
          if (tag.value("type", 0) == 5711) out[path] = {o.value("polygons", json::array()).size(), tag["entries"]};
        visit(o.value("children", json::array()), path);
      }
    };
    visit(doc["objects"], "");
    return out;
  };
  const auto made = normalsOf(ReadJson(first));
  ASSERT_GE(made.size(), 5u);
  for (const auto& [path, normals] : made) EXPECT_EQ(normals.second.size(), normals.first) << path;
  EXPECT_EQ(normalsOf(ReadJson(second)), made);
  EXPECT_EQ(Bytes(third), Bytes(second)) << "a second update of the same export changes nothing";
}

// Only a regular file, a link or a new name takes the saved document; anything else is
// left as it was with the reason, refused before the action. Before, the temporary file
// was renamed over it (a FIFO, a socket, and as root a device, became a regular file; a
// folder failed without a reason), and later it was refused only after the import.
TEST_F(HostProgram, ASaveGoesOnlyOntoARegularFileALinkOrANewName) {
  const std::string target = Path("target.json");
  std::ofstream(target) << "the link's target";
  struct Case {
    const char* what;
    std::string path;
    bool made;
    const char* why;  // null: saved
  };
  const Case cases[] = {
      {"a new name", Path("new.json"), true, nullptr},
      {"a regular file", Path("earlier.json"), static_cast<bool>(std::ofstream(Path("earlier.json")) << "x"), nullptr},
      {"a link", Path("link.json"), (fs::create_symlink(target, Path("link.json")), true), nullptr},
      {"a folder", Path("folder.json"), fs::create_directory(Path("folder.json")), "a folder"},
      {"a FIFO", Path("fifo.json"), ::mkfifo(Path("fifo.json").c_str(), 0600) == 0, "not a regular file (a pipe)"},
      {"a socket", Path("socket.json"), MakeSocket(Path("socket.json")), "not a regular file (a socket)"},
      // A device of our own, so that a fault cannot touch the system's (made as root only).
      {"a device", Path("null.json"), ::mknod(Path("null.json").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0,
       "not a regular file (a device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.made) {
      EXPECT_EQ(std::string(c.what), "a device") << "only a device needs root";
      continue;
    }
    struct stat before {};
    ::lstat(c.path.c_str(), &before);
    const HostRun run = Host({"--save", c.path, "open", scene_});
    if (!c.why) {
      EXPECT_EQ(run.exitCode, 0) << run.Text();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.path)));
      EXPECT_EQ(ReadJson(c.path)["name"], "house");
      continue;
    }
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_TRUE(run.out.empty()) << "nothing imported: " << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the document cannot be saved to " + c.path + ": " + c.why)) << run.err;
    struct stat after {};
    ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(Bytes(target), "the link's target");
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

// A link at the path is judged by what it leads to, in every program that writes: one
// that leads to a pipe, a terminal, a device, a folder, or through /proc to a process's
// descriptor (as /dev/stdout does) is refused before the action with the words for that
// kind, status 2, the link kept and nothing left beside it. Before, the link was
// replaced by a regular file as a link to a file is, and nothing reached the stream (as
// root, `--save /dev/stdout` replaced the machine's own link).
TEST_F(HostProgram, ALinkThatLeadsToAStreamIsRefusedInEveryProgram) {
  const std::string out = Path("out.json");
  fs::create_directory(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/proc/self/fd/1", Path("stdout"));  // as /dev/stdout leads there
  auto tool = [](const char* name) { return std::string(test_paths::BinDir()) + "/" + name; };
  struct Case {
    const char* what;
    std::string leadsTo;  // the link's target
    std::vector<std::string> command;
    std::string says;  // the whole of standard error
  };
  const std::string pipe = out + " leads to a pipe, not a regular file\n";
  // A descriptor closed at the first look leads to whatever the run opens under its number
  // next (its own temporary): judged by where it leads, in every writer alike.
  const std::string closed = "/proc/self/fd/63";
  const std::string descriptor = out + " leads to a process's descriptor in /proc, not a regular file\n";
  const std::string saved = "vexal-host: the document cannot be saved to " + out + ": ";
  const Case cases[] = {
      {"the host's standard output", "/proc/self/fd/1", HostCommand({"--quiet", "--save", out, "open", scene_}),
       saved + pipe},
      {"a link to it, as /dev/stdout is", Path("stdout"), HostCommand({"--quiet", "--save", out, "merge", scene_}),
       saved + pipe},
      {"a FIFO", Path("fifo"), HostCommand({"--quiet", "--save", out, "open", scene_}), saved + pipe},
      {"a terminal", "/dev/tty", HostCommand({"--quiet", "--save", out, "open", scene_}),
       saved + out + " leads to a terminal, not a regular file\n"},
      {"a device", "/dev/null", HostCommand({"--quiet", "--save", out, "open", scene_}),
       saved + out + " leads to a device, not a regular file\n"},
      {"a folder", Path("folder"), HostCommand({"--quiet", "--save", out, "open", scene_}),
       saved + out + " leads to a folder, not a regular file\n"},
      {"vexal-inspect's dump",
       "/proc/self/fd/1",
       {tool("vexal-inspect"), scene_, "--json", out},
       "vexal-inspect: the dump cannot be written to " + out + ": " + pipe},
      {"vexal-gen's scene",
       "/proc/self/fd/1",
       {tool("vexal-gen"), "--polygons", "10", out},
       "vexal-gen: the scene cannot be written to " + out + ": " + pipe},
      {"vexal-gen's PLY",
       Path("fifo"),
       {tool("vexal-gen"), "--polygons", "10", "--ply", out, Path("new.VEXAL")},
       "vexal-gen: the PLY cannot be written to " + out + ": " + pipe},
      {"a descriptor closed, the save", closed, HostCommand({"--quiet", "--save", out, "open", scene_}),
       saved + descriptor},
      {"a descriptor closed, vexal-inspect's dump",
       closed,
       {tool("vexal-inspect"), scene_, "--json", out},
       "vexal-inspect: the dump cannot be written to " + out + ": " + descriptor},
      {"a descriptor closed, vexal-gen's scene",
       closed,
       {tool("vexal-gen"), "--polygons", "10", out},
       "vexal-gen: the scene cannot be written to " + out + ": " + descriptor},
      {"a descriptor closed, vexal-gen's PLY",
       closed,
       {tool("vexal-gen"), "--polygons", "10", "--ply", out, Path("new.VEXAL")},
       "vexal-gen: the PLY cannot be written to " + out + ": " + descriptor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code absent;
    if (c.leadsTo == "/dev/tty" && !fs::exists(c.leadsTo, absent)) continue;  // a container without one
    fs::remove(out);
    fs::create_symlink(c.leadsTo, out);
    const ProgramRun run = RunProgram(c.command);
    EXPECT_EQ(run.ShellStatus(), 2) << run.out << run.err;
    EXPECT_EQ(run.err, c.says);
    EXPECT_EQ(run.out, "");
    std::error_code notALink;
    EXPECT_EQ(fs::read_symlink(out, notALink), c.leadsTo);
    EXPECT_FALSE(fs::exists(Path("new.VEXAL")));
    EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
  }
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
}

// No file the run reads or keeps is a save path, by any name or link: the script, the
// preferences file and its lock file are refused before the action, status 2, and kept.
// Before, `--script s.json --save s.json` replaced the script with the document, and a
// save onto preferences.json was moved aside as damaged at the end of the same run, every
// preset with it; both ended with status 0.
TEST_F(HostProgram, NoFileTheRunReadsOrKeepsIsASavePath) {
  const std::string script = Script("s.json", R"({"answers":[]})");
  ASSERT_TRUE(fs::create_directories(PrefsFolder()));
  fs::permissions(PrefsFolder(), fs::perms::owner_all);
  fs::create_symlink(script, Path("script-link.json"));
  fs::create_symlink(PrefsFile(), Path("prefs-link.json"));
  fs::create_directories(Path("sub"));
  const std::string theScript = "it is the script " + script + " that the run reads";
  const std::string thePreferences = "it is the preferences file " + PrefsFile() + " that the run keeps";
  struct Case {
    const char* what;
    std::string save;
    std::string why;
  };
  // The plug-in folder's files are the run's as they are loaded and read at its start.
  const std::string plugins = CopyPluginFolder().string();
  const std::string module = plugins + "/" + fs::path(plugins).filename().string() + kLibrarySuffix;
  const std::string layout = plugins + "/res/dialogs/options.json";
  const std::string strings = plugins + "/res/strings.txt";
  const Case cases[] = {
      {"the script", script, theScript},
      {"the script by another spelling", Path("sub") + "/../s.json", theScript},
      {"a link to the script", Path("script-link.json"), theScript},
      {"the preferences file", PrefsFile(), thePreferences},
      {"a link to the preferences file, not there yet", Path("prefs-link.json"), thePreferences},
      {"the preferences' lock file", PrefsFile() + ".lock",
       "it is the preferences' lock file " + PrefsFile() + ".lock that the run keeps"},
      {"the plug-in module", module, "it is the plug-in module " + module + " that the run loads"},
      {"a dialog layout", layout, "it is the resource " + layout + " that the run reads"},
      {"the string table", strings, "it is the resource " + strings + " that the run reads"},
  };
  const std::string scriptText = Bytes(script);
  const std::string moduleBytes = Bytes(module), layoutText = Bytes(layout);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun run = Host(
        {"--plugins", fs::path(plugins).parent_path().string(), "--script", script, "--save", c.save, "merge", scene_});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_EQ(run.err, "vexal-host: the document cannot be saved to " + c.save + ": " + c.why + "\n");
    EXPECT_EQ(Bytes(module), moduleBytes);
    EXPECT_EQ(Bytes(layout), layoutText);
    EXPECT_EQ(Bytes(script), scriptText);
    EXPECT_TRUE(fs::is_symlink(Path("script-link.json")));
    EXPECT_TRUE(fs::is_symlink(Path("prefs-link.json")));
    EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
    EXPECT_EQ(Temporaries(PrefsFolder()), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(PrefsFile()));
}

// No file the process has loaded is a save or dump path, by any name: the program itself,
// the host library, a preloaded library, as the system's loader knows them when the path
// is checked. Refused before the action, status 2, the file kept byte for byte. The
// programs and the host library run from a copy in the test's folder, so that no run can
// damage the build. Before, only a library loaded through the host's own dlopen was known:
// a save onto the program or the host library replaced it.
TEST_F(HostProgram, NoFileTheProcessHasLoadedIsASavePath) {
  const fs::path copy = fs::canonical(folder_) / "copy";
  fs::create_directories(copy / "bin");
  fs::create_directories(copy / "lib");
  const std::string host = (copy / "bin" / "vexal-host").string();
  const std::string inspect = (copy / "bin" / "vexal-inspect").string();
  const std::string library = (copy / "lib" / "libhoststandin.so").string();
  const std::string preloaded = (copy / "lib" / "libhelper.so").string();
  fs::copy_file(fs::path(test_paths::BinDir()) / "vexal-host", host);
  fs::copy_file(fs::path(test_paths::BinDir()) / "vexal-inspect", inspect);
  fs::copy_file(fs::path(test_paths::BinDir()).parent_path() / "lib" / "libhoststandin.so", library);
  fs::copy_file(fs::path(test_paths::PreloadDir()) / "libhelper.so", preloaded);
  const std::string link = Path("link.so");
  fs::create_symlink(library, link);
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  auto save = [&](const std::string& path) {
    return std::vector<std::string>{host, "--plugins", plugins, "--save", path, "merge", scene_};
  };
  const std::string saved = "vexal-host: the document cannot be saved to ";
  const std::string dumped = "vexal-inspect: the dump cannot be written to ";
  const std::string theLibrary = "it is the library " + library + " that the run loads\n";
  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::string says;
  };
  const Case cases[] = {
      {"the program", save(host), saved + host + ": it is the program " + host + " that the run executes\n"},
      {"the host library", save(library), saved + library + ": " + theLibrary},
      {"a link to the host library", save(link), saved + link + ": " + theLibrary},
      {"a preloaded library", save(preloaded),
       saved + preloaded + ": it is the library " + preloaded + " that the run loads\n"},
      {"vexal-inspect's dump onto the program",
       {inspect, scene_, "--json", inspect},
       dumped + inspect + ": it is the program " + inspect + " that the run executes\n"},
      {"vexal-inspect's dump onto the host library",
       {inspect, scene_, "--json", library},
       dumped + library + ": " + theLibrary},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& file : {host, inspect, library, preloaded}) files.emplace_back(file, Bytes(file));
  RunOptions options = RunOptions().Set("LD_LIBRARY_PATH", (copy / "lib").string()).Set("LD_PRELOAD", preloaded);
#if defined(__SANITIZE_ADDRESS__)
  options.Set("ASAN_OPTIONS", "verify_asan_link_order=0");  // the preloaded library comes before the runtime
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(c.command, options);
    EXPECT_EQ(run.ShellStatus(), 2) << run.out << run.err;
    EXPECT_EQ(run.err, c.says);
    EXPECT_EQ(run.out, "");
    for (const auto& [file, bytes] : files) EXPECT_TRUE(Bytes(file) == bytes) << file << " changed";
    EXPECT_TRUE(fs::is_symlink(link));
    for (const fs::path& folder : {copy / "bin", copy / "lib", folder_})
      EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
  }
}

// What the process has mapped is known by its identity, however the loader names it: the
// program started through the system's loader run by its own path (/proc/self/exe is then
// the loader), and the host library found through an empty element of LD_LIBRARY_PATH, the
// usual `X:$LD_LIBRARY_PATH` where the variable was empty (the loader then names it without
// a '/'). Before, each was replaced, exit status 0, and the next start failed.
TEST_F(HostProgram, AMappedFileIsKnownHoweverTheLoaderNamesIt) {
  std::string loader;
  for (const char* candidate : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"})
    if (fs::exists(candidate)) loader = candidate;
  if (loader.empty()) GTEST_SKIP() << "no system loader at its usual path";
  const fs::path copy = fs::canonical(folder_) / "copy";
  fs::create_directories(copy / "bin");
  fs::create_directories(copy / "lib");
  const std::string host = (copy / "bin" / "vexal-host").string();
  const std::string library = (copy / "lib" / "libhoststandin.so").string();
  const std::string floor = (copy / "lib" / "libvexal_floor.so").string();
  fs::copy_file(fs::path(test_paths::BinDir()) / "vexal-host", host);
  fs::copy_file(fs::path(test_paths::BinDir()).parent_path() / "lib" / "libhoststandin.so", library);
  fs::copy_file(fs::path(test_paths::BinDir()).parent_path() / "lib" / "libvexal_floor.so", floor);
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  const std::string saved = "vexal-host: the document cannot be saved to ";
  struct Case {
    const char* what;
    std::vector<std::string> command;
    RunOptions options;
    std::string says;
  };
  const Case cases[] = {
      {"the program, started through the system's loader",
       {loader, host, "--plugins", plugins, "--save", host, "merge", scene_},
       RunOptions().Set("LD_LIBRARY_PATH", (copy / "lib").string()),
       saved + host + ": it is the program " + host + " that the run executes\n"},
      {"the host library, found through an empty element of LD_LIBRARY_PATH",
       {host, "--plugins", plugins, "--save", "libhoststandin.so", "merge", scene_},
       RunOptions().Set("LD_LIBRARY_PATH", (copy / "none").string() + ":").In((copy / "lib").string()),
       saved + "libhoststandin.so: it is the library " + library + " that the run loads\n"},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& file : {host, library, floor}) files.emplace_back(file, Bytes(file));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(c.command, c.options);
    EXPECT_EQ(run.ShellStatus(), 2) << run.out << run.err;
    EXPECT_EQ(run.err, c.says);
    for (const auto& [file, bytes] : files) EXPECT_TRUE(Bytes(file) == bytes) << file << " changed";
    for (const fs::path& folder : {copy / "bin", copy / "lib"})
      EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
  }
}

// A file the run reads or writes during its action (a texture it finds, or extracts, and
// names in its document) is the run's from then on: a save onto it is refused when the
// save comes, exit status 1, the texture kept. Before, the document replaced the texture
// the run had just written or used.
TEST_F(HostProgram, AFileTheActionReadsOrWritesIsNoSavePath) {
  fs::create_directories(Path("textured"));
  const std::string textured = Path("textured/t.VEXAL");
  ASSERT_TRUE(scenewriter::WriteFile(TexturedScene(), textured));
  const std::string texture = Path("textured/tex/big.bmp");
  struct Case {
    const char* what;
    bool madeBefore;  // an earlier import made tex/ and the texture
    std::string why;
  };
  const Case cases[] = {
      {"a texture the run writes", false, "it is the file " + texture + " that the run writes"},
      {"a texture the run finds", true, "it is the file " + texture + " that the run reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("textured/tex"));
    fs::create_directories(Path("textured/tex"));  // a save folder is there at the start
    if (c.madeBefore) {
      ASSERT_EQ(Host({"open", textured}).exitCode, 0);
    }
    const HostRun run = Host({"--save", texture, "open", textured});
    EXPECT_EQ(run.exitCode, 1) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the document cannot be saved to " + texture + ": " + c.why + "\n"))
        << run.err;
    EXPECT_EQ(Bytes(texture), std::string(64, 'B'));
    EXPECT_EQ(Temporaries(Path("textured/tex")), std::vector<std::string>{});
  }
}

// Another program's step between a writer's last look at its path and the rename (the
// test layer moves a scene file onto the path at that exact point): every writer keeps
// the file that came, whether the look found nothing there (the rename never replaces)
// or a file it may replace (the two are exchanged, and exchanged back), says nothing is
// done, and leaves no temporary. Before, the scene was replaced, exit 0, "saved".
TEST_F(HostProgram, AFileMovedOntoThePathBeforeTheRenameIsKeptByEveryWriter) {
  fs::create_directories(Path("textured"));
  const std::string textured = Path("textured/t.VEXAL");
  ASSERT_TRUE(scenewriter::WriteFile(TexturedScene(), textured));
  const std::string scene = Bytes(scene_);
  const std::string moving = Path("moving.VEXAL");
  auto tool = [](const char* name) { return std::string(test_paths::BinDir()) + "/" + name; };
  const std::string out = Path("out.json"), ply = Path("out.ply"), texture = Path("textured/tex/big.bmp");
  struct Case {
    const char* writer;
    std::string target;
    std::vector<std::string> command;
    std::function<void()> earlier;  // the file the look finds, which the writer may replace
    int status;
    std::string says;  // in standard output or error
  };
  const std::string arrived = " was put there by another program meanwhile";
  const std::vector<Case> writers = {
      {"the save", out, HostCommand({"--quiet", "--save", out, "open", scene_}), [&] { std::ofstream(out) << "{}\n"; },
       1, "vexal-host: the document cannot be saved to " + out + ": it is a scene file\n"},
      {"the dump",
       out,
       {tool("vexal-inspect"), scene_, "--json", out},
       [&] { std::ofstream(out) << "{}\n"; },
       1,
       "Error: cannot write " + out + ": it is a scene file\n"},
      {"vexal-gen's scene",
       Path("out.VEXAL"),
       {tool("vexal-gen"), "--polygons", "10", Path("out.VEXAL")},
       [&] { fs::copy_file(scene_, Path("out.VEXAL")); },
       1,
       "vexal-gen: " + Path("out.VEXAL") + ": " + Path("out.VEXAL") + arrived + "\n"},
      {"vexal-gen's PLY",
       ply,
       {tool("vexal-gen"), "--polygons", "10", "--ply", ply, Path("gen.VEXAL")},
       [&] { std::ofstream(ply) << "ply\nformat binary_little_endian 1.0\nend_header\n"; },
       1,
       "vexal-gen: " + ply + ": " + ply + " is a scene file, not a PLY file\n"},
      {"a texture", texture, HostCommand({"open", textured}),
       [&] {
         fs::create_directories(Path("textured/tex"));
         std::ofstream(texture) << "unreadable";
         fs::permissions(texture, fs::perms::none);
       },
       1,
       "Warning: texture file " + texture + " not written: it cannot take the texture's name: " + texture + arrived +
           "\n"},
      {"the preferences", PrefsFile(), HostCommand({"--quiet", "merge", scene_}),
       [&] {
         ASSERT_EQ(Host({"--quiet", "merge", scene_}).exitCode, 0);
       },
       0, "Warning: the preferences cannot be saved to " + PrefsFile() + ": it is a scene file\n"},
  };
  for (const Case& c : writers) {
    for (const bool found : {false, true}) {
      SCOPED_TRACE(std::string(c.writer) + (found ? ", the look found a file" : ", the look found nothing"));
      fs::remove_all(Path("textured/tex"));
      fs::remove_all(Path("config"));
      for (const std::string& path : {out, ply, Path("out.VEXAL"), Path("gen.VEXAL")}) fs::remove(path);
      if (found) c.earlier();
      fs::copy_file(scene_, moving, fs::copy_options::overwrite_existing);
      const ProgramRun run = RunProgram(
          c.command,
          RunOptions().Set("VEXAL_TEST_MOVE_FROM", moving).Set("VEXAL_TEST_MOVE_ONTO", c.target).PermissionsBind());
      EXPECT_EQ(run.ShellStatus(), c.status) << run.out << run.err;
      EXPECT_TRUE(Contains(run.out + run.err, c.says)) << run.out << run.err;
      EXPECT_FALSE(Contains(run.err, "is saved")) << run.err;
      EXPECT_EQ(Bytes(c.target), scene) << "the scene kept byte for byte";
      EXPECT_FALSE(fs::exists(moving));
      const std::string folder = fs::path(c.target).parent_path().string();
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(Contains(name, ".tmp") || Contains(name, "~vexal-") || Contains(name, ".kept")) << name;
      }
    }
  }
}

// Every writer against every kind of thing at its path, each fresh: a writer replaces only
// the kinds it names (the texture uses a regular file it finds, as the run's texture, and
// replaces a link to one, which may lead out of its folder), and refuses the rest before
// writing with the word for what is there, leaving the file, the FIFO, the folder or the
// link (and what it leads to) as it was. Before, the texture used a link to a file.
TEST_F(HostProgram, EveryWriterReplacesOnlyWhatItMay) {
  enum class Target {
    New,
    Own,
    Document,
    Scene,
    Text,
    Ply,
    Fifo,
    Folder,
    LinkToText,
    LinkToNothing,
    LinkToFifo,
    LinkToStdout
  };
  struct Kind {
    Target target;
    const char* what;
    const char* word;  // in a refusal of it
  };
  const Kind kinds[] = {
      {Target::New, "a new name", ""},
      {Target::Own, "a file of the writer's own kind", ""},
      {Target::Document, "a document", "is a document"},
      {Target::Scene, "a scene file", "is a scene file"},
      {Target::Text, "a text file", "is not a"},
      {Target::Ply, "a PLY file", "is not a"},
      {Target::Fifo, "a FIFO", "a pipe"},
      {Target::Folder, "a folder", "a folder"},
      {Target::LinkToText, "a link to a text file", "leads to a file that is not a"},
      {Target::LinkToNothing, "a link to nothing", ""},
      {Target::LinkToFifo, "a link to a FIFO", "leads to a pipe, not a regular file"},
      {Target::LinkToStdout, "a link to the writer's standard output", "leads to a pipe, not a regular file"},
  };
  auto tool = [](const char* name) { return std::string(test_paths::BinDir()) + "/" + name; };
  const std::string cabin = Path("cabin-2.10.VEXAL");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "cabin-2.10.VEXAL", cabin);
  const std::string textures = Script(
      "textures.json", R"({"dialogs":[{"id":11000,"steps":[{"set":12205,"value":)" + json(Path("tx")).dump() + "}]}]}");
  const std::string target = Path("target"), texture = Path("tx/brick.bmp");
  struct Writer {
    const char* what;
    std::string target;
    std::vector<std::string> command;
    std::string own;               // an earlier file of its own kind
    std::string writes;            // what its file begins with
    std::vector<Target> replaces;  // besides a new name and a link to nothing
    std::vector<Target> uses;      // kept as found, the run going on
    int refused;                   // the exit status of a refusal
    std::string refusal;           // the start of the refusal's line
    const char* refusalEnds = "";  // and its end
  };
  const std::vector<Target> documentsReplace = {Target::Own, Target::Document, Target::Text, Target::Ply,
                                                Target::LinkToText};
  const Writer writers[] = {
      {"the save",
       target,
       HostCommand({"--quiet", "--save", target, "merge", scene_}),
       R"({"format": "vexal-document", "version": 1, "name": "earlier", "objects": []})",
       "{\n  \"format\"",
       documentsReplace,
       {},
       2,
       "vexal-host: the document cannot be saved to " + target + ": "},
      {"vexal-inspect's dump",
       target,
       {tool("vexal-inspect"), scene_, "--json", target},
       "{\"boxMax\": [0, 0, 0], \"boxMin\": [0, 0, 0]}\n",
       "{\n \"boxMax\"",
       documentsReplace,
       {},
       2,
       "vexal-inspect: the dump cannot be written to " + target + ": "},
      {"vexal-gen's scene",
       target,
       {tool("vexal-gen"), "--polygons", "10", target},
       Bytes(scene_),
       "VXALBIN",
       {Target::Own, Target::Scene},
       {},
       2,
       "vexal-gen: the scene cannot be written to " + target + ": "},
      {"vexal-gen's PLY",
       target,
       {tool("vexal-gen"), "--polygons", "10", "--ply", target, Path("new.VEXAL")},
       "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n",
       "ply\n",
       {Target::Own, Target::Ply},
       {},
       2,
       "vexal-gen: the PLY cannot be written to " + target + ": "},
      {"a texture",
       texture,
       HostCommand({"--script", textures, "open", cabin}),
       "BM" + std::string(62, 'o'),
       "BM",
       {Target::LinkToText},
       {Target::Own, Target::Document, Target::Scene, Target::Text, Target::Ply},
       1,
       "Warning: " + texture + " ",
       ": the texture is not written"},
  };
  const std::string linked = Path("linked.txt"), fifo = Path("fifo");
  std::ofstream(linked) << "linked notes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // What is at the path, never read through a link or from a FIFO.
  auto state = [](const std::string& path) {
    std::error_code ignored;
    const fs::file_type type = fs::symlink_status(path, ignored).type();
    return std::make_tuple(type, type == fs::file_type::symlink ? fs::read_symlink(path, ignored).string() : "",
                           type == fs::file_type::regular ? Bytes(path) : "");
  };
  for (const Writer& w : writers) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(w.what) + " onto " + k.what);
      fs::remove_all(Path("config"));
      fs::remove_all(Path("tx"));
      fs::remove_all(target);
      fs::create_directories(Path("tx"));
      const std::string& path = w.target;
      switch (k.target) {
        case Target::New: break;
        case Target::Own: std::ofstream(path) << w.own; break;
        case Target::Document: std::ofstream(path) << "{\n \"objects\": []\n}\n"; break;
        case Target::Scene: fs::copy_file(scene_, path); break;
        case Target::Text: std::ofstream(path) << "some notes"; break;
        case Target::Ply: std::ofstream(path) << "ply\nformat binary_little_endian 1.0\nend_header\n"; break;
        case Target::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Target::Folder: fs::create_directory(path); break;
        case Target::LinkToText: fs::create_symlink(linked, path); break;
        case Target::LinkToNothing: fs::create_symlink(Path("nothing"), path); break;
        case Target::LinkToFifo: fs::create_symlink(fifo, path); break;
        case Target::LinkToStdout: fs::create_symlink("/proc/self/fd/1", path); break;
      }
      auto listed = [&](const std::vector<Target>& list) {
        return std::find(list.begin(), list.end(), k.target) != list.end();
      };
      const bool replaced = k.target == Target::New || k.target == Target::LinkToNothing || listed(w.replaces);
      const bool used = listed(w.uses);
      const auto before = state(path);
      const ProgramRun run = RunProgram(w.command);
      const std::string said = run.err + run.out;
      const size_t at = said.find(w.refusal);
      const std::string refusal = at == std::string::npos ? "" : said.substr(at, said.find('\n', at) - at);
      if (replaced) {
        EXPECT_EQ(run.ShellStatus(), 0) << said;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(Bytes(path).rfind(w.writes, 0), 0u) << Bytes(path).substr(0, 40);
        EXPECT_NE(Bytes(path), std::get<2>(before));
      } else {
        EXPECT_EQ(run.ShellStatus(), used ? 0 : w.refused) << said;
        EXPECT_EQ(state(path), before) << "kept as it was";
      }
      if (replaced || used) {
        EXPECT_EQ(refusal, "") << "nothing refused";
      } else if (refusal.empty()) {
        ADD_FAILURE() << "no refusal: " << said;
      } else {
        EXPECT_TRUE(Contains(refusal, k.word) && Contains(refusal, w.refusalEnds)) << said;
      }
      EXPECT_EQ(Bytes(linked), "linked notes");
      EXPECT_TRUE(fs::is_fifo(fifo));
      EXPECT_EQ(Temporaries(fs::path(path).parent_path()), std::vector<std::string>{});
    }
  }
}

// The save is the last step of a run that went well. A run whose action failed saves
// nothing, a scene file is never a save path (refused before anything runs), and without
// --doc a document that stayed empty never replaces a file; an earlier file at the path
// is then kept byte for byte. Before, a failed import or merge replaced it with an empty
// document, a slip of the name overwrote a scene with JSON, and so did a forgotten --doc.
TEST_F(HostProgram, ARunThatDidNotGoWellKeepsTheEarlierFile) {
  const std::string earlier = Path("earlier.json");
  ASSERT_EQ(Host({"--save", earlier, "open", scene_}).exitCode, 0);
  std::ofstream(earlier, std::ios::app) << " ";  // so that a save is seen to replace it
  scenewriter::Scene damagedScene = house::HouseScene();
  damagedScene.uvws[0].count = 1;
  scenewriter::Scene newerScene = house::HouseScene();
  newerScene.header.version = 99999;
  const std::string damaged = Path("damaged.VEXAL"), newer = Path("newer.VEXAL"), otherScene = Path("other.VEXAL");
  ASSERT_TRUE(scenewriter::WriteFile(damagedScene, damaged));
  ASSERT_TRUE(scenewriter::WriteFile(newerScene, newer));
  fs::copy_file(scene_, otherScene);
  const std::string emptyDoc = Path("empty.json");
  ASSERT_EQ(Host({"--save", emptyDoc, "command", "1027292"}).exitCode, 0);
  const std::string cancel = Script("cancel.json", R"({"dialogs":[{"id":11000,"close":"cancel"}]})");
  const std::string escape = Script("escape.json", R"({"escapeAtPoll":3,"answers":[6]})");

  enum class Target { Earlier, New, Scene };
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before --save
    Target target;
    int exit;
    bool saved;
    const char* says;  // on standard error; null: nothing
  };
  const char* const importFailed = "the import failed";
  const char* const empty = "it is empty, and the file there is kept";
  const Case cases[] = {
      {"an import", {"open", scene_}, Target::Earlier, 0, true, nullptr},
      {"an import onto a new name", {"open", scene_}, Target::New, 0, true, nullptr},
      {"a damaged scene", {"open", damaged}, Target::Earlier, 1, false, importFailed},
      {"a damaged scene, a new name", {"open", damaged}, Target::New, 1, false, importFailed},
      {"Cancel", {"--script", cancel, "open", scene_}, Target::Earlier, 1, false, importFailed},
      {"Escape answered Yes", {"--script", escape, "open", scene_}, Target::Earlier, 1, false, importFailed},
      {"an unknown exporter version", {"open", newer}, Target::Earlier, 1, false, importFailed},
      {"a merge of a file no loader takes", {"merge", emptyDoc}, Target::Earlier, 1, false, "the merge failed"},
      {"a damaged merge, a new name", {"merge", damaged}, Target::New, 1, false, "the merge failed"},
      {"an unknown command", {"command", "42"}, Target::Earlier, 2, false, nullptr},
      {"a command without --doc", {"command", "1027292"}, Target::Earlier, 1, false, empty},
      {"a command without --doc, a new name", {"command", "1027292"}, Target::New, 0, true, nullptr},
      {"a command on an empty --doc", {"--doc", emptyDoc, "command", "1027292"}, Target::Earlier, 0, true, nullptr},
      {"a scene the run does not read",
       {"--doc", earlier, "command", "1027292"},
       Target::Scene,
       2,
       false,
       "it is a scene file"},
      {"a scene beside the one read", {"open", scene_}, Target::Scene, 2, false, "it is a scene file"},
  };
  const std::string earlierBytes = Bytes(earlier), sceneBytes = Bytes(otherScene);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = c.target == Target::Scene ? otherScene : Path("out.json");
    if (c.target != Target::Scene) fs::remove(out);
    if (c.target == Target::Earlier) fs::copy_file(earlier, out);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--save", out});
    const HostRun run = Host(args);
    EXPECT_EQ(run.exitCode, c.exit) << run.Text();
    EXPECT_EQ(HasResultLine(run), c.exit != 2) << run.Text();
    if (c.says) {
      const std::string line = "vexal-host: the document " + std::string(c.exit == 2 ? "cannot be" : "is not") +
                               " saved to " + out + ": " + c.says + "\n";
      EXPECT_TRUE(Contains(run.err, line)) << run.err;
    }
    EXPECT_EQ(Contains(run.err, "vexal-host: the document is saved to " + out + "\n"), c.saved) << run.err;
    const std::string before = c.target == Target::Scene ? sceneBytes : earlierBytes;
    if (c.saved)
      EXPECT_TRUE(ReadJson(out).is_object() && Bytes(out) != before) << "saved";
    else if (c.target == Target::New)
      EXPECT_FALSE(fs::exists(out));
    else
      EXPECT_TRUE(Bytes(out) == before) << "kept byte for byte";
  }
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

// The replacing file takes the earlier file's permission bits and group before it is
// renamed into place, and any new name the file system takes can be saved. Before, a
// private document became 0644, and a name of 244 bytes or more could not be created.
TEST_F(HostProgram, ASaveKeepsTheEarlierFilesAccessAndTakesAnyName) {
  const gid_t group = OtherGroup();
  struct Case {
    std::string name;
    mode_t mode;  // of the earlier file; 0: a new name
  };
  const Case cases[] = {
      {"private.json", 0600},
      {"shared.json", 0660},
      {"open.json", 0644},
      {std::string(239, 'n') + ".json", 0},
      {std::string(250, 'n') + ".json", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string path = Path(c.name);
    if (c.mode != 0) {
      std::ofstream(path) << "earlier";
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      if (group != static_cast<gid_t>(-1)) {
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
      }
    }
    const HostRun run = Host({"--save", path, "open", scene_});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(ReadJson(path).value("name", ""), "house");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (c.mode == 0) continue;
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (group != static_cast<gid_t>(-1)) {
      EXPECT_EQ(st.st_gid, group);
    }
  }
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

// Ctrl-C, SIGTERM, SIGHUP (the terminal closed) or SIGQUIT while the save's temporary
// file is written, while the material library writes the import's material file, or while
// the import loads it: the run's temporary files go (the import's own material file, the
// library's temporary beside it and the lock file among them), the earlier file stays,
// one line says so, and the shell sees 128 + the signal. Before, the partial temporary
// file was left beside the target on SIGHUP and SIGQUIT, an interrupted import left its
// material file and lock file in the exchange folder, and a run stopped while the library
// wrote left the library's temporary there until the next import.
TEST_F(HostProgram, AnInterruptedRunLeavesTheEarlierFileAndNoTemporary) {
  const bool library =
      fs::exists(fs::path(test_paths::PluginDir()) / "melange" / (std::string("VEXAL_melange_v22") + kLibrarySuffix));
  const std::string engineScene = Path("engine.VEXAL");  // asks for the library's materials
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", engineScene);
  fs::create_directories(Path("tmp"));
  const fs::path exchange = fs::path(Path("tmp")) / ("vexal-host-" + std::to_string(::geteuid())) / "VexalTempFolder";
  struct Case {
    int signal;
    const char* during;  // the variable that raises it
  };
  const Case cases[] = {
      {SIGINT, "VEXAL_HOST_SIGNAL_DURING_SAVE"}, {SIGTERM, "VEXAL_HOST_SIGNAL_DURING_SAVE"},
      {SIGHUP, "VEXAL_HOST_SIGNAL_DURING_SAVE"}, {SIGQUIT, "VEXAL_HOST_SIGNAL_DURING_SAVE"},
      {SIGINT, "VEXAL_HOST_SIGNAL_DURING_LOAD"}, {SIGHUP, "VEXAL_HOST_SIGNAL_DURING_LOAD"},
      {SIGTERM, "VEXAL_KIT_SIGNAL_DURING_SAVE"}, {SIGINT, "VEXAL_KIT_SIGNAL_DURING_SAVE"},
  };
  const std::string out = Path("out.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.during) + " " + std::to_string(c.signal));
    // Whether the row stops the import at its material file, which the library writes.
    const bool load = !Contains(c.during, "HOST_SIGNAL_DURING_SAVE");
    if (load && !library) continue;
    std::ofstream(out) << "earlier";
    // The material library that stops itself while it saves is the tests' build of it.
    std::vector<std::string> args = {"--save", out, "open", load ? engineScene : scene_};
    if (Contains(c.during, "KIT_")) args.insert(args.begin(), {"--plugins", test_paths::TestPlugins()});
    // SIGQUIT leaves no core: the tests' runs never do.
    const HostRun run = Host(args, {}, RunOptions().Set(c.during, std::to_string(c.signal)).Set("TMPDIR", Path("tmp")));
    EXPECT_EQ(run.ShellStatus(), 128 + c.signal);
    EXPECT_EQ(Bytes(out), "earlier");
    EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
    EXPECT_TRUE(Contains(run.err, "vexal-host: interrupted\n")) << run.err;
    if (!load) continue;
    ASSERT_TRUE(fs::is_directory(exchange)) << "the import reached its material file";
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(exchange)) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A stop just as the import has made the scene's texture folder, before the run has put it
// on its stop list, takes the folder back: the stop waits until the folder is listed. A
// run that is not stopped makes it and writes the texture there. Before, a stop there left
// the folder (5 of 56 runs).
TEST_F(HostProgram, AStopAsTheTextureFolderIsMadeLeavesNoFolder) {
  fs::create_directories(Path("textured"));
  const std::string textured = Path("textured/t.VEXAL");
  ASSERT_TRUE(scenewriter::WriteFile(TexturedScene(), textured));
  const std::string out = Path("out.json"), tex = Path("textured/tex");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, 0}) {
    SCOPED_TRACE(signal);
    fs::remove_all(tex);
    fs::remove(out);
    const HostRun run = Host({"--save", out, "open", textured}, {},
                             RunOptions().Set("VEXAL_HOST_SIGNAL_AT_FOLDER_MADE", std::to_string(signal)));
    if (signal == 0) {
      EXPECT_EQ(run.exitCode, 0) << run.Text();
      EXPECT_EQ(Bytes(tex + "/big.bmp"), std::string(64, 'B'));
      continue;
    }
    EXPECT_EQ(run.ShellStatus(), 128 + signal) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: interrupted\n")) << run.err;
    EXPECT_FALSE(fs::exists(tex));
    EXPECT_FALSE(fs::exists(out));
  }
}

// What happens to a run while it works (a second program writes, the user stops it, the
// reader of its output goes away) never costs a file: the save path holds the earlier
// file or the whole new document, nothing is written through what was planted there,
// and no temporary is left. Before: a scene moved onto the save path during the save was
// replaced by the document (exit status 0); Ctrl-C just after the rename said
// "interrupted" with the earlier file already replaced; a run that waited on a lock file
// removed meanwhile went on beside the run that locked the new one; a run whose reader
// went away ended by SIGPIPE with nothing saved; and Ctrl-C during an import with the
// console going to a pipe lost the console's last lines or cut one.
TEST_F(HostProgram, WhatHappensWhileARunWorksNeverCostsAFile) {
  const bool library =
      fs::exists(fs::path(test_paths::PluginDir()) / "melange" / (std::string("VEXAL_melange_v22") + kLibrarySuffix));
  const std::string engineScene = Path("engine.VEXAL");  // asks for the library's materials
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", engineScene);
  const std::string save = Path("t.json");
  const std::string lockFile = PrefsFile() + ".lock";
  int heldLock = -1;  // the lock file a row holds as another run would
  auto holdLock = [&] {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    return fd;
  };
  struct Case {
    const char* what;
    std::string scene;
    RunOptions options;
    std::function<void()> before;                    // done before the run starts
    std::function<void(RunningProgram&)> meanwhile;  // done while it works
    int status;                                      // as the shell sees it
    std::vector<std::string> says;                   // on standard error, in this order
    std::string kept;                                // what the save path holds; empty: the document
  };
  const std::string saved = "vexal-host: the document is saved to " + save + "\n";
  const std::string interrupted = "vexal-host: interrupted\n";
  const Case cases[] = {
      {"a scene moved onto the save path during the save",
       scene_,
       RunOptions().Set("VEXAL_HOST_SIGNAL_DURING_SAVE", std::to_string(SIGSTOP)),
       nullptr,
       [&](RunningProgram& run) {
         ASSERT_TRUE(run.WaitUntilStopped(240000));
         fs::copy_file(scene_, Path("moved.VEXAL"));
         fs::rename(Path("moved.VEXAL"), save);
         run.Signal(SIGCONT);
       },
       1,
       {"vexal-host: the document cannot be saved to " + save + ": it is a scene file\n"},
       Bytes(scene_)},
      {"Ctrl-C at the rename",
       scene_,
       RunOptions().Set("VEXAL_HOST_SIGNAL_AT_RENAME", std::to_string(SIGINT)),
       nullptr,
       nullptr,
       128 + SIGINT,
       {saved, interrupted},
       ""},
      {"the reader of standard output gone", scene_, RunOptions().OutputClosed(), nullptr, nullptr, 0, {saved}, ""},
      {"Ctrl-C during the import, the console going to a pipe",
       engineScene,
       RunOptions().Set("VEXAL_HOST_SIGNAL_DURING_LOAD", std::to_string(SIGINT)),
       nullptr,
       nullptr,
       128 + SIGINT,
       {interrupted},
       "earlier"},
      {"the lock file the run waits on removed, and another run locking the new one",
       scene_,
       // The run stops each time it waits on a lock file: first on the one held here, then,
       // once that one is gone, on the new one the other run holds.
       RunOptions().Set("VEXAL_HOST_SIGNAL_AT_LOCK_WAIT", std::to_string(SIGSTOP)),
       [&] {
         fs::create_directories(PrefsFolder());
         heldLock = holdLock();
       },
       [&](RunningProgram& run) {
         ASSERT_TRUE(run.WaitUntilStopped(240000)) << "the run waits on the lock";
         fs::remove(lockFile);
         const int other = holdLock();
         ::close(heldLock);
         run.Signal(SIGCONT);
         EXPECT_TRUE(run.WaitUntilStopped(240000)) << "the run went on beside the run that holds the new lock file";
         ::close(other);
         run.Signal(SIGCONT);
       },
       0,
       {saved},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.scene == engineScene && !library) continue;
    fs::remove(save);
    std::ofstream(save) << "earlier";
    if (c.before) c.before();
    RunningProgram program(HostCommand({"--save", save, "open", c.scene}), c.options);
    if (c.meanwhile) c.meanwhile(program);
    const ProgramRun run = program.Finish();
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    size_t at = 0;
    for (const std::string& line : c.says) {
      at = run.err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << " in order in:\n" << run.err;
    }
    if (const json doc = ReadJson(save); c.kept.empty())
      EXPECT_TRUE(doc.is_object() && doc["objects"].size() == 1u) << Bytes(save);
    else
      EXPECT_TRUE(Bytes(save) == c.kept) << "the file there is kept as it was";
    EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
    // Every line the console printed is whole, however the run ended.
    if (!c.options.outputClosed) {
      EXPECT_FALSE(run.out.empty());
      EXPECT_EQ(run.out.empty() ? ' ' : run.out.back(), '\n');
    }
  }
}

// Nothing the host reads waits on what is no regular file, and every refusal is in the
// host's words; an empty value (a variable that was not set) is a bad call. Before,
// `--doc FIFO` and `--script FIFO` waited for a writer for good, `--doc FOLDER` and
// `--doc /dev/null` were "not a document" or "the file cannot be read", and an empty
// value ran as if the option was not given (exit status 0, nothing saved).
TEST_F(HostProgram, NothingTheHostReadsBlocksAndAnEmptyValueIsABadCall) {
  const std::string fifo = Path("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(Path("folder.json"));
  struct Case {
    std::vector<std::string> args;
    std::string says;  // the first line on standard error
  };
  const Case cases[] = {
      {{"--doc", fifo, "command", "1027292"},
       "vexal-host: the document " + fifo + " cannot be loaded: not a regular file"},
      {{"--doc", Path("folder.json"), "command", "1027292"},
       "vexal-host: the document " + Path("folder.json") + " cannot be loaded: a folder"},
      {{"--doc", "/dev/null", "command", "1027292"},
       "vexal-host: the document /dev/null cannot be loaded: not a regular file"},
      {{"--script", fifo, "open", scene_}, "vexal-host: the script " + fifo + " cannot be used"},
      {{"--save", "", "open", scene_}, "vexal-host: --save needs a value"},
      {{"--doc", "", "command", "1027292"}, "vexal-host: --doc needs a value"},
      {{"--script", "", "open", scene_}, "vexal-host: --script needs a value"},
      {{"--plugins", "", "open", scene_}, "vexal-host: --plugins needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // A run that waits is ended after a while, so that the test says so and goes on.
    const HostRun run = Host(c.args, {"timeout", "20"});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.says);
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
  }
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

// Every text a line of the program's own echoes is escaped, whatever the line (they all go
// through one function). Before, the refusal of a save path that begins as a scene file
// printed the path as it was, so that an ESC in a file name reached the terminal.
TEST_F(HostProgram, EveryEchoedTextIsEscaped) {
  const std::string named = Path("a\x1b]0;owned\x07\x1b[2Jz.json");
  fs::copy_file(scene_, named);
  const HostRun run = Host({"--save", named, "open", Path("other.VEXAL")});
  EXPECT_EQ(run.exitCode, 2) << run.Text();
  EXPECT_EQ(run.err, "vexal-host: the document cannot be saved to " + Path("a\\x1b]0;owned\\x07\\x1b[2Jz.json") +
                         ": it is a scene file\n");
}

// --- scripts ----------------------------------------------------------------------------------------

// The first step that cannot be carried out ends the run before anything is imported
// or saved. Before, each printed a note, the import ran with the dialog's defaults and
// the run ended with exit status 0. What no run can carry out (a dialog that no plug-in
// defines, steps after a close) is refused before the action; an entry still unused when
// the action ends (the dialog never opened) means the run did not go as written, and
// nothing is saved. Before, those ran with the last-used options, and the unused entry
// was counted in a note after the save, with exit status 0.
TEST_F(HostProgram, AScriptStepThatCannotBeCarriedOutEndsTheRun) {
  struct Case {
    const char* dialogs;  // the script's "dialogs"
    const char* why;
    bool beforeTheAction = false;
  };
  const Case cases[] = {
      {R"([{"id":11001,"steps":[{"set":12101,"value":true}]}])", "dialog 11001: no plug-in defines this dialog", true},
      {R"([{"id":11000},{"id":20000},{"id":0}])", "dialog 0: no plug-in defines this dialog", true},
      {R"([{"id":11000,"steps":[{"set":12101,"value":true},{"close":"ok"},{"set":12102,"value":true}]}])",
       "dialog 11000, step 2: comes after the close at step 1", true},
      {R"([{"id":11000,"close":"ok","steps":[{"close":"cancel"},{"press":11100}]}])",
       "dialog 11000, step 1: comes after the close at step 0", true},
      {R"([{"id":11000},{"id":11000,"steps":[{"set":12101,"value":true}]}])",
       "dialog 11000: the entry was not used, the dialog did not open"},
      {R"([{"id":21500},{"id":20000},{"id":21500}])",
       "dialog 21500: the entry was not used, the dialog did not open (and 1 more)"},
      {R"([{"id":11000,"steps":[{"set":99999,"value":true}]}])", "dialog 11000, step 0: no gadget 99999"},
      {R"([{"id":11000,"steps":[{"set":12101,"value":true},{"choose":11404,"label":"Mine"}]}])",
       "dialog 11000, step 1: gadget 11404 has no entry \"Mine\""},
      {R"([{"id":11000,"steps":[{"set":12206,"value":42}]}])", "dialog 11000, step 0: gadget 12206 has no entry 42"},
      {R"([{"id":11000,"steps":[{"set":12101,"value":"yes"}]}])",
       "dialog 11000, step 0: gadget 12101 takes true or false"},
      {R"([{"id":11000,"steps":[{"set":11306,"value":true}]}])", "dialog 11000, step 0: gadget 11306 is disabled"},
      {R"([{"id":11000,"steps":[{"press":11100},{"set":12101,"value":true}]}])",
       "dialog 11000: closed at step 0, 1 steps not played"},
      {R"([{"id":20000,"steps":[{"tree":20002,"click":{"row":99,"column":"cobj"}}]}])",
       "dialog 20000, step 0: gadget 20002 shows no row 99"},
  };
  const std::string out = Path("out.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogs);
    const std::string script = Script("script.json", std::string(R"({"dialogs":)") + c.dialogs + "}");
    const HostRun run = Host({"--script", script, "--save", out, "open", scene_});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the script " + script + " cannot be carried out: " + c.why + "\n"))
        << run.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(run.Has("File Opened from File Menu: " + scene_), !c.beforeTheAction) << run.Text();
  }
}

// An answer that no message box asked for, or an Escape at a poll the run did not come
// to, is refused as an unused file or dialog entry is: nothing saved, exit status 2.
// Before, both ran and saved with exit status 0.
TEST_F(HostProgram, AnUnusedAnswerOrEscapeIsRefused) {
  struct Case {
    const char* script;
    const char* why;
  };
  const Case cases[] = {
      {R"({"answers": [6]})", "answers: 6 was not used, no message box asked for it\n"},
      {R"({"answers": [7, 6]})", "answers: 7 was not used, no message box asked for it (and 1 more)\n"},
      {R"({"escapeAtPoll": 1000000})", "escapeAtPoll was not used, the run looked at Escape "},
      {R"({"dialogs": [{"id": 11000, "steps": [{"answer": 1}]}]})", "answers: 1 was not used"},
  };
  const std::string out = Path("out.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string script = Script("script.json", c.script);
    const HostRun run = Host({"--script", script, "--save", out, "open", scene_});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the script " + script + " cannot be carried out: " + c.why)) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// The dialog scripts' first worked example (docs/import.md), carried out as written.
TEST_F(HostProgram, TheReadmeOptionsExampleIsCarriedOut) {
  const std::string script = Script("options.json", R"({"dialogs": [{"id": 11000, "steps": [
      {"set": 11304, "value": true},
      {"set": 12101, "value": true}, {"set": 12102, "value": true},
      {"set": 12302, "value": false},
      {"set": 12371, "value": 40}]}]})");
  const HostRun run = Host({"--script", script, "--save", Path("house.json"), "open", scene_});
  ASSERT_EQ(run.exitCode, 0) << run.Text();
  bool camera = false;
  const json document = ReadJson(Path("house.json"));
  for (const json& o : document["objects"])
    Walk(o, [&](const json& object) { camera = camera || object.value("type", 0) == kCamera; });
  EXPECT_FALSE(camera);
}

// As docs/import.md says: the options dialog starts from the last options used, so a run
// without a script builds as the last run with options did, until the preset "Settings
// at the start" brings back the defaults, for its run and the next.
TEST_F(HostProgram, TheDialogStartsFromTheLastOptionsUntilTheDefaultsAreChosen) {
  const std::string camerasOff =
      Script("off.json", R"({"dialogs": [{"id": 11000, "steps": [{"set": 12302, "value": false}]}]})");
  const std::string defaults =
      Script("defaults.json",
             R"({"dialogs": [{"id": 11000, "steps": [{"choose": 11404, "label": "Settings at the start"}]}]})");
  struct Step {
    const char* what;
    std::string script;
    bool cameras;
  };
  const Step steps[] = {{"the first run", "", true},
                        {"cameras off", camerasOff, false},
                        {"no script after it", "", false},
                        {"the defaults chosen", defaults, true},
                        {"no script after them", "", true}};
  // The shipped example, which has cameras, on a copy: the import writes textures beside it.
  const std::string house = Path("example.VEXAL");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", house);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<std::string> args = {"--save", Path("house.json"), "open", house};
    if (!step.script.empty()) args.insert(args.begin(), {"--script", step.script});
    const HostRun run = Host(args);
    ASSERT_EQ(run.exitCode, 0) << run.Text();
    bool camera = false;
    const json document = ReadJson(Path("house.json"));
    for (const json& o : document["objects"])
      Walk(o, [&](const json& object) { camera = camera || object.value("type", 0) == kCamera; });
    EXPECT_EQ(camera, step.cameras);
  }
}

// --- preferences ------------------------------------------------------------------------------------

// A preset saved in one run is there in the next (the dialog scripts' second example in docs/import.md); the
// file is the user's alone and no temporary is left. Before, the second run noted
// `gadget 11404 has no entry "By story"` and imported with the defaults.
TEST_F(HostProgram, APresetSavedInOneRunIsChosenInTheNext) {
  const std::string save = Script(
      "save.json",
      R"({"renames": ["By story"], "dialogs": [{"id": 11000, "steps": [{"set": 12101, "value": true}, {"press": 11408}]}]})");
  const std::string use =
      Script("use.json", R"({"dialogs": [{"id": 11000, "steps": [{"choose": 11404, "label": "By story"}]}]})");
  const HostRun first = Host({"--script", save, "open", scene_});
  ASSERT_EQ(first.exitCode, 0) << first.Text();
  struct stat st {};
  ASSERT_EQ(::stat(PrefsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Temporaries(PrefsFolder()), std::vector<std::string>{});

  const HostRun second = Host({"--script", use, "open", scene_});
  EXPECT_EQ(second.exitCode, 0) << second.Text();
  EXPECT_EQ(second.Result(), "result: 0");
}

// A damaged or unusable preferences file is moved aside with a warning and the run goes
// on with the defaults, then leaves a sound file. Before, nothing was read or written.
TEST_F(HostProgram, ADamagedPreferencesFileIsMovedAsideAndTheRunGoesOn) {
  struct Case {
    const char* what;
    const char* text;  // null: a folder in its place
    const char* why;
  };
  const Case cases[] = {
      {"not JSON", "{\"format\": \"vexal-host-pref", "cannot be used ("},
      {"another format", R"({"format": "vexal-document", "version": 1, "plugins": []})", "not vexal-host-preferences"},
      {"a damaged container",
       R"({"format": "vexal-host-preferences", "version": 1, "plugins": [{"id": 5, "data": 7}]})", "plugins[0].data"},
      {"a folder", nullptr, "cannot be used (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(PrefsFolder());
    fs::create_directories(PrefsFolder());
    fs::permissions(PrefsFolder(), fs::perms::owner_all);
    if (c.text)
      std::ofstream(PrefsFile()) << c.text;
    else
      fs::create_directory(PrefsFile());
    const HostRun run = Host({"open", scene_});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: Warning: the preferences file " + PrefsFile())) << run.err;
    EXPECT_TRUE(Contains(run.err, c.why)) << run.err;
    EXPECT_TRUE(Contains(run.err, "it is moved to " + PrefsFile() + ".damaged and the defaults are used")) << run.err;
    EXPECT_TRUE(fs::exists(PrefsFile() + ".damaged"));
    EXPECT_EQ(ReadJson(PrefsFile()).value("format", ""), "vexal-host-preferences");
  }
}

// A damaged document or preferences file is worded as a script is: the line and column
// where it stops being JSON, or where something follows its end. Before, both were
// said with the JSON library's exception text ("[json.exception.parse_error.101] ...").
TEST_F(HostProgram, ADamagedDocumentOrPreferencesFileIsPlacedAsAScriptIs) {
  struct Case {
    bool preferences;
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {true, "{\"format\": \"vexal-host-pref\n", "not valid JSON: line 1, column 28"},
      {true, "{\"format\": \"vexal-host-preferences\", \"version\": 1, \"plugins\": []}\n]",
       "something follows the document's end at line 2, column 1"},
      {false, R"({"objects":[]} x)", "something follows the document's end at line 1, column 16"},
      {false, "{\n  \"objects\": [\n    1,,\n", "not valid JSON: line 3, column 7"},
  };
  const std::string out = Path("out.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(PrefsFolder());
    fs::create_directories(PrefsFolder());
    fs::permissions(PrefsFolder(), fs::perms::owner_all);
    if (c.preferences) {
      std::ofstream(PrefsFile()) << c.text;
      const HostRun run = Host({"open", scene_});
      EXPECT_EQ(run.exitCode, 0) << run.Text();
      EXPECT_TRUE(Contains(run.err, "vexal-host: Warning: the preferences file " + PrefsFile() + " cannot be used (" +
                                        c.why + "); it is moved"))
          << run.err;
      continue;
    }
    const std::string doc = Script("doc.json", c.text);
    const HostRun run = Host({"--doc", doc, "--save", out, "open", scene_});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_TRUE(
        Contains(run.err, "vexal-host: the document " + doc + " cannot be loaded: not a document: " + c.why + "\n"))
        << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// The user's own folder open to others is used as it is, and said once; hosts at once
// leave a whole file.
TEST_F(HostProgram, AnOpenPreferencesFolderIsUsedAsFoundAndHostsAtOnceLeaveAWholeFile) {
  fs::create_directories(PrefsFolder());
  ::chmod(PrefsFolder().c_str(), 0755);
  const std::string note =
      "the preferences folder " + PrefsFolder() + " is open to others (mode 0755); it is used as it is";
  const HostRun run = Host({"open", scene_});
  EXPECT_EQ(run.exitCode, 0) << run.Text();
  const size_t at = run.err.find(note);
  EXPECT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(note, at + 1), std::string::npos) << "said once: " << run.err;
  struct stat st {};
  ASSERT_EQ(::stat(PrefsFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::vector<std::thread> hosts;
  std::vector<int> codes(3, -1);
  for (size_t i = 0; i < codes.size(); ++i)
    hosts.emplace_back([&, i] { codes[i] = VexalHost({"open", scene_}).exitCode; });
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
  EXPECT_EQ(ReadJson(PrefsFile()).value("format", ""), "vexal-host-preferences");
  EXPECT_EQ(Temporaries(PrefsFolder()), std::vector<std::string>{});
}

// --- failures say why -------------------------------------------------------------------------------

// Before, each printed only "loading X failed (-1)".
TEST_F(HostProgram, AFileThatCannotBeOpenedSaysWhy) {
  fs::create_directory(Path("folder.VEXAL"));
  ASSERT_EQ(::mkfifo(Path("fifo.VEXAL").c_str(), 0600), 0);
  std::ofstream(Path("locked.VEXAL")) << "VXALBIN";
  fs::permissions(Path("locked.VEXAL"), fs::perms::none);
  const bool root = ::geteuid() == 0;  // reads every file
  struct Case {
    std::string file;
    const char* why;
  };
  const Case cases[] = {
      {Path("missing.VEXAL"), "no such file"},
      {Path("folder.VEXAL"), "a folder"},
      {Path("fifo.VEXAL"), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {Path("locked.VEXAL"), root ? nullptr : "permission denied"},
  };
  for (const Case& c : cases) {
    if (!c.why) continue;
    for (const char* action : {"open", "merge"}) {
      SCOPED_TRACE(c.file + " " + action);
      const HostRun run = Host({action, c.file});
      EXPECT_EQ(run.exitCode, 1) << run.Text();
      EXPECT_EQ(run.Result(), "result: -1") << run.Text();
      EXPECT_TRUE(Contains(run.err, "vexal-host: loading " + c.file + " failed: " + c.why + "\n")) << run.err;
    }
  }
}

// --quiet keeps the lines that say what went wrong: the console's "Error:" line that
// names the place in the file, and the message box. Before, only the result line.
TEST_F(HostProgram, QuietShowsErrorsAndMessageBoxes) {
  scenewriter::Scene scene = house::HouseScene();
  scene.uvws[0].count = 1;  // its corners' pairs follow all the same
  const std::string damaged = Path("damaged.VEXAL");
  ASSERT_TRUE(scenewriter::WriteFile(scene, damaged));
  const HostRun loud = Host({"merge", damaged});
  const HostRun quiet = Host({"--quiet", "merge", damaged});
  EXPECT_EQ(quiet.exitCode, 1);
  std::vector<std::string> problems;
  for (const std::string& line : loud.out)
    if (line.rfind("Error:", 0) == 0 || line.rfind("Warning:", 0) == 0) problems.push_back(line);
  problems.push_back(loud.Result());
  ASSERT_GT(problems.size(), 1u) << loud.Text();
  EXPECT_EQ(quiet.out, problems) << quiet.Text();
  EXPECT_TRUE(Contains(quiet.out.front(), "(section uvw, record ")) << quiet.Text();
  EXPECT_TRUE(Contains(quiet.err, "[warning] ")) << quiet.err;
}

// --- what was built ---------------------------------------------------------------------------------

// A save says where it went, also under --quiet, on standard error with the host's other
// notes, so that standard output still ends with the result line. Before, nothing did.
TEST_F(HostProgram, ASaveSaysWhereItWentAlsoWhenQuiet) {
  struct Case {
    std::string name;
    std::string shown;  // control characters escaped, as the host's other lines show them
  };
  for (const Case& c : {Case{"house.json", "house.json"}, Case{"a\x1b[31mz.json", "a\\x1b[31mz.json"}}) {
    SCOPED_TRACE(c.shown);
    const HostRun run = Host({"--quiet", "--save", Path(c.name), "open", scene_});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_EQ(run.out, std::vector<std::string>{"result: 0"});
    EXPECT_EQ(run.err, "vexal-host: the document is saved to " + Path(c.shown) + "\n");
    EXPECT_TRUE(ReadJson(Path(c.name)).is_object());
  }
}

// --outline prints the built tree before the result line, one line an object indented
// by depth, with type names in place of the document's numbers; also under --quiet. The
// example docs/import.md shows it on, on a copy: the import writes textures beside the scene.
TEST_F(HostProgram, TheOutlineShowsTheBuiltTree) {
  fs::create_directory(Path("example"));
  const std::string house = Path("example/house.VEXAL");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", house);
  const HostRun run = Host({"--quiet", "--outline", "open", house});
  ASSERT_EQ(run.exitCode, 0) << run.Text();
  ASSERT_GT(run.out.size(), 20u) << run.Text();
  EXPECT_EQ(run.out.front(), "\"house\" Null; tags: Vexal Import");
  EXPECT_EQ(run.Result(), "result: 0");
  const auto at = [&](const std::string& line) { return std::find(run.out.begin(), run.out.end(), line); };
  const auto brick = at("  \"Brick\" Null; tags: Texture \"Brick\"");
  ASSERT_NE(brick, run.out.end()) << run.Text();
  EXPECT_EQ(*std::next(brick),
            "    \"Walls - Exterior :: Brick\" Polygon, 102 points, 68 polygons; tags: Phong, UVW, Normal");
  for (const std::string line : {"    \"Roof :: Concrete\" Polygon, 4 points, 1 polygon; tags: Phong, UVW, Normal",
                                 "  \"Lights\" Null; tags: Vexal Keep Order", "    \"Sun :: 1\" Light; tags: Target",
                                 "      \"Street View :: 1\" Camera; tags: Target"})
    EXPECT_NE(at(line), run.out.end()) << line << "\n" << run.Text();
  const HostRun empty = Host({"--quiet", "--outline", "command", "1027292"});
  EXPECT_EQ(empty.out, (std::vector<std::string>{"(no objects)", "result: 0"})) << empty.Text();
  // A quote or a backslash in a name is escaped, so that the name ends at its quote and
  // a backslash never reads as an escaped control character.
  scenewriter::Scene quoted = house::HouseScene();
  quoted.shaders[0].name = "Con\"cr\\e\x1b";
  ASSERT_TRUE(scenewriter::WriteFile(quoted, Path("quoted.VEXAL")));
  const HostRun names = Host({"--quiet", "--outline", "open", Path("quoted.VEXAL")});
  const std::string shown = R"("Con\"cr\\e\x1b")";
  EXPECT_NE(std::find(names.out.begin(), names.out.end(), "  " + shown + " Null; tags: Texture " + shown),
            names.out.end())
      << names.Text();
}

// --- the console ------------------------------------------------------------------------------------

// Names reach the console as they are; only control characters and bytes that are not
// UTF-8 are escaped: in the plug-in's lines (the scene file's name, a parameter's name
// from the file) and in the host program's own (a path it cannot load). Before, "ß",
// "Ü", "€" and "—" were shown as a stray byte and a C1 control, and the host's own
// lines passed an ESC to the terminal.
TEST_F(HostProgram, TheConsoleShowsNamesAsTheyAreAndEscapesControls) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
    // What the plug-in's lines show where it differs: the plug-in has the file's texts
    // and the file's name decoded, a byte that is not UTF-8 as U+FFFD.
    std::string decoded = "";
  };
  const Case cases[] = {
      {"ESC", "a\x1b[31mz", "a\\x1b[31mz"},
      {"BEL", "a\x07z", "a\\x07z"},
      {"DEL", "a\x7fz", "a\\x7fz"},
      {"a C1 control", "a\xC2\x9Bz", "a\\u009bz"},
      {"a byte that is not UTF-8", "a\xFFz", "a\\xffz", "a\uFFFDz"},
      {"sharp s", "Straße", "Straße"},
      {"U with umlaut", "Übersicht", "Übersicht"},
      {"euro sign", "5€", "5€"},
      {"em dash", "A—B", "A—B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scenewriter::Scene scene = house::HouseScene();
    scene.lights[0].params.params = {scenewriter::Param::None("C4D_GEN_" + c.name)};
    const std::string file = Path(c.name + ".VEXAL");
    ASSERT_TRUE(scenewriter::WriteFile(scene, file));
    const HostRun run = Host({"open", file});
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    const std::string decoded = c.decoded.empty() ? c.shown : c.decoded;
    EXPECT_TRUE(run.Has("Filename:  " + decoded + ".VEXAL")) << run.Text();
    EXPECT_TRUE(run.Has("Warning: Parameter not valid: C4D_GEN_" + decoded)) << run.Text();
    const HostRun missing = Host({"open", Path("missing " + c.name + ".VEXAL")});
    const std::string line = "vexal-host: loading " + Path("missing ") + c.shown + ".VEXAL failed: no such file\n";
    EXPECT_TRUE(Contains(missing.err, line)) << missing.err;
    fs::remove(file);
  }
}

TEST_F(HostProgram, AnUnknownShortOptionIsNamed) {
  const HostRun run = Host({"-q", "open", scene_});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "vexal-host: unknown option -q\n")) << run.err;
  EXPECT_FALSE(Contains(run.err, "one action is needed")) << run.err;
}

// A bad call names what was not understood, then one usage line and where the rest is,
// before anything runs. Before, each printed "one action is needed" and the whole help,
// an unregistered command ended with exit status 1 and named none of the registered ones,
// and a run without a plug-in module went on to fail in the action.
TEST_F(HostProgram, ACallThatIsNotUnderstoodIsNamed) {
  const std::string good = Path("good.json");
  const std::string empty = Path("no-plugins");
  fs::create_directory(empty);
  struct Case {
    std::vector<std::string> args;
    std::string says;
    bool usage = true;
  };
  const Case cases[] = {
      {{good, "open", scene_}, "vexal-host: unexpected argument " + good},
      {{"open", scene_, good}, "vexal-host: unexpected argument " + good},
      {{"open"}, "vexal-host: open needs a FILE"},
      {{"merge"}, "vexal-host: merge needs a FILE"},
      {{"--quiet", "command"}, "vexal-host: command needs an ID"},
      {{"--save", "open", scene_}, "vexal-host: --save took \"open\" as its value"},
      {{"--doc", "merge", scene_}, "vexal-host: --doc took \"merge\" as its value"},
      {{}, "vexal-host: no action: open FILE, merge FILE or command ID"},
      {{"command", "1"}, "vexal-host: no command 1 is registered; the registered ones are 1027288 ("},
      {{"command", "x1027288"}, "vexal-host: no command x1027288 is registered; the registered ones are 1027288 ("},
      {{"--plugins", empty, "open", scene_}, "vexal-host: no plug-in module in --plugins " + empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(run.Has("File Opened")) << run.Text();
    const std::string usage =
        "usage: vexal-host [--plugins DIR] [--script FILE] [--doc FILE] [--save FILE] [--compress] "
        "[--images-from DIR]\n                  [--outline] [--commands] [--quiet] [--] ACTION\nsee vexal-host --help\n";
    if (c.usage) {
      EXPECT_TRUE(Contains(run.err, "\n" + usage)) << run.err;
      EXPECT_FALSE(Contains(run.err, "exit status:")) << run.err;  // not the whole help
    }
  }
}

// A file given where another kind is expected is called what it is, and a saved
// document alone can be outlined or saved again. Before, a document to merge got "no scene
// loader accepts", a scene given to --doc the JSON parser's words, a scene named .bin no
// word about the name, and --doc without an action was a bad call; a GLB file given to
// open, --doc or --script was not called one, and --save x.gltf wrote the document's JSON.
TEST_F(HostProgram, EachFileIsCalledWhatItIsAndADocumentAloneCanBeLookedAt) {
  const std::string good = Path("good.json"), bin = Path("house.bin"), again = Path("again.json");
  const std::string glb = Path("house.glb"), gltf = Path("house.gltf");
  ASSERT_EQ(Host({"--save", good, "open", scene_}).exitCode, 0);
  ASSERT_EQ(Host({"--doc", good, "--save", glb}).exitCode, 0);
  fs::copy_file(scene_, bin);
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  const Case cases[] = {
      {{"merge", good}, 1, "vexal-host: merge needs a scene file; " + good + " is a document: load it with --doc\n"},
      {{"open", good}, 1, "vexal-host: open needs a scene file; " + good + " is a document: load it with --doc\n"},
      {{"--doc", scene_, "command", "1027292"},
       2,
       "vexal-host: the document " + scene_ + " cannot be loaded: " + scene_ + " is a scene file: open it with open\n"},
      {{"open", bin},
       1,
       "vexal-host: no scene loader accepts " + bin +
           ": it begins as a scene file, and named house.bin.VEXAL it would be taken\n"},
      {{"open", glb}, 1, "vexal-host: open needs a scene file; " + glb + " is a binary glTF file\n"},
      {{"--doc", glb, "--outline"},
       2,
       "vexal-host: the document " + glb + " cannot be loaded: " + glb + " is a binary glTF file, not a document\n"},
      {{"--script", glb, "open", scene_},
       2,
       "vexal-host: the script " + glb + " cannot be used: " + glb + " is a binary glTF file, not a dialog script\n"},
      {{"--doc", good, "--save", gltf},
       2,
       "vexal-host: the document cannot be saved to " + gltf +
           ": glTF's text form is not written; a name ending .glb saves binary glTF\n"},
      {{"--doc", good, "--save", again}, 0, "vexal-host: the document is saved to " + again + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.exitCode, c.exit) << run.Text();
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
  EXPECT_EQ(Bytes(again), Bytes(good));
  EXPECT_FALSE(fs::exists(gltf));
  const HostRun outline = Host({"--quiet", "--doc", good, "--outline"});
  EXPECT_EQ(outline.exitCode, 0) << outline.Text();
  ASSERT_GT(outline.out.size(), 2u) << outline.Text();
  EXPECT_EQ(outline.out.front(), "\"house\" Null; tags: Vexal Import");
  EXPECT_EQ(outline.out.back(), "result: 0");
}

// A script or a save path that cannot be used says why, in the system's words, before
// anything runs. Before, a script was "cannot be read" or "not a JSON object" without a
// reason or a place, and a save folder that was not there was found after the import.
TEST_F(HostProgram, AScriptOrASaveFolderThatCannotBeUsedSaysWhyBeforeTheAction) {
  fs::create_directory(Path("folder.json"));
  fs::create_directory(Path("locked"));
  fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  std::ofstream(Path("plain")) << "x";
  const std::string broken = Script("broken.json", "{\"files\": [\n  \"a\",,\n]}");
  const std::string array = Script("array.json", "[1]");
  const bool root = ::geteuid() == 0;  // writes into every folder
  struct Case {
    std::vector<std::string> args;  // before the action
    std::string says;
  };
  const std::string saveTo = "vexal-host: the document cannot be saved to ";
  const Case cases[] = {
      {{"--script", Path("missing.json")},
       "vexal-host: script: " + Path("missing.json") + " cannot be read: no such file"},
      {{"--script", Path("folder.json")}, "vexal-host: script: " + Path("folder.json") + " cannot be read: a folder"},
      {{"--script", broken}, "vexal-host: script: not valid JSON: line 2, column 7"},
      {{"--script", array}, "vexal-host: script: not a JSON object"},
      {{"--save", Path("none/out.json")},
       saveTo + Path("none/out.json") + ": its folder " + Path("none") + ": no such file"},
      {{"--save", Path("plain/out.json")},
       saveTo + Path("plain/out.json") + ": its folder " + Path("plain") + " is not a folder"},
      {{"--save", Path("locked/out.json")},
       root ? "" : saveTo + Path("locked/out.json") + ": its folder " + Path("locked") + ": permission denied"},
      // The path echoed cut as every echoed word of a call is.
      {{"--save", Path(std::string(300, 'n'))},
       saveTo + Path(std::string(300, 'n')).substr(0, 200) + "\u2026: file name too long"},
  };
  for (const Case& c : cases) {
    if (c.says.empty()) continue;
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"open", scene_});
    const HostRun run = Host(args);
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(Contains(run.err, c.says + "\n")) << run.err;
    EXPECT_FALSE(run.Has("File Opened from File Menu: " + scene_)) << run.Text();
  }
  fs::permissions(Path("locked"), fs::perms::owner_all);
}

// A script number is taken as written or the script is refused before the action,
// naming the entry (as a misspelt action is named); a number past a double's range is JSON the host cannot read, with
// its place. Before, 1e999 killed the host (SIGABRT) and 32-bit wrap-around read
// 4294967299 as 3, 4294978296 as dialog 11000; an escapeAtPoll of 0 never fired.
TEST_F(HostProgram, AScriptNumberIsReadAsWrittenOrTheScriptIsRefused) {
  struct Case {
    std::string script;
    std::string says;
  };
  const std::string digits401 = "1" + std::string(400, '0');
  const Case cases[] = {
      {R"({"dialogs":[{"id":11000,"steps":[{"set":12101,"value":1e999}]}]})", "not valid JSON: line 1, column 59"},
      {"{\n  \"escapeAtPoll\": 1e999}", "not valid JSON: line 2, column 23"},
      {R"({"answers":[)" + digits401 + "]}", "not valid JSON: line 1, column 413"},
      {R"({"escapeAtPoll": 4294967299})", "escapeAtPoll is an integer: 4294967299 is not from 1 to 2147483647"},
      {R"({"escapeAtPoll": 0})", "escapeAtPoll is an integer: 0 is not from 1 to 2147483647"},
      {R"({"escapeAtPoll": -3})", "escapeAtPoll is an integer: -3 is not from 1 to 2147483647"},
      {R"({"answers": [4294967302]})", "answers are integers: 4294967302 is not from -2147483648 to 2147483647"},
      {R"({"dialogs": [{"id": 4294978296}]})",
       "a dialog entry needs an id: 4294978296 is not from -2147483648 to 2147483647"},
      {R"({"dialogs": [{"id": 11000, "steps": [{"answer": -4294967290}]}]})",
       "dialog 11000, step 0: answer needs an integer: -4294967290 is not from -2147483648 to 2147483647"},
      {R"({"dialogs": [{"id": 11000, "steps": [{"set": 4294979397, "value": 1}]}]})",
       "dialog 11000, step 0: set needs a gadget id: 4294979397 is not from -2147483648 to 2147483647"},
      // Not a number, but read as exactly: a misspelt action is named.
      {R"({"dialogs": [{"id": 11000, "steps": [{"sett": 12101, "value": true}]}]})",
       "dialog 11000, step 0: a step names no action (unknown key \"sett\")"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 80));
    const HostRun run = Host({"--script", Script("n" + std::to_string(++n) + ".json", c.script), "open", scene_});
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: script: " + c.says + "\n")) << run.err;
    EXPECT_FALSE(run.Has("File Opened from File Menu: " + scene_)) << run.Text();
  }
}

// A script is read exactly, at any depth: one declaration of what the script, its
// entries, steps and tree actions hold is what the checker checks and all the player
// reads, and every refusal says only what is wrong, with the script's text cut short.
// Before: a value nested 150,000 levels deep ended the host by SIGSEGV; a tree's channel
// 4294967297 played as 1 and 1.5e300 went through an out-of-range conversion; text after
// the object was refused with an empty reason; a NUL byte ended the script there; a key
// given twice took its last value; a set without a value was said to have a bad id; a
// press on a check box did nothing; and a 10 MB text was echoed whole (all exit 0 but
// the first, the empty reason and the set).
TEST_F(HostProgram, AScriptIsReadExactlyAtAnyDepth) {
  struct Case {
    std::string script;
    std::string why;
    bool played = false;  // refused as the step is played, not as the script is read
  };
  const auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string huge(10 << 20, 'A');
  const std::string cut = std::string(200, 'A') + "\u2026";
  const auto options = [](const std::string& steps) { return R"({"dialogs":[{"id":11000,"steps":[)" + steps + "]}]}"; };
  const auto chooser = [](const std::string& step) { return R"({"dialogs":[{"id":20000,"steps":[)" + step + "]}]}"; };
  const Case cases[] = {
      // a deep value
      {options(R"({"set":12112,"value":)" + nested(150000) + "}"), "nested too deeply"},
      {options(R"({"set":12112,"value":"-","more":)" + nested(150000) + "}"), "nested too deeply"},
      {R"({"files":)" + nested(65) + "}", "nested too deeply"},
      // a tree step's numbers and keys
      {chooser(R"({"tree":20002,"header":{"column":"name","channel":4294967297}})"),
       "dialog 20000, step 0: header channel is an integer: 4294967297 is not from -2147483648 to 2147483647"},
      {chooser(R"({"tree":20002,"header":{"column":"name","channel":1.5e300}})"),
       "dialog 20000, step 0: header channel is an integer: found 1.5e+300"},
      {chooser(R"({"tree":20002,"header":{"column":"name","double":1}})"),
       "dialog 20000, step 0: header double is true or false: found 1"},
      {chooser(R"({"tree":20002,"click":{"row":0,"column":"cobj","right":"yes"}})"),
       "dialog 20000, step 0: click right is true or false: found \"yes\""},
      // One wording for every boolean. Before, "open value must be true or false".
      {chooser(R"({"tree":20002,"open":{"row":0,"value":"yes"}})"),
       "dialog 20000, step 0: open value is true or false: found \"yes\""},
      {chooser(R"({"tree":20002,"click":{"row":4294967296,"column":"cobj"}})"),
       "dialog 20000, step 0: click needs a row (index or name): 4294967296 is not from -2147483648 to 2147483647"},
      {chooser(R"({"tree":20002,"doubleClick":{"row":0,"column":"cobj","right":true}})"),
       "dialog 20000, step 0: unknown key \"right\" in doubleClick"},
      {options(R"({"set":12101,"value":true,"label":"x"})"), "dialog 11000, step 0: unknown key \"label\""},
      {R"({"dialogs":[{"id":11000,"step":[{"set":12101,"value":true}]}]})", "dialog 11000: unknown key \"step\""},
      // what is refused, and why
      {R"({"dialogs":[]} x)", "something follows the script's end at line 1, column 16"},
      {"{\"dialogs\":[]}\n{\"dialogs\":[]}", "something follows the script's end at line 2, column 1"},
      {R"({"dialogs":[]}])", "something follows the script's end at line 1, column 15"},
      {std::string("{\"dialogs\":[]}\0{\"unknown\":1}", 28), "a NUL byte at line 1, column 15; no script holds one"},
      {R"({"dialogs":[{"id":11001,"id":11000}]})", "dialog 0: id given twice"},
      {R"({"dialogs":[{"id":11000},{"id":11000,"close":"ok","close":"cancel"}]})", "dialog 11000: close given twice"},
      {options(R"({"close":"ok","close":"cancel"})"), "dialog 11000, step 0: close given twice"},
      {R"({"escapeAtPoll":5,"escapeAtPoll":1})", "escapeAtPoll given twice"},
      {options(R"({"set":12101})"), "dialog 11000, step 0: set needs a value"},
      {options(R"({"set":4294979397,"value":true})"),
       "dialog 11000, step 0: set needs a gadget id: 4294979397 is not from -2147483648 to 2147483647"},
      {options(R"({"set":12112,"value":["-"]})"), "dialog 11000, step 0: set needs a value: found an array"},
      {options(R"({"press":12101})"), "dialog 11000, step 0: gadget 12101 is a check box: set it with set", true},
      {options(R"({"press":11404})"), "dialog 11000, step 0: gadget 11404 is a combo box: set it with set", true},
      {options(R"({"choose":11404,"label":")" + huge + R"("})"),
       "dialog 11000, step 0: gadget 11404 has no entry \"" + cut + "\"", true},
      {options(R"({"set":12101,"value":true,")" + huge + R"(":1})"),
       "dialog 11000, step 0: unknown key \"" + cut + "\""},
  };
  const std::string out = Path("out.json");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 100));
    const std::string script = Script("s" + std::to_string(++n) + ".json", c.script);
    const HostRun run = Host({"--script", script, "--save", out, "open", scene_});
    EXPECT_EQ(run.exitCode, 2) << run.Text().substr(0, 2000);
    EXPECT_FALSE(HasResultLine(run)) << run.Text().substr(0, 2000);
    const std::string says =
        c.played ? "vexal-host: the script " + script + " cannot be carried out: " + c.why + "\n"
                 : "vexal-host: the script " + script + " cannot be used\nvexal-host: script: " + c.why + "\n";
    EXPECT_TRUE(Contains(run.err, says)) << run.err.substr(0, 2000);
    EXPECT_LT(run.err.size(), 4000u);
    EXPECT_EQ(run.Has("File Opened from File Menu: " + scene_), c.played) << run.Text().substr(0, 2000);
    EXPECT_FALSE(fs::exists(out));
  }
}

// The save path is taken as it is given ('\' a character of a name, as on every Linux
// path): every check, every line and the write take that one path, and whatever keeps the
// save from its path is said before the action (exit status 2). Before, `--save 'a\b.json'`
// let an empty document replace a/b.json (exit 0), a missing folder and a folder, FIFO or
// device at the path were found only after the action (exit 1).
TEST_F(HostProgram, TheSavePathIsOneSpellingCheckedWholeBeforeTheAction) {
  fs::create_directories(Path("a"));
  std::ofstream(Path("a/b.json")) << "earlier";
  std::ofstream(Path("a\\b.json")) << "earlier";
  ASSERT_EQ(::mkfifo(Path("fifo.json").c_str(), 0600), 0);
  struct Case {
    std::string save;   // as typed
    std::string named;  // as every line names it
    std::vector<std::string> action;
    int exit;
    std::string why;
  };
  const Case cases[] = {
      {Path("a\\b.json"), Path("a\\b.json"), {"command", "1027292"}, 1, "it is empty, and the file there is kept"},
      {Path("nodir\\x/y.json"),
       Path("nodir\\x/y.json"),
       {"open", scene_},
       2,
       "its folder " + Path("nodir\\x") + ": no such file"},
      {folder_.string(), folder_.string(), {"open", scene_}, 2, "a folder"},
      {Path("fifo.json"), Path("fifo.json"), {"open", scene_}, 2, "not a regular file (a pipe)"},
      {"/dev/null", "/dev/null", {"open", scene_}, 2, "not a regular file (a device)"},
      // One word for one kind, named or through a link ("leads to a terminal"). Before,
      // a terminal named was "(a device)", a FIFO "(a FIFO)".
      {"/dev/ptmx", "/dev/ptmx", {"open", scene_}, 2, "not a regular file (a terminal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    std::vector<std::string> args = {"--save", c.save};
    args.insert(args.end(), c.action.begin(), c.action.end());
    const HostRun run = Host(args);
    EXPECT_EQ(run.exitCode, c.exit) << run.Text();
    EXPECT_EQ(HasResultLine(run), c.exit != 2) << run.Text();
    const std::string line = "vexal-host: the document " + std::string(c.exit == 2 ? "cannot be" : "is not") +
                             " saved to " + c.named + ": " + c.why + "\n";
    EXPECT_TRUE(Contains(run.err, line)) << run.err;
    EXPECT_FALSE(Contains(run.err, "the document is saved")) << run.err;
  }
  EXPECT_EQ(Bytes(Path("a/b.json")), "earlier");
  EXPECT_EQ(Bytes(Path("a\\b.json")), "earlier");
  EXPECT_TRUE(fs::is_fifo(Path("fifo.json")));
  EXPECT_FALSE(fs::exists(Path("nodir")));
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
  EXPECT_EQ(Temporaries(Path("a")), std::vector<std::string>{});
}

// A regular file at the save path that the run cannot read may be a scene file: it is
// refused as one, before the action. Before, the check that reads its first bytes took
// it for no scene, and a merge replaced the other user's scene (exit 0). Root reads
// every file, so the host runs without that power (RunOptions::PermissionsBind).
TEST_F(HostProgram, AFileThatCannotBeReadIsNeverSavedOver) {
  const std::string mine = Path("mine.VEXAL");
  fs::copy_file(scene_, mine);
  const bool root = ::geteuid() == 0;  // may give a file to another user
  struct Case {
    const char* what;
    mode_t mode;
    bool another;  // owned by another user
  };
  const Case cases[] = {
      {"write-only", 0200, false},
      {"another user's, private", 0600, true},
  };
  for (const Case& c : cases) {
    if (c.another && !root) continue;
    SCOPED_TRACE(c.what);
    const std::string theirs = Path("theirs.VEXAL");
    fs::remove(theirs);
    fs::copy_file(scene_, theirs);
    const std::string original = Bytes(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), c.mode), 0);
    if (c.another) {
      ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    }
    const HostRun run = Host({"--save", theirs, "merge", mine}, {}, RunOptions().PermissionsBind());
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the document cannot be saved to " + theirs +
                                      ": it cannot be read, so it may be a scene file\n"))
        << run.err;
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    EXPECT_EQ(Bytes(theirs), original);
  }
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

// One option, one value, and the words of a refusal say what the thing is. Each row is a
// bad call said in one line with the usage line and where the rest is, before anything
// is loaded, and nothing is saved. Before, a second --save replaced the first, --save
// took --quiet as its file, `merge ""` tried a file with no name, a document given to
// merge was called "the scene file the run reads", and --plugins with a file or an empty
// folder said "no such folder" or three lines without the usage. --compress and
// --images-from ask for a GLB save: with a document save or none they are refused; each
// --images-from names a folder.
TEST_F(HostProgram, OneOptionTakesOneValueAndARefusalSaysWhatTheThingIs) {
  const std::string good = Path("good.json");
  ASSERT_EQ(Host({"--save", good, "open", scene_}).exitCode, 0);
  const std::string goodBytes = Bytes(good);
  fs::create_directory(Path("empty"));
  struct Case {
    std::vector<std::string> args;
    std::string says;
    bool usage = true;   // the usage line and "see vexal-host --help" follow
  };
  const Case cases[] = {
      {{"--save", Path("a1.json"), "--save", Path("a2.json"), "open", scene_}, "--save given twice"},
      {{"--script", Path("s.json"), "--script", Path("t.json"), "open", scene_}, "--script given twice"},
      {{"--doc", good, "--doc", good, "--outline"}, "--doc given twice"},
      {{"--save", "--quiet", "merge", scene_}, "--save needs a value, not the option --quiet"},
      {{"merge", ""}, "merge needs a FILE"},
      {{"--doc", good, "--save", good, "merge", good},
       "merge needs a scene file; " + good + " is a document: load it with --doc", false},
      {{"--plugins", scene_, "open", scene_}, "--plugins " + scene_ + " is a file, not a folder"},
      {{"--plugins", Path("none"), "open", scene_}, "--plugins " + Path("none") + ": no such folder"},
      {{"--plugins", Path("empty"), "open", scene_}, "no plug-in module in --plugins " + Path("empty")},
      {{"--compress", "--save", Path("a1.json"), "open", scene_}, "--compress needs a --save ending .glb"},
      {{"--compress", "open", scene_}, "--compress needs a --save ending .glb"},
      {{"--images-from", Path("empty"), "--save", Path("a1.json"), "open", scene_},
       "--images-from needs a --save ending .glb"},
      {{"--images-from", Path("none"), "--save", Path("a1.glb"), "open", scene_},
       "--images-from " + Path("none") + ": no such folder"},
      {{"--images-from", Path("empty"), "--images-from", scene_, "--save", Path("a1.glb"), "open", scene_},
       "--images-from " + scene_ + " is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.Text();
    EXPECT_FALSE(HasResultLine(run)) << run.Text();
    const std::string expected =
        "vexal-host: " + c.says + "\n" +
        (c.usage ? "usage: vexal-host [--plugins DIR] [--script FILE] [--doc FILE] [--save FILE] [--compress] "
                   "[--images-from DIR]\n                  [--outline] [--commands] [--quiet] [--] ACTION\nsee vexal-host --help\n"
                 : "");
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(run.Has("File Opened from File Menu: " + scene_)) << run.Text();
  }
  EXPECT_EQ(Bytes(good), goodBytes);
  for (const char* name : {"a1.json", "a2.json", "--quiet"}) EXPECT_FALSE(fs::exists(Path(name))) << name;

  // A file that begins as a scene file but that no loader takes by its name: the hint is
  // the loader's own answer for the usual name. Before, houseVEXAL got no hint.
  fs::copy_file(scene_, Path("houseVEXAL"));
  const HostRun unnamed = Host({"open", Path("houseVEXAL")});
  EXPECT_TRUE(Contains(unnamed.err, "vexal-host: no scene loader accepts " + Path("houseVEXAL") +
                                        ": it begins as a scene file, and named houseVEXAL.VEXAL it would be taken\n"))
      << unnamed.err;
}

// Memory that runs out while the plug-in loads or the scene is read is the action's
// failure, with its result line, at every limit of a ladder: never the script's fault.
// Before, a script naming the options dialog was refused ("no plug-in defines this
// dialog", "the entry was not used"), exit 2 and no result line.
TEST_F(HostProgram, MemoryThatRunsOutIsTheActionsFailureNotTheScripts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const std::string script =
      Script("options.json", R"({"dialogs": [{"id": 11000, "steps": [{"set": 12101, "value": true}]}]})");
  int failed = 0;
  for (int64_t megabytes = 32; megabytes <= 400; megabytes += 8) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    const HostRun run = HostWithin(megabytes, {"--quiet", "--script", script, "open", scene_});
    ASSERT_EQ(run.signal, 0) << run.Text();
    if (run.exitCode == 0) break;
    ++failed;
    EXPECT_EQ(run.exitCode, 1) << run.Text();
    EXPECT_TRUE(HasResultLine(run)) << run.Text();
    EXPECT_FALSE(Contains(run.err, "cannot be carried out")) << run.err;
  }
  EXPECT_GT(failed, 0) << "no limit was low enough to fail";
}

// A message box is said when it is shown, before what follows from it. Before, the boxes
// came at the run's end, after "the document is not saved ... the import failed".
TEST_F(HostProgram, AMessageBoxIsSaidWhenItIsShown) {
  const std::string script = Script("escape.json", R"({"escapeAtPoll": 3, "answers": [6]})");
  const HostRun run = Host({"--quiet", "--script", script, "--save", Path("out.json"), "open", scene_});
  EXPECT_EQ(run.exitCode, 1) << run.Text();
  const size_t box = run.err.find("[question] Do you want to cancel the import?\n");
  const size_t notSaved = run.err.find("vexal-host: the document is not saved to " + Path("out.json"));
  ASSERT_NE(box, std::string::npos) << run.err;
  ASSERT_NE(notSaved, std::string::npos) << run.err;
  EXPECT_LT(box, notSaved) << run.err;
}

// The README's run command, typed in another folder: the paths it prints are reached
// from there, and a file the host refuses before the action leaves no copy in the run's
// folder. It runs in a project of its own whose setup and build are done already (the
// host and the plug-ins are this build's). Before, it printed a path relative to the
// project and kept the refused file's copy.
TEST_F(HostProgram, TheRunCommandPrintsPathsFromWhereItWasTypedAndKeepsNoRefusedCopy) {
  const fs::path project = folder_ / "project";
  const fs::path stubs = folder_ / "stubs";
  fs::create_directories(project / "scripts");
  fs::create_directories(project / "build" / "release");
  fs::create_directories(stubs);
  fs::copy_file(fs::path(test_paths::SourceDir()) / "scripts" / "run", project / "scripts" / "run");
  for (const fs::path& done : {project / "scripts" / "setup", stubs / "cmake"}) {
    std::ofstream(done) << "#!/bin/sh\nexit 0\n";
    fs::permissions(done, fs::perms::owner_all);
  }
  fs::create_directory_symlink(fs::path(test_paths::BinDir()), project / "build" / "release" / "bin");
  const fs::path typedIn = folder_ / "elsewhere";
  fs::create_directories(typedIn);
  const std::string good = Path("good.json");
  ASSERT_EQ(Host({"--save", good, "open", scene_}).exitCode, 0);
  const fs::path runFolder = project / "build" / "release" / "run";
  struct Case {
    std::string file;  // as typed, from typedIn
    int exit;
    std::string copy;  // the copy in the run's folder, empty: none is left
  };
  const Case cases[] = {{"../house.VEXAL", 0, "house.VEXAL"}, {"../good.json", 2, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    const ProgramRun run = RunProgram(
        {"/bin/sh", "-c", "cd \"$1\" && exec bash \"$2\" \"$3\"", "sh", typedIn.string(),
         (project / "scripts" / "run").string(), c.file},
        RunOptions().Set("PATH", stubs.string() + ":" + path).Set("TMPDIR", folder_.string()));
    EXPECT_EQ(run.exitStatus, c.exit) << run.err;
    EXPECT_EQ(fs::exists(runFolder / "good.json"), false);
    if (c.exit != 0) continue;
    const std::string saved = fs::relative(runFolder / "house.json", typedIn).string();
    EXPECT_TRUE(Contains(run.err, "vexal-host: the document is saved to " + saved + "\n")) << run.err;
    EXPECT_TRUE(fs::is_regular_file(typedIn / saved)) << saved;
    EXPECT_TRUE(fs::is_regular_file(runFolder / c.copy));
  }
}

// On a terminal the progress line names its stage on every update, also the stage's
// last ones, which come after its text was cleared. Before, those read "[ 66%]  0:00".
TEST_F(HostProgram, TheProgressOnATerminalNamesItsStageOnEveryUpdate) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the host a terminal";
  const std::string host = std::string(test_paths::BinDir()) + "/vexal-host";
  // script(1) runs its command through $SHELL -c, on a terminal of its own.
  const ProgramRun onTerminal = RunProgram({"/usr/bin/script", "-qfe", "-c",
                                            "'" + host + "' --save '" + Path("out.json") + "' open '" + scene_ + "'",
                                            "/dev/null"},
                                           RunOptions().Set("SHELL", "/bin/sh"));
  EXPECT_EQ(onTerminal.exitStatus, 0) << onTerminal.out;
  size_t bars = 0;
  for (size_t at = onTerminal.out.find("\r["); at != std::string::npos; at = onTerminal.out.find("\r[", at + 1)) {
    const size_t end = onTerminal.out.find('\x1b', at);
    const std::string line = onTerminal.out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    ++bars;
    // "[ 66%] Stage...  0:01": after the bar, a name before the time.
    const size_t close = line.find("] ");
    ASSERT_NE(close, std::string::npos) << line;
    EXPECT_NE(line.compare(close + 2, 1, " "), 0) << "a bar without its stage: " << line;
  }
  EXPECT_GT(bars, 10u) << onTerminal.out;
}

// --help lists the commands the plug-ins register, by id and name; a file dialog the
// script gives no file says so. Before, --help named no id, and command 1027288 without
// a `files` entry said only that the import was cancelled.
TEST_F(HostProgram, TheHelpListsTheCommandsAndAFileDialogWithoutAFileSaysSo) {
  const HostRun help = Host({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.Text();
  EXPECT_TRUE(std::any_of(help.out.begin(), help.out.end(), [](const std::string& line) {
    return line.rfind("  1027288  ", 0) == 0;
  })) << help.Text();
  EXPECT_FALSE(help.Has("! Vexal use enhanced menus")) << help.Text();  // no console in the help
  const HostRun run = Host({"command", "1027288"});
  EXPECT_TRUE(
      Contains(run.err, "\" answered Cancel: a file dialog with no `files` entry in the script answers Cancel\n"))
      << run.err;
  const std::string script = Script("s.json", R"({"files": [")" + scene_ + R"("]})");
  const HostRun answered = Host({"--script", script, "command", "1027288"});
  EXPECT_EQ(answered.exitCode, 0) << answered.Text();
  EXPECT_FALSE(Contains(answered.err, "answered Cancel")) << answered.err;
}

}  // namespace

namespace {

// Each program says what it did where it did not do what was asked, or did it where the
// user cannot see: vexal-inspect calls a file that is no scene what it is; the host lists
// a file it would open with the system (the options dialog's Help); a failed update check
// that never connected says why beside the box; a command whose file dialog was given
// what the host's open does not take names it; vexal-tables lists the labels there are;
// vexal-inspect's help says whose range its scales take. Before, these printed only
// "result: 10008", nothing, the box alone, "command 1027288 answered false", the label
// alone and "as the import takes it".
TEST_F(HostProgram, EveryProgramSaysWhatItDid) {
  std::ofstream(Path("good.json")) << "{\"objects\": []}\n";
  std::ofstream(Path("notes.VEXAL")) << "not a scene\n";
  fs::copy_file(scene_, Path("house.bin"));
  fs::create_directory(Path("folder.VEXAL"));
  ASSERT_EQ(::mkfifo(Path("pipe.VEXAL").c_str(), 0600), 0);
  const std::string manual = std::string(test_paths::PluginDir()) + "/ArchiCAD-C4D_Manual.htm";
  const std::string plugins = fs::path(test_paths::PluginDir()).parent_path().string();
  const std::string help = Script("help.json", R"({"dialogs":[{"id":11000,"steps":[{"press":11102}]}]})");
  // The command line of the menu import whose file dialog the script gives `file`.
  auto importing = [&](const std::string& name, const std::string& file) {
    return std::vector<std::string>{"--quiet", "--script", Script(name, R"({"files":[")" + file + R"("]})"), "command",
                                    "1027288"};
  };
  auto commandFailed = [](const std::string& file, const std::string& why) {
    return "vexal-host: command 1027288 answered false: the file " + file +
           " that the script gave the file dialog \"Open VEXAL scene file\" cannot be opened: " + why + "\n";
  };
  const std::string refusedServer =
      "update check failed: the update server \"user@127.0.0.1\" is refused: a host name or address and a port are "
      "taken, nothing else\n";  // in the console, which --quiet still shows
  const std::string labels = "; the labels are 1_2, 1_5, 1_6, 1_7, 1_8, 1_9, 1_10, 1_11 and 1_12\n";
  const std::string scales =
      "from 0.0001 to 1000: the options dialog's range;\n"
      "                 with \"Scale by a unit\" the import reads at scales beyond it)\n";
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string says;  // on standard output or error
    RunOptions options = {};
  };
  const Case cases[] = {
      {"a document inspected",
       "vexal-inspect",
       {Path("good.json")},
       "Error: " + Path("good.json") + " is a document, not a scene file\nresult: 10008\n"},
      {"another file inspected",
       "vexal-inspect",
       {Path("notes.VEXAL")},
       "Error: " + Path("notes.VEXAL") + " is not a scene file\nresult: 10008\n"},
      {"a scene by another name inspected",
       "vexal-inspect",
       {Path("house.bin")},
       "Error: " + Path("house.bin") + " begins as a scene file, and named house.bin.VEXAL it would be read\n"},
      {"the options dialog's Help",
       "vexal-host",
       {"--plugins", plugins, "--script", help, "open", scene_},
       "[open] " + manual + "\n"},
      // It stands for what the user sees, as a message box does. Before, --quiet dropped it.
      {"the options dialog's Help, quiet",
       "vexal-host",
       {"--plugins", plugins, "--quiet", "--script", help, "open", scene_},
       "[open] " + manual + "\n"},
      // Written as the manual opens, as a message box is. Before, after the whole import
      // and the save.
      {"the options dialog's Help, before the save",
       "vexal-host",
       {"--plugins", plugins, "--quiet", "--script", help, "--save", Path("helped.json"), "open", scene_},
       "[open] " + manual + "\nvexal-host: the document is saved to " + Path("helped.json") + "\n"},
      {"an update server refused",
       "vexal-host",
       {"--quiet", "command", "1028635"},
       refusedServer,
       RunOptions().Set("VEXAL_UPDATE_SERVER", "user@127.0.0.1")},
      {"a folder from the file dialog", "vexal-host", importing("folder.json", Path("folder.VEXAL")),
       commandFailed(Path("folder.VEXAL"), "a folder")},
      {"a FIFO from the file dialog", "vexal-host", importing("pipe.json", Path("pipe.VEXAL")),
       commandFailed(Path("pipe.VEXAL"), "not a regular file")},
      {"an empty name from the file dialog", "vexal-host", importing("empty.json", ""),
       commandFailed("\"\"", "no such file")},
      {"a label of no version",
       "vexal-tables",
       {"--trace", "9_9"},
       "vexal-tables: no definition version is labelled 9_9" + labels},
      {"the scales' range", "vexal-inspect", {"--help"}, scales},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/" + c.program};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunProgram(command, c.options);
    EXPECT_TRUE(Contains(run.out + run.err, c.says)) << run.out << run.err;
  }
}

// --- the host kept open (--commands) on a machine that works against it ---------------------------

// A FIFO that the test holds open for reading and writing, so that the program's open of
// it for reading does not wait: what is written is its standard input, and Close ends it.
// The kept-open host's test build stops as it first waits for a command: the test
// writes its commands once the host is known to wait for them.
constexpr const char* kStopAtCommands = "VEXAL_HOST_SIGNAL_AT_COMMANDS";

class InputFifo {
 public:
  explicit InputFifo(const std::string& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~InputFifo() { Close(); }
  InputFifo(const InputFifo&) = delete;
  InputFifo& operator=(const InputFifo&) = delete;
  bool Open() const { return fd_ >= 0; }
  bool Write(const std::string& text) const {
    return fd_ >= 0 && ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// What a file holds after a kept-open run: the bytes it held before, the bytes a calm run
// of the same commands writes, or still what the test put at its name.
enum class After { Old, New, Put };

// The "ok" and "failed N" lines of standard output, in order (after the dots that a pipe
// full from the start was filled with).
std::vector<std::string> Answers(const ProgramRun& run) {
  std::vector<std::string> answers;
  for (std::string line : run.OutLines()) {
    line.erase(0, line.find_first_not_of('.'));
    if (line == "ok" || line.rfind("failed ", 0) == 0) answers.push_back(line);
  }
  return answers;
}

class KeptOpenHost : public HostProgram {
 protected:
  void SetUp() override {
    HostProgram::SetUp();
    doc_ = Path("doc.json");
    glb_ = Path("out.glb");
    decoy_ = Path("decoy");
    ASSERT_EQ(Host({"--quiet", "--save", doc_, "open", scene_}).exitCode, 0);
    const HostRun glb = Host({"--quiet", "--doc", doc_, "--compress", "--save", glb_});
    ASSERT_EQ(glb.exitCode, 0) << glb.Text();
    oldDoc_ = Bytes(doc_);
    oldGlb_ = Bytes(glb_);
    std::ofstream(decoy_) << "the user's own file";
  }
  std::vector<std::string> Command() const {
    return HostCommand({"--quiet", "--commands", "--doc", doc_, "--compress", "--save", glb_, "--", "merge", scene_});
  }
  // The document and the GLB as they were before the run.
  void Restore() const {
    for (const auto& [path, bytes] : {std::pair{doc_, oldDoc_}, std::pair{glb_, oldGlb_}}) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
      std::ofstream(path, std::ios::binary) << bytes;
    }
  }
  // The document and the GLB that the commands give from the files as they were, where
  // nothing works against the run.
  std::pair<std::string, std::string> Calm(const std::string& commands) const {
    Restore();
    const std::string input = Path("calm-input");
    std::ofstream(input, std::ios::binary) << commands;
    const ProgramRun run = RunProgram(Command(), RunOptions().InputFrom(input));
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    fs::remove(input);
    std::pair<std::string, std::string> made{Bytes(doc_), Bytes(glb_)};
    Restore();
    return made;
  }
  // That `path` holds what `after` says: `calm` for New, `old` for Old, and for Put the
  // kind of file the test put there (a link to the same place).
  void ExpectFile(const std::string& path, After after, const std::string& old, const std::string& calm,
                  const fs::file_status& put, const fs::path& putLink) const {
    SCOPED_TRACE(path);
    const fs::file_status now = fs::symlink_status(path);
    if (after == After::Put) {
      EXPECT_EQ(now.type(), put.type());
      if (fs::is_symlink(now)) {
        EXPECT_EQ(fs::read_symlink(path), putLink);
      }
      return;
    }
    EXPECT_TRUE(fs::is_regular_file(now)) << "a regular file, not what the test put there";
    const std::string bytes = Bytes(path);
    EXPECT_TRUE(bytes == (after == After::New ? calm : old)) << (bytes == old    ? "the old file"
                                                                 : bytes == calm ? "the new file"
                                                                                 : "neither the old nor the new file");
  }

  std::string doc_, glb_, decoy_;  // in the test's folder
  std::string oldDoc_, oldGlb_;
};

// Where the document or the GLB is changed while the host waits for its commands, or the
// file system and the streams will not take what it writes, each save writes its whole
// file or leaves the file there as it was, with a line that says why; nothing is written
// through a link or onto a FIFO or folder, no temporary is left, the user's files (a decoy a
// link leads to, names the host's temporaries would take) are kept, and the run takes its
// next command.
TEST_F(KeptOpenHost, EachSaveWritesItsWholeFileOrKeepsWhatIsThere) {
  const int64_t smaller = static_cast<int64_t>(std::min(oldDoc_.size(), oldGlb_.size()));
  const int64_t larger = static_cast<int64_t>(std::max(oldDoc_.size(), oldGlb_.size()));
  ASSERT_LT(smaller + 4096, larger) << "the limit between them needs room";
  const bool glbSmaller = oldGlb_.size() < oldDoc_.size();
  const auto linkTo = [](const std::string& target, const std::string& at) {
    return [target, at](pid_t) {
      fs::remove(at);
      fs::create_symlink(target, at);
      return std::vector<std::string>{};
    };
  };
  const auto fifoAt = [](const std::string& at) {
    return [at](pid_t) {
      fs::remove(at);
      ::mkfifo(at.c_str(), 0600);
      return std::vector<std::string>{};
    };
  };
  const auto folderAt = [](const std::string& at) {
    return [at](pid_t) {
      fs::remove(at);
      fs::create_directory(at);
      return std::vector<std::string>{};
    };
  };
  const std::string doc = doc_, glb = glb_, decoy = decoy_;
  // The names this run's saves would first take for their temporaries: a copy of the decoy
  // and a link to it, which the saves pass over.
  const auto takeTemporaryNames = [doc, glb, decoy](pid_t pid) {
    const std::string mark = ".tmp" + std::to_string(pid) + "-0";
    fs::copy_file(decoy, doc + mark);
    fs::create_symlink(decoy, glb + mark);
    return std::vector<std::string>{doc + mark, glb + mark};
  };
  const std::string cannot = "vexal-host: the document cannot be saved to ";
  const std::string tooLarge = ": the file cannot be written: file too large";
  struct Case {
    const char* what;
    std::string commands;
    std::function<std::vector<std::string>(pid_t)> change;  // the names it leaves the user's
    RunOptions options;
    std::vector<std::string> answers;
    std::vector<std::string> says;
    After doc, glb;
  };
  const Case cases[] = {
      {"the GLB replaced by a link to the decoy",
       "save glb\nsave document\n",
       linkTo(decoy_, glb_),
       {},
       {"failed -1", "ok"},
       {cannot + glb_ + ": " + glb_ + " leads to a file that is not a GLB file"},
       After::New,
       After::Put},
      {"the GLB replaced by a link to the document",
       "save glb\nmerge\nsave document\n",
       linkTo(doc_, glb_),
       {},
       {"failed -1", "ok", "ok"},
       {cannot + glb_ + ": " + glb_ + " leads to a document, not a GLB file"},
       After::New,
       After::Put},
      {"the GLB replaced by a FIFO",
       "save glb\nsave document\n",
       fifoAt(glb_),
       {},
       {"failed -1", "ok"},
       {cannot + glb_ + ": not a regular file (a pipe)"},
       After::New,
       After::Put},
      {"the GLB replaced by a folder",
       "save glb\nsave document\n",
       folderAt(glb_),
       {},
       {"failed -1", "ok"},
       {cannot + glb_ + ": a folder"},
       After::New,
       After::Put},
      {"the document replaced by a FIFO",
       "merge\nsave document\nsave glb\n",
       fifoAt(doc_),
       {},
       {"ok", "failed -1", "ok"},
       {cannot + doc_ + ": not a regular file (a pipe)"},
       After::Put,
       After::New},
      {"the document replaced by a folder",
       "save document\nsave glb\n",
       folderAt(doc_),
       {},
       {"failed -1", "ok"},
       {cannot + doc_ + ": a folder"},
       After::Put,
       After::New},
      {"the document replaced by a link to a folder",
       "save document\nsave glb\n",
       linkTo(folder_.string(), doc_),
       {},
       {"failed -1", "ok"},
       {cannot + doc_ + ": " + doc_ + " leads to a folder, not a regular file"},
       After::Put,
       After::New},
      {"the document replaced by a link to the scene",
       "save document\nsave glb\n",
       linkTo(scene_, doc_),
       {},
       {"failed -1", "ok"},
       {cannot + doc_ + ": it is the scene file " + scene_ + " that the run reads"},
       After::Put,
       After::New},
      // The link is replaced, never written through.
      {"the document replaced by a link to the decoy",
       "merge\nsave document\n",
       linkTo(decoy_, doc_),
       {},
       {"ok", "ok"},
       {"vexal-host: the document is saved to " + doc_},
       After::New,
       After::Old},
      {"the temporaries' names taken",
       "merge\nsave glb\nsave document\n",
       takeTemporaryNames,
       {},
       {"ok", "ok", "ok"},
       {},
       After::New,
       After::New},
      {"a file size limit below both files",
       "merge\nsave glb\nsave document\n",
       nullptr,
       RunOptions().FileSizeLimit(smaller / 2),
       {"ok", "failed -4", "failed -4"},
       {cannot + glb_ + tooLarge, cannot + doc_ + tooLarge},
       After::Old,
       After::Old},
      {"a file size limit between the files",
       "merge\nsave glb\nsave document\n",
       nullptr,
       RunOptions().FileSizeLimit(smaller + 4096),
       {"ok", glbSmaller ? "ok" : "failed -4", glbSmaller ? "failed -4" : "ok"},
       {glbSmaller ? cannot + doc_ + tooLarge : cannot + glb_ + tooLarge},
       glbSmaller ? After::Old : After::New,
       glbSmaller ? After::New : After::Old},
      {"standard error closed",
       "merge\nsave glb\nsave document\n",
       nullptr,
       RunOptions().Closing(STDERR_FILENO),
       {"ok", "ok", "ok"},
       {},
       After::New,
       After::New},
      // Nobody hears the answers: the commands are still carried out whole.
      {"standard output closed",
       "merge\nsave glb\nsave document\n",
       nullptr,
       RunOptions().Closing(STDOUT_FILENO),
       {},
       {},
       After::New,
       After::New},
      {"the reader of standard output gone",
       "merge\nsave glb\nsave document\n",
       nullptr,
       RunOptions().OutputClosed(),
       {},
       {},
       After::New,
       After::New},
      {"standard output full until the end",
       "merge\nsave glb\nsave document\n",
       nullptr,
       RunOptions().OutputFull(),
       {"ok", "ok", "ok"},
       {},
       After::New,
       After::New},
  };
  const std::string scene = Bytes(scene_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [calmDoc, calmGlb] = Calm(c.commands);
    InputFifo input(Path("input"));
    ASSERT_TRUE(input.Open());
    RunOptions options = c.options;
    RunningProgram host(Command(), options.InputFrom(input.Path()).Set(kStopAtCommands, std::to_string(SIGSTOP)));
    ASSERT_TRUE(host.WaitUntilPast(240000)) << "the host waits for its commands";
    std::vector<std::string> theUsers = c.change ? c.change(host.Pid()) : std::vector<std::string>{};
    const fs::file_status docPut = fs::symlink_status(doc_), glbPut = fs::symlink_status(glb_);
    const fs::path docLink = fs::is_symlink(docPut) ? fs::read_symlink(doc_) : fs::path();
    const fs::path glbLink = fs::is_symlink(glbPut) ? fs::read_symlink(glb_) : fs::path();
    ASSERT_TRUE(input.Write(c.commands));
    input.Close();
    const ProgramRun run = host.Finish();
    EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
    if (!options.outputClosed && std::find(options.closedStreams.begin(), options.closedStreams.end(), STDOUT_FILENO) ==
                                     options.closedStreams.end()) {
      EXPECT_EQ(Answers(run), c.answers) << run.out << run.err;
      EXPECT_EQ(HostRun::Of(run).Result(), "result: 0") << run.out;
    }
    for (const std::string& line : c.says) EXPECT_TRUE(Contains(run.err, line + "\n")) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    ExpectFile(doc_, c.doc, oldDoc_, calmDoc, docPut, docLink);
    ExpectFile(glb_, c.glb, oldGlb_, calmGlb, glbPut, glbLink);
    EXPECT_EQ(Bytes(decoy_), "the user's own file");
    EXPECT_TRUE(Bytes(scene_) == scene);
    for (const std::string& name : theUsers)
      EXPECT_TRUE(fs::is_symlink(name) ? fs::read_symlink(name) == decoy_ : Bytes(name) == Bytes(decoy_)) << name;
    std::sort(theUsers.begin(), theUsers.end());
    std::vector<std::string> left = Temporaries(folder_);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, theUsers);
    for (const std::string& name : theUsers) fs::remove(name);
    fs::remove(input.Path());
    Restore();
  }
}

// Standard input that is no good list of commands: a line too long for any command
// (hundreds of megabytes without a line end, read no further than the longest command),
// binary bytes, a command's first word alone, a line end with a carriage return, a line
// that names a file, a folder, or an input that cannot be read. Each ends the run at once
// with a line, status 2, and nothing written past what the commands before it asked for;
// the decoy a line names is kept. An input that does not wait (O_NONBLOCK, set by another
// program sharing it) is waited on: before, the run took it for the input's end and
// ended at once, status 0, and the commands sent then were lost. A command cut by the
// input's end is none: the run ends as at the end, nothing written.
TEST_F(KeptOpenHost, StandardInputThatIsNoCommandEndsTheRunWithNothingWritten) {
  const std::string tooLong = Path("too-long");
  {
    std::ofstream(tooLong, std::ios::binary) << std::string(1 << 20, 'm');
    fs::resize_file(tooLong, 300u << 20);  // the rest a hole: 300 MB and no line end
  }
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 167 + 13) & 0xFF));
  const std::string noCommand = "vexal-host: no such command: ";
  struct Case {
    const char* what;
    std::string input;   // written to the FIFO, once the host waits for it
    RunOptions options;  // InputFrom set: this is the input, not the FIFO
    std::vector<std::string> answers;
    std::string says;
    int status;
    After glb;
  };
  const Case cases[] = {
      {"a line of 300 MB", "", RunOptions().InputFrom(tooLong), {}, noCommand + "a line too long\n", 2, After::Old},
      {"binary bytes", binary, {}, {}, noCommand, 2, After::Old},
      {"a command's first word alone", "save\n", {}, {}, noCommand + "save\n", 2, After::Old},
      {"a carriage return before the line end", "save glb\r\n", {}, {}, noCommand + "save glb\\x0d\n", 2, After::Old},
      {"a line that names a file",
       "save document decoy\n",
       RunOptions().In(folder_.string()),
       {},
       noCommand + "save document decoy\n",
       2,
       After::Old},
      {"a good command, then bytes that are none",
       "save glb\n\x01\x7f\xff\n",
       {},
       {"ok"},
       noCommand + "\\x01\\x7f\\xff\n",
       2,
       After::New},
      {"a folder",
       "",
       RunOptions().InputFrom(folder_.string()),
       {},
       "vexal-host: the commands cannot be read: is a directory\n",
       2,
       After::Old},
      {"an input that does not wait", "save glb\n", RunOptions().InputNotWaiting(), {"ok"}, "", 0, After::New},
      {"a command cut by the input's end", "save glb", {}, {}, "", 0, After::Old},
  };
  const auto [calmDoc, calmGlb] = Calm("save glb\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputFifo input(Path("input"));
    ASSERT_TRUE(input.Open());
    RunOptions options = c.options;
    if (options.inputFile.empty()) options.InputFrom(input.Path());
    RunningProgram host(Command(), options.Set(kStopAtCommands, std::to_string(SIGSTOP)));
    ASSERT_TRUE(host.WaitUntilPast(240000)) << "the host waits for its commands";
    input.Write(c.input);
    input.Close();
    const ProgramRun run = host.Finish();
    EXPECT_EQ(run.ShellStatus(), c.status) << run.out << run.err;
    EXPECT_EQ(Answers(run), c.answers) << run.out << run.err;
    EXPECT_TRUE(c.says.empty() ? run.err.find(noCommand) == std::string::npos : Contains(run.err, c.says)) << run.err;
    // Status 2 ends the run at once: no result line; else it ends as at the input's end.
    EXPECT_EQ(HasResultLine(HostRun::Of(run)), c.status == 0) << run.out;
    EXPECT_TRUE(Bytes(doc_) == oldDoc_);
    ExpectFile(glb_, c.glb, oldGlb_, calmGlb, {}, {});
    EXPECT_EQ(Bytes(decoy_), "the user's own file");
    EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
    fs::remove(input.Path());
    Restore();
  }
}

// Two kept-open hosts on one document and GLB at once: neither lock nor order between
// them, so the last save wins, and a save that finds the other's file put there while it
// wrote is refused (failed -1) with a line, the file found kept under a name the line
// gives. Whatever the order, every file is whole: the document loads, the GLB's length is
// its header's, and each kept file is a whole document; no temporary is left.
TEST_F(KeptOpenHost, TwoHostsOnOneDocumentLeaveOnlyWholeFiles) {
  const std::string input = Path("commands");
  {
    std::ofstream commands(input);
    for (int i = 0; i < 15; ++i) commands << "merge\nsave glb\nsave document\n";
  }
  RunningProgram first(Command(), RunOptions().InputFrom(input));
  RunningProgram second(Command(), RunOptions().InputFrom(input));
  std::string lines;
  for (ProgramRun run : {first.Finish(), second.Finish()}) {
    EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
    const std::vector<std::string> answers = Answers(run);
    EXPECT_EQ(answers.size(), 45u) << run.out;
    for (const std::string& answer : answers) EXPECT_TRUE(answer == "ok" || answer == "failed -1") << answer;
    const size_t refused = static_cast<size_t>(std::count(answers.begin(), answers.end(), "failed -1"));
    size_t said = 0;
    for (size_t at = 0; (at = run.err.find("was put there by another program meanwhile", at)) != std::string::npos;
         ++at)
      ++said;
    EXPECT_EQ(said, refused) << run.err;
    lines += run.err;
  }
  const fs::path copy = folder_ / "loaded.json";
  const auto loads = [&](const std::string& document) {
    fs::copy_file(document, copy, fs::copy_options::overwrite_existing);
    return Host({"--quiet", "--doc", copy.string(), "--save", Path("again.json")}).exitCode == 0;
  };
  EXPECT_TRUE(loads(doc_));
  const std::string glb = Bytes(glb_);
  ASSERT_GE(glb.size(), 12u);
  uint32_t length = 0;
  std::memcpy(&length, glb.data() + 8, sizeof length);
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  EXPECT_EQ(length, glb.size());
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("doc.json.kept", 0) != 0 && name.rfind("out.glb.kept", 0) != 0) continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(Contains(lines, "the file found there is kept as " + e.path().string() + "\n")) << lines;
    if (name.rfind("doc.json", 0) == 0) {
      EXPECT_TRUE(loads(e.path().string()));
    }
  }
  fs::remove(copy);
  fs::remove(Path("again.json"));
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

// A document another program puts at the --doc's name as the host starts (a second host
// saving it, say) is the one the host loads, and saving over it is an update of it. Before,
// the file loaded was taken for a file the run only reads, and every "save document" of
// the run was refused ("it is the file doc.json that the run reads"), failed -1.
TEST_F(KeptOpenHost, ADocumentPutThereAsTheHostLoadsItIsTheOneItUpdates) {
  InputFifo input(Path("input"));
  ASSERT_TRUE(input.Open());
  RunningProgram host(
      Command(), RunOptions()
                     .Set("VEXAL_HOST_SIGNAL_DURING_LOAD", std::to_string(SIGSTOP))
                     .Set(kStopAtCommands, std::to_string(SIGSTOP))
                     .InputFrom(input.Path()));
  ASSERT_TRUE(host.WaitUntilStopped(240000));
  // Written beside it and renamed over it, as every save does: a new file at the name.
  std::ofstream(Path("other.json"), std::ios::binary) << oldDoc_;
  fs::rename(Path("other.json"), doc_);
  struct stat put {};
  ASSERT_EQ(::stat(doc_.c_str(), &put), 0);
  host.Signal(SIGCONT);
  ASSERT_TRUE(host.WaitUntilPast(240000)) << "the host waits for its commands";
  input.Write("merge\nsave document\n");
  input.Close();
  const ProgramRun run = host.Finish();
  EXPECT_EQ(run.ShellStatus(), 0) << run.out << run.err;
  EXPECT_EQ(Answers(run), (std::vector<std::string>{"ok", "ok"})) << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "vexal-host: the document is saved to " + doc_ + "\n")) << run.err;
  // Saved as every save is, a new file renamed over the name (an update of the same
  // export may leave the same bytes).
  struct stat saved {};
  ASSERT_EQ(::stat(doc_.c_str(), &saved), 0);
  EXPECT_NE(saved.st_ino, put.st_ino) << "the merge's document saved";
  fs::remove(input.Path());
  EXPECT_EQ(Temporaries(folder_), std::vector<std::string>{});
}

}  // namespace
