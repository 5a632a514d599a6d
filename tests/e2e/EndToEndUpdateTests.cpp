// Updates in place through bin/vexal-host: a saved import, then a second import of a
// scene into that document with --doc. A group the user protects in the update, the
// camera the active view looks through, and the texture mapping of the library's
// materials, which an update and a second import find in the document already. And the
// update check through `vexal-host command 1028635` against a local HTTPS server,
// downloading into the host's own preferences folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../updater/TlsTestServer.h"
#include "BuildingGenerator.h"
#include "EndToEndFixture.h"
#include "TestPaths.h"

namespace {

using namespace e2e;
namespace sw = scenewriter;

constexpr const char* kInstances = "cins";
constexpr const char* kNoUpdate = "cupd";
constexpr const char* kOptimised = "Optimized: Point / Polygon Number:";

class UpdateInPlace : public EndToEnd {
 protected:
  // A chooser script that clicks the chair group's `columns` in turn, then OK.
  std::string Chooser(const std::vector<const char*>& columns) {
    std::string steps;
    for (const char* column : columns) {
      if (!steps.empty()) steps += ",";
      steps += R"({"tree":20002,"click":{"row":"Chair","column":")" + std::string(column) + R"("}})";
    }
    return Script("chooser.json", R"({"dialogs":[{"id":20000,"close":"ok","steps":[)" + steps + "]}]}");
  }
  // Merges `scene` into `doc` (a new document when empty) and saves it as `save`.
  HostRun Merge(const std::string& scene, const std::string& script, const std::string& save,
                const std::string& doc = "") {
    std::vector<std::string> args = {"--script", script, "--save", save};
    if (!doc.empty()) args.insert(args.end(), {"--doc", doc});
    args.insert(args.end(), {"merge", scene});
    return Host(args);
  }
};

int Count(const HostRun& run, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : run.out) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int CountTagged(const json& doc, int type) {
  int n = 0;
  for (const json& o : doc["objects"]) Walk(o, [&](const json& object) { n += HasTag(object, type) ? 1 : 0; });
  return n;
}

// The chair group's base Null below the import's root.
const json* Base(const json& doc) {
  if (doc["objects"].size() != 1u) return nullptr;
  const json* bases = Child(doc["objects"][0], "Instance Bases");
  return bases ? Child(*bases, "Chair") : nullptr;
}

// --- a group protected in the update -----------------------------------------------------------

// The chairs marked "Vexal No Update" in the update itself are built as a fresh import
// with the same choice builds them (geometry, no markers, optimised), then protected.
TEST_F(UpdateInPlace, AGroupProtectedInTheUpdateIsBuiltAsAFreshImportBuildsIt) {
  const HostRun fresh = Merge(scene_, Chooser({kInstances, kNoUpdate}), Path("fresh.json"));
  ASSERT_EQ(fresh.Result(), "result: 0") << fresh.Text();
  const json expected = ReadJson(Path("fresh.json"));
  const json* expectedBase = Base(expected);
  ASSERT_NE(expectedBase, nullptr) << expected.dump();
  ASSERT_TRUE(HasTag(*expectedBase, kUpdateTag));
  ASSERT_FALSE(expectedBase->at("children").empty());

  struct Case {
    const char* name;
    std::vector<const char*> earlier, update;  // chooser clicks of the saved import and of the update
  };
  // An update finds an earlier base and offers its group as instances already.
  const Case cases[] = {{"instances before", {kInstances}, {kNoUpdate}},
                        {"plain geometry before", {}, {kInstances, kNoUpdate}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Merge(scene_, Chooser(c.earlier), Path("earlier.json")).Result(), "result: 0");
    const HostRun run = Merge(scene_, Chooser(c.update), Path("updated.json"), Path("earlier.json"));
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    const json doc = ReadJson(Path("updated.json"));
    const json* base = Base(doc);
    ASSERT_NE(base, nullptr) << doc.dump();
    EXPECT_TRUE(HasTag(*base, kUpdateTag));
    ASSERT_EQ(base->at("children").size(), expectedBase->at("children").size()) << base->dump();
    for (size_t i = 0; i < base->at("children").size(); ++i) {
      const json& mesh = base->at("children")[i];
      const json& want = expectedBase->at("children")[i];
      EXPECT_EQ(mesh["name"], want["name"]);
      EXPECT_FALSE(mesh["points"].empty()) << mesh["name"];
      EXPECT_EQ(mesh["points"], want["points"]) << mesh["name"];
      EXPECT_EQ(mesh["polygons"], want["polygons"]) << mesh["name"];
    }
    EXPECT_EQ(CountTagged(doc, kNewNullTag), 0) << "the run's markers are all removed";
    EXPECT_EQ(Count(run, kOptimised), Count(fresh, kOptimised)) << run.Text();
  }
}

// A base the user protected before the update keeps what the user made of it.
TEST_F(UpdateInPlace, AGroupProtectedBeforeTheUpdateIsLeftAsTheUserLeftIt) {
  ASSERT_EQ(Merge(scene_, Chooser({kInstances, kNoUpdate}), Path("earlier.json")).Result(), "result: 0");
  json earlier = ReadJson(Path("earlier.json"));
  ASSERT_NE(Base(earlier), nullptr) << earlier.dump();
  json* edited = nullptr;
  for (json& child : earlier["objects"][0]["children"])
    if (child["name"] == "Instance Bases") edited = &child["children"][0]["children"][0];
  ASSERT_NE(edited, nullptr);
  (*edited)["points"][0] = {9.0, 9.0, 9.0};
  std::ofstream(Path("edited.json")) << earlier.dump();

  const HostRun run = Merge(scene_, Chooser({}), Path("updated.json"), Path("edited.json"));
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json doc = ReadJson(Path("updated.json"));
  const json* base = Base(doc);
  ASSERT_NE(base, nullptr) << doc.dump();
  EXPECT_TRUE(HasTag(*base, kUpdateTag));
  EXPECT_EQ(base->at("children")[0]["points"], (*edited)["points"]);
}

// --- the view's camera -------------------------------------------------------------------------

// The object numbered `*number` in the tree of `object`: links number the objects of a
// saved document, each followed by its tags, depth first.
const json* Numbered(const json& object, int64_t* number) {
  if (*number == 0) return &object;
  *number -= 1 + static_cast<int64_t>(object.value("tags", json::array()).size());
  const auto children = object.find("children");
  if (children == object.end() || *number < 0) return nullptr;
  for (const json& child : *children)
    if (const json* found = Numbered(child, number)) return found;
  return nullptr;
}

const json* Linked(const json& doc, const json& link) {
  if (!link.is_number_integer()) return nullptr;
  int64_t number = link.get<int64_t>();
  for (const json& o : doc["objects"])
    if (const json* found = Numbered(o, &number)) return found;
  return nullptr;
}

// The camera the document's active view looks through, or null.
const json* ViewCamera(const json& doc) {
  const json& views = doc["views"];
  const int active = doc.value("activeView", 0);
  if (!views.is_array() || active < 0 || active >= static_cast<int>(views.size())) return nullptr;
  return Linked(doc, views[active]["camera"]);
}

// A camera named "ACCamera_0" takes the active view in every update, also when the
// view looked through the earlier import's camera of that name; an update that is
// cancelled leaves the view on the earlier camera.
TEST_F(UpdateInPlace, TheViewLooksThroughTheNewACCamera0) {
  sw::Scene s = house::HouseScene();
  s.cameras[0].name = "ACCamera_0";
  const std::string scene = Path("view.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, scene));
  s.cameras[0].position = {2, 1, -20};
  // The same file name, so that the update finds the earlier import's root.
  fs::create_directories(folder_ / "moved");
  const std::string moved = Path("moved/view.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, moved));
  const std::string chooser = Chooser({});

  ASSERT_EQ(Merge(scene, chooser, Path("first.json")).Result(), "result: 0");
  ASSERT_EQ(Merge(scene, chooser, Path("second.json"), Path("first.json")).Result(), "result: 0");
  const json second = ReadJson(Path("second.json"));
  const json* before = ViewCamera(second);
  ASSERT_NE(before, nullptr) << second["views"].dump();
  EXPECT_EQ(before->at("name"), "ACCamera_0");

  const HostRun run = Merge(moved, chooser, Path("third.json"), Path("second.json"));
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json third = ReadJson(Path("third.json"));
  const json* after = ViewCamera(third);
  ASSERT_NE(after, nullptr) << "the view keeps a camera\n" << third["views"].dump();
  EXPECT_EQ(after->at("name"), "ACCamera_0");
  EXPECT_NE(after->at("position"), before->at("position")) << "the moved camera";

  // Escape at each poll of the same update saved over its document: the document is the
  // one it began with, the view on the earlier camera (a cancelled run saves nothing; the
  // driver's tests show the document in memory rolled back).
  int cancelledAfterCameras = 0;
  for (int poll = 1; poll < 1000; ++poll) {
    SCOPED_TRACE(poll);
    const std::string script = Script("escape.json", R"({"escapeAtPoll":)" + std::to_string(poll) + "}");
    fs::copy_file(Path("second.json"), Path("cancelled.json"), fs::copy_options::overwrite_existing);
    const HostRun cancelled = Merge(moved, script, Path("cancelled.json"), Path("cancelled.json"));
    if (cancelled.err.find("escapeAtPoll was not used") != std::string::npos) break;  // past the last poll
    if (cancelled.Has("Optimizing")) ++cancelledAfterCameras;
    const json doc = ReadJson(Path("cancelled.json"));
    ASSERT_EQ(doc, second) << cancelled.Text();
  }
  EXPECT_GT(cancelledAfterCameras, 0);
}

// --- the texture mapping ------------------------------------------------------------------------

constexpr int kUvwTag = 5671;
constexpr int kTextureTag = 5616;
constexpr int kTextureTagMaterial = 1010;

int64_t CountNodes(const json& object) {
  int64_t n = 1 + static_cast<int64_t>(object.value("tags", json::array()).size());
  for (const json& child : object.value("children", json::array())) n += CountNodes(child);
  return n;
}

int64_t CountShaders(const json& shaders) {
  int64_t n = 0;
  for (const json& shader : shaders) n += 1 + CountShaders(shader.value("shaders", json::array()));
  return n;
}

// The material names by the numbers links give them: after the objects with their tags
// come the materials, each followed by its shaders.
std::map<int64_t, std::string> MaterialNumbers(const json& doc) {
  int64_t number = 0;
  for (const json& o : doc["objects"]) number += CountNodes(o);
  std::map<int64_t, std::string> names;
  for (const json& m : doc["materials"]) {
    names[number] = m.value("name", "");
    number += 1 + CountShaders(m.value("shaders", json::array()));
  }
  return names;
}

// The UVW and texture tags of every polygon object below `root`, keyed by its path of
// names, a texture tag's material given by name: what decides how a texture lies.
std::map<std::string, json> TextureMappings(const json& doc, const json& root) {
  const std::map<int64_t, std::string> materials = MaterialNumbers(doc);
  std::map<std::string, json> mappings;
  std::function<void(const json&, const std::string&)> visit = [&](const json& object, const std::string& above) {
    const std::string path = above + "/" + object.value("name", "");
    if (object.value("type", 0) == kPolygonObject) {
      json tags = json::object();
      for (json tag : object.value("tags", json::array())) {
        const int type = tag.value("type", 0);
        if (type != kUvwTag && type != kTextureTag) continue;
        for (json& entry : tag["data"]["entries"])
          if (entry.value("id", 0) == kTextureTagMaterial && entry["value"].is_number_integer())
            entry["value"] =
                materials.count(entry["value"].get<int64_t>()) ? materials.at(entry["value"].get<int64_t>()) : "?";
        tags[std::to_string(type)] = tag;
      }
      mappings[path] = tags;
    }
    for (const json& child : object.value("children", json::array())) visit(child, path);
  };
  visit(root, "");
  return mappings;
}

// The objects whose mapping differs from the fresh import's, or that only one side has.
std::vector<std::string> MappedOtherwise(const std::map<std::string, json>& fresh,
                                         const std::map<std::string, json>& got) {
  std::vector<std::string> differ;
  for (const auto& [path, tags] : fresh)
    if (!got.count(path) || got.at(path) != tags) differ.push_back(path);
  for (const auto& [path, tags] : got)
    if (!fresh.count(path)) differ.push_back(path);
  return differ;
}

// The host's temporary folder in the test's own folder while it lives, where the
// material library writes its document.
class ScopedTemporaryFolder {
 public:
  explicit ScopedTemporaryFolder(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTemporaryFolder() {
    if (had_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// An update, and a second import into the same document, find the library's materials
// of the earlier import by name and keep them; every object still maps its textures as
// the fresh import does (its UVWs turned by the same angle, its texture tag the same),
// wherever the materials go.
TEST_F(UpdateInPlace, UpdatesAndSecondImportsMapTexturesAsTheFreshImport) {
  const fs::path library = fs::path(test_paths::PluginDir()) / "melange" / (std::string("VEXAL_melange_v22") + kLibrarySuffix);
  if (!fs::exists(library)) GTEST_SKIP() << "the material library is not built: " << library;
  const ScopedTemporaryFolder temporary(folder_ / "tmp");
  const std::string house = Path("house.VEXAL");
  fs::copy_file(fs::path(test_paths::SourceDir()) / "examples" / "house.VEXAL", house, fs::copy_options::overwrite_existing);
  sw::BuildingOptions options;
  options.polygons = 3000;
  options.seed = 3;
  const std::string building = Path("building.VEXAL");
  ASSERT_TRUE(sw::BuildingGenerator(options).WriteFile(building));

  struct Placement {
    const char* what;
    std::string steps;
  };
  const Placement placements[] = {{"materials on the material Nulls", ""},
                                  {"materials on every object", R"({"set":12107,"value":1})"}};
  for (const std::string& scene : {house, building}) {
    for (const Placement& placement : placements) {
      SCOPED_TRACE(scene + ", " + placement.what);
      const auto script = [&](const std::string& name, const std::string& more) {
        std::string steps = placement.steps;
        if (!more.empty()) steps += (steps.empty() ? "" : ",") + more;
        return Script(name, R"({"dialogs":[{"id":11000,"steps":[)" + steps + "]}]}");
      };
      const HostRun fresh = Merge(scene, script("fresh.json.script", ""), Path("fresh.json"));
      ASSERT_EQ(fresh.Result(), "result: 0") << fresh.Text();
      ASSERT_TRUE(fresh.Has("C4D Engine Material Mode!")) << fresh.Text();
      const json freshDoc = ReadJson(Path("fresh.json"));
      const auto expected = TextureMappings(freshDoc, freshDoc["objects"][0]);
      ASSERT_GT(expected.size(), 5u);

      const HostRun update = Merge(scene, script("update.script", ""), Path("updated.json"), Path("fresh.json"));
      ASSERT_EQ(update.Result(), "result: 0") << update.Text();
      const json updated = ReadJson(Path("updated.json"));
      ASSERT_EQ(updated["objects"].size(), 1u) << "updated in place";
      EXPECT_EQ(MappedOtherwise(expected, TextureMappings(updated, updated["objects"][0])), std::vector<std::string>{});

      const HostRun second = Merge(scene, script("second.script", R"({"set":11305,"value":true})"), Path("second.json"),
                                   Path("fresh.json"));
      ASSERT_EQ(second.Result(), "result: 0") << second.Text();
      const json both = ReadJson(Path("second.json"));
      ASSERT_EQ(both["objects"].size(), 2u) << "a second import beside the first";
      EXPECT_EQ(both["materials"].size(), freshDoc["materials"].size()) << "the materials are found, not made again";
      for (const json& root : both["objects"])
        EXPECT_EQ(MappedOtherwise(expected, TextureMappings(both, root)), std::vector<std::string>{});
    }
  }
}

// --- the update check ---------------------------------------------------------------------------

constexpr const char* kUpdater = "1028635";
constexpr const char* kRequestLine = "GET /files/updates/VEXAL_importer_for_C4D_R2026_version.ini HTTP/1.1";
constexpr const char* kDownload = "https://www.vexal.example/get";
constexpr const char* kUpdateLeftOver = "cannot be carried out: dialog 21500: the entry was not used";
constexpr const char* kSettings[] = {"XDG_CONFIG_HOME", "VEXAL_UPDATE_SERVER", "VEXAL_UPDATE_CA_FILE",
                                     "VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "VEXAL_UPDATE_TIMEOUT_MS"};
constexpr const char* kVersionFile = "VEXAL_importer_for_C4D_version.ini";
constexpr const char* kUpToDate = "[info] The VEXAL importer is up to date.";

// The names in `folder` that begin with the version file's: the checks' own files.
std::vector<std::string> VersionFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ignored))
    if (e.path().filename().string().rfind(kVersionFile, 0) == 0) names.push_back(e.path().filename());
  return names;
}

// A local update server and the settings that point the host program at it; the
// user's preferences live in the test's folder.
class EndToEndUpdate : public WithTestCertificates<EndToEnd> {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_TRUE(certError.empty()) << certError;
    config_ = Path("config");
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("VEXAL_UPDATE_CA_FILE", certs.caFile.c_str(), 1);
    ::setenv("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "3000", 1);
    ::setenv("VEXAL_UPDATE_TIMEOUT_MS", "5000", 1);
  }
  void TearDown() override {
    for (const char* name : kSettings) ::unsetenv(name);
    EndToEnd::TearDown();
  }

  std::unique_ptr<TlsTestServer> Serve(bool trusted, const std::string& body) {
    auto server = trusted ? std::make_unique<TlsTestServer>(certs.serverCert, certs.serverKey)
                          : std::make_unique<TlsTestServer>(certs.untrustedCert, certs.untrustedKey);
    EXPECT_TRUE(server->ok());
    server->Serve(body);
    ::setenv("VEXAL_UPDATE_SERVER", server->Address().c_str(), 1);
    return server;
  }

  std::string config_;
};

TEST_F(EndToEndUpdate, TheUpdateCommandChecksTheServerAndTellsTheUser) {
  const std::string newer = std::string("name=VEXAL importer\nversion=2.70\ndate=2026-06-01\ndownload=") + kDownload;
  struct Case {
    const char* what;
    bool trusted;
    std::string body;
    const char* consoleLine;  // null: none about the versions
    const char* boxLine;      // on standard error; null: no box
    bool dialogOpens;
    const char* cause = nullptr;  // the console line that says why the check failed
  };
  // A file without a usable version says so beside the box; before, the box alone said
  // to check the internet connection.
  const Case cases[] = {
      {"newer", true, newer, "Network Version: You are running an OLD version, Updating...", nullptr, true},
      {"same", true, "version=2.62\n", "Network Version: You already have the newest version",
       "[info] The VEXAL importer is up to date.", false},
      {"untrusted certificate", false, newer, nullptr, "[error] The update check failed.", false,
       "update check failed: the server's certificate is not trusted"},
      {"no usable version", true, "version=2.6x\n", nullptr, "[error] The update check failed.", false,
       "update check failed: the version file holds no usable version (\"2.6x\")"},
  };
  // The user presses Download in the update dialog. Where it must not open, the run goes
  // without the script, then once more with it to show that its entry stays unused.
  const std::string script = Script("update.json", R"({"dialogs":[{"id":21500,"steps":[{"press":21507}]}]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(c.trusted, c.body);
    const HostRun run = c.dialogOpens ? Host({"--script", script, "command", kUpdater}) : Host({"command", kUpdater});
    // A command that showed an error box failed, whatever result it showed.
    EXPECT_EQ(run.exitCode, c.boxLine && Contains(c.boxLine, "[error]") ? 1 : 0) << run.Text();
    EXPECT_EQ(run.Result(), "result: 0") << run.Text();

    bool versionLine = false;
    for (const std::string& line : run.out) versionLine = versionLine || line.rfind("Network Version:", 0) == 0;
    if (c.consoleLine) {
      EXPECT_TRUE(run.Has(c.consoleLine)) << run.Text();
    } else {
      EXPECT_FALSE(versionLine) << run.Text();
    }
    if (c.boxLine) {
      EXPECT_TRUE(Contains(run.err, c.boxLine)) << run.err;
    }
    EXPECT_EQ(Contains(run.err, std::string("[browser] ") + kDownload), c.dialogOpens) << run.err;
    // One prefix for every failure of the check, the transfer's reason in the programs'
    // words. Before, "curl_easy_perform() failed: ..." named the library's function.
    EXPECT_FALSE(Contains(run.err, "curl_easy")) << run.err;
    if (c.cause) {
      EXPECT_TRUE(run.Has(c.cause)) << run.Text();
    }
    if (c.trusted) {
      EXPECT_EQ(server->Requests(), std::vector<std::string>{kRequestLine});
    }
    if (!c.dialogOpens) {
      const HostRun scripted = Host({"--script", script, "command", kUpdater});
      EXPECT_EQ(scripted.exitCode, 2) << scripted.Text();
      EXPECT_TRUE(Contains(scripted.err, kUpdateLeftOver)) << scripted.err;
    }

    // The file went into the user's private preferences folder and was deleted after.
    const std::string prefs = config_ + "/vexal-host";
    struct stat st {};
    ASSERT_EQ(::stat(prefs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(VersionFilesIn(prefs), std::vector<std::string>{});
  }
}

// The update check's files are the run's own: a stop during the check leaves no version
// file in the preferences folder (before, the one it had begun stayed there), and a
// certificate setting that is no regular file (a FIFO) is refused by the host's one open
// at once, the check failing with why (before, the check sat in the open for as long as
// nothing wrote to the FIFO). Neither run is let to wait more than a bound against a run
// that never ends.
TEST_F(EndToEndUpdate, TheUpdateChecksFilesAreTheRunsOwn) {
  const std::string prefs = config_ + "/vexal-host";
  const std::string fifo = Path("authorities.pem");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool stall;               // the server takes the connection and never answers
    std::string authorities;  // VEXAL_UPDATE_CA_FILE; empty: the test authority
    int status;
    std::string says;  // on standard error, or the update check's reason in the console
  };
  const Case cases[] = {
      {"a stop during the check", true, "", 128 + SIGTERM, "vexal-host: interrupted\n"},
      {"a FIFO as the certificate file", false, fifo, 1,
       "update check failed: the certificate file " + fifo + " cannot be read: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(true, "version=2.62\n");
    if (c.stall) server->Stall();
    RunOptions options;
    if (!c.authorities.empty()) options.Set("VEXAL_UPDATE_CA_FILE", c.authorities);
    // The check's own time-outs are longer than the bound below.
    options.Set("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "60000").Set("VEXAL_UPDATE_TIMEOUT_MS", "60000");
    RunningProgram program(HostCommand({"command", kUpdater}), options);
    if (c.stall) {
      // The check makes its version file before it connects: once the server holds the
      // connection, the file is there.
      ASSERT_TRUE(server->WaitForStalledConnection(240000)) << "the check has connected";
      ASSERT_EQ(VersionFilesIn(prefs).size(), 1u) << "the check has begun its version file";
      program.Signal(SIGTERM);
    }
    EXPECT_TRUE(program.WaitUntilEnded(240000)) << "the run waited";
    if (!c.stall) ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));  // lets a run that waits on it go
    const ProgramRun run = program.Finish();
    EXPECT_EQ(run.ShellStatus(), c.status) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says) || Contains(run.out, c.says)) << run.out << run.err;
    EXPECT_EQ(VersionFilesIn(prefs), std::vector<std::string>{});
  }
}

// Four checks at once with one preferences folder, round after round: each downloads into
// a file of its own, none fails and none is left. Before, every check took the one name
// in the folder and removed it before and after, so that checks at once failed each other.
TEST_F(EndToEndUpdate, ChecksAtOnceEachHaveAFileOfTheirOwn) {
  constexpr int kRounds = 10;
  constexpr int kAtOnce = 4;
  auto server = Serve(true, "version=2.62\n");
  const std::string prefs = config_ + "/vexal-host";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<RunningProgram>> checks;
    for (int i = 0; i < kAtOnce; ++i)
      checks.push_back(std::make_unique<RunningProgram>(HostCommand({"command", kUpdater})));
    for (auto& check : checks) {
      const HostRun run = HostRun::Of(check->Finish());
      EXPECT_EQ(run.exitCode, 0) << run.Text();
      EXPECT_TRUE(run.Has("Network Version: You already have the newest version")) << run.Text();
      EXPECT_TRUE(Contains(run.err, kUpToDate)) << run.err;
    }
    EXPECT_EQ(VersionFilesIn(prefs), std::vector<std::string>{});
  }
  EXPECT_EQ(server->Requests().size(), static_cast<size_t>(kRounds * kAtOnce));
}

// What the check met, said in one line of the programs' words each. Before: the whole
// transfer's time-out ran out and the connection's was named ("within 3 s" after 0.3 s);
// a certificate file without a certificate gave the library's words ("problem with the
// SSL CA cert (path? access rights?)"); Download with an address that is no web address
// did nothing and said nothing; a relative XDG_CONFIG_HOME was passed over without a word.
TEST_F(EndToEndUpdate, TheCheckSaysWhatItMet) {
  const std::string noCertificate = Script("none.pem", "not a certificate\n");
  const std::string home = Path("home");
  const std::string newer = "version=2.70\ndate=2026-06-01\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    bool stall;
    std::string body;
    std::string line;   // said once, in the console (the update check's reason) or on standard error
    std::string prefs;  // the preferences folder the run uses
  };
  const std::string own = config_ + "/vexal-host";
  const Case cases[] = {
      {"the whole transfer's time-out, the shorter",
       {{"VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "3000"}, {"VEXAL_UPDATE_TIMEOUT_MS", "300"}},
       true,
       "",
       "update check failed: the transfer did not end within 0.3 s\n",
       own},
      {"the connection's time-out, the shorter",
       {{"VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "200"}, {"VEXAL_UPDATE_TIMEOUT_MS", "3000"}},
       true,
       "",
       "update check failed: the connection was not made within 0.2 s\n",
       own},
      {"a certificate file without a certificate",
       {{"VEXAL_UPDATE_CA_FILE", noCertificate}},
       false,
       newer,
       "update check failed: the certificate file " + noCertificate + " holds no certificate\n",
       own},
      {"a download address that is no web address",
       {},
       false,
       newer + "download=javascript:alert(1)\x01\n",
       "update check: the download address \"javascript:alert(1)\\x01\" is not a web address; nothing is opened\n",
       own},
      {"no download address",
       {},
       false,
       newer,
       "update check: the download address \"UNKNOWN\" is not a web address; nothing is opened\n",
       own},
      {"a relative XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", "config"}, {"HOME", home}},
       false,
       "version=2.62\n",
       "vexal-host: XDG_CONFIG_HOME \"config\" is not an absolute path and is passed over: the preferences are in " +
           home + "/.config/vexal-host\n",
       home + "/.config/vexal-host"},
  };
  // The user presses Download wherever the update dialog opens.
  const std::string script = Script("update.json", R"({"dialogs":[{"id":21500,"steps":[{"press":21507}]}]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(true, c.body);
    if (c.stall) server->Stall();
    RunOptions options;
    for (const auto& [name, value] : c.settings) options.Set(name, value);
    const bool dialog = Contains(c.body, "2.70");
    const HostRun run = Host(dialog ? std::vector<std::string>{"--script", script, "command", kUpdater}
                                    : std::vector<std::string>{"command", kUpdater},
                             {}, options);
    const std::string all = run.Text();
    size_t said = 0;
    for (size_t at = all.find(c.line); at != std::string::npos; at = all.find(c.line, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << all;
    EXPECT_FALSE(Contains(run.err, "[browser]")) << run.err;
    EXPECT_FALSE(Contains(run.err, "curl")) << run.err;
    EXPECT_TRUE(fs::is_directory(c.prefs)) << c.prefs;
    EXPECT_EQ(VersionFilesIn(c.prefs), std::vector<std::string>{});
  }
}

}  // namespace
