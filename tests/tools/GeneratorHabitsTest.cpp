// vexal-gen writes buildings with the habits of other exporters (their lights, points of
// every polygon's own, no images, a basement, a long mesh, placed instances, several
// buildings): each habit is read back with the reader (`vexal-inspect --json --full`) and
// seen to hold, and the headless host imports each whole. A call without them writes
// the bytes it wrote before they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "ScratchFolder.h"
#include "TestPaths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The reader's light types: the file's parallel, point and spot.
constexpr int kParallel = 4, kPoint = 0, kSpot = 1;

// The habits' building, of two stories: small, so that its full dump is quick to write and
// read, and still large enough for every habit to show (each placed object twice, three
// buildings with both stories).
constexpr int kPolygons = 2000;

class GeneratorHabits : public ::testing::Test {
 protected:

  // vexal-gen with the arguments into `name` in the test's folder; its path.
  fs::path Generate(const std::vector<std::string>& args, const std::string& name) const {
    const fs::path out = folder_ / name;
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/vexal-gen"};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(out.string());
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return out;
  }

  // The reader's model of a scene; with `full`, its points and polygons too (their dump
  // is most of the time a test takes, where it needs only the tables).
  json Inspect(const fs::path& scene, bool full = true) const {
    const fs::path dump = scene.string() + ".json";
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/vexal-inspect", scene.string(), "--json",
                                        dump.string()};
    if (full) command.push_back("--full");
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    std::ifstream in(dump);
    return json::parse(in, nullptr, false);
  }

  ScratchFolder scratch_{"vexal-habits"};
  const fs::path folder_ = scratch_.Path();
};

// The corners of a polygon of the reader's model (a triangle repeats its last index).
std::vector<int> Corners(const json& polygon) {
  const std::vector<int> points = polygon["points"].get<std::vector<int>>();
  return {points.begin(), points.begin() + polygon["corners"].get<int>()};
}

std::vector<int> LightTypes(const json& scene) {
  std::vector<int> types;
  for (const json& light : scene["lights"]) types.push_back(light["type"].get<int>());
  return types;
}

// Every light of the plain building but its sun, each of `type`.
void AllButTheSunAre(int type, const json& scene, const json& plain) {
  const std::vector<int> types = LightTypes(scene);
  EXPECT_EQ(types.size() + 1, LightTypes(plain).size());
  EXPECT_EQ(types, std::vector<int>(types.size(), type));
}

// Point indices named by more than one polygon corner.
int SharedPoints(const json& scene) {
  std::map<int, int> uses;
  for (const json& polygon : scene["polygons"])
    for (int k : Corners(polygon)) ++uses[k];
  return int(std::count_if(uses.begin(), uses.end(), [](const auto& use) { return use.second > 1; }));
}

// Each element's points, in the reader's (host) axes.
std::vector<std::vector<std::array<double, 3>>> ElementPoints(const json& scene) {
  std::vector<std::vector<std::array<double, 3>>> points(scene["elements"].size());
  for (const json& polygon : scene["polygons"])
    for (int k : Corners(polygon))
      points.at(polygon["element"].get<size_t>()).push_back(scene["points"].at(k).get<std::array<double, 3>>());
  return points;
}

// The low and high x of each element with points.
std::vector<std::pair<double, double>> ElementSpans(const json& scene) {
  std::vector<std::pair<double, double>> spans;
  for (const auto& points : ElementPoints(scene)) {
    if (points.empty()) continue;
    const auto [lo, hi] =
        std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    spans.push_back({(*lo)[0], (*hi)[0]});
  }
  return spans;
}

// The spans along x that the elements cover, overlapping ones (touching too) joined.
std::vector<std::pair<double, double>> Clumps(std::vector<std::pair<double, double>> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<double, double>> clumps;
  for (const auto& span : spans) {
    if (!clumps.empty() && span.first <= clumps.back().second + 1e-9)
      clumps.back().second = std::max(clumps.back().second, span.second);
    else
      clumps.push_back(span);
  }
  return clumps;
}

// The class name of an element.
std::string ClassOf(const json& scene, const json& element) {
  return scene["classes"].at(element["class"].get<size_t>())["name"].get<std::string>();
}

struct Habit {
  std::string name;
  std::vector<std::string> args;  // beside the common ones
  // What holds in the scene with the habit, beside the scene without it (same seed and size).
  std::function<void(const json& scene, const json& plain)> holds;
};

// Each habit read back; the plain building beside it shows the habit is not there by default.
TEST_F(GeneratorHabits, EachHabitHoldsInWhatTheReaderReads) {
  const std::vector<std::string> common = {"--seed", "3", "--polygons", std::to_string(kPolygons), "--stories", "2"};
  const json plain = Inspect(Generate(common, "plain.VEXAL"));
  ASSERT_TRUE(plain.is_object());
  const Habit habits[] = {
      {"sun",
       {"--lights", "sun"},
       [](const json& scene, const json& plain) {
         // The default: one sun among lamps and spots.
         const std::vector<int> types = LightTypes(scene);
         EXPECT_EQ(types, LightTypes(plain));
         EXPECT_EQ(std::count(types.begin(), types.end(), kParallel), 1);
         EXPECT_GT(std::count(types.begin(), types.end(), kPoint), 0);
         EXPECT_GT(std::count(types.begin(), types.end(), kSpot), 0);
       }},
      {"lamps", {"--lights", "lamps"}, [](const json& scene, const json& plain) { AllButTheSunAre(kPoint, scene, plain); }},
      {"spots",
       {"--lights", "spots"},
       [](const json& scene, const json& plain) {
         AllButTheSunAre(kSpot, scene, plain);
         // A spot shines somewhere: its cone is open.
         for (const json& light : scene["lights"]) EXPECT_GT(light["outerAngle"].get<double>(), 0) << light["name"];
       }},
      {"no lights",
       {"--lights", "none"},
       [](const json& scene, const json&) {
         EXPECT_EQ(scene["counts"]["Light"], 0);
         EXPECT_TRUE(scene["lights"].empty());
       }},
      {"own corners",
       {"--own-corners"},
       [](const json& scene, const json& plain) {
         // As many points as corners, each named once; the plain building shares them.
         int corners = 0;
         for (const json& polygon : scene["polygons"]) corners += polygon["corners"].get<int>();
         EXPECT_EQ(scene["counts"]["Point"].get<int>(), corners);
         EXPECT_EQ(SharedPoints(scene), 0);
         EXPECT_GT(SharedPoints(plain), 0);
         // The same building: its polygons within the same target.
         EXPECT_LE(scene["counts"]["Polygon"].get<int>(), kPolygons);
         EXPECT_GE(scene["counts"]["Polygon"].get<int>(), kPolygons * 4 / 5);
       }},
      {"no images",
       {"--no-images"},
       [](const json& scene, const json& plain) {
         EXPECT_EQ(scene["counts"]["Texture"], 0);
         EXPECT_GT(plain["counts"]["Texture"].get<int>(), 0);
         // Nothing names an image: not a definition, not a material's parameter.
         const std::string text = scene["internalShaders"].dump() + scene["materials"].dump();
         EXPECT_EQ(text.find(".bmp"), std::string::npos);
         EXPECT_EQ(text.find("C4D_SHIMAGE"), std::string::npos);
         EXPECT_NE((plain["internalShaders"].dump() + plain["materials"].dump()).find(".bmp"), std::string::npos);
         EXPECT_EQ(scene["counts"]["Shader"], plain["counts"]["Shader"]);
       }},
      {"basement",
       {"--basement"},
       [](const json& scene, const json& plain) {
         ASSERT_EQ(scene["stories"].size(), plain["stories"].size() + 1);
         const json& basement = scene["stories"][0];
         EXPECT_EQ(basement["value"], -1);
         EXPECT_LT(basement["reservedReals"][0].get<double>(), 0);
         EXPECT_GT(basement["polygons"].get<int>(), 0);
         // Its elements lie below the ground, and reach down a story.
         const auto points = ElementPoints(scene);
         double lowest = 0;
         for (size_t e = 0; e < points.size(); ++e) {
           if (scene["elements"][e]["story"] != 0) continue;
           for (const auto& point : points[e]) {
             EXPECT_LE(point[1], 1e-9);
             lowest = std::min(lowest, point[1]);
           }
         }
         EXPECT_LE(lowest, basement["reservedReals"][0].get<double>());
         EXPECT_LT(scene["boxMin"][1].get<double>(), plain["boxMin"][1].get<double>());
       }},
      {"long mesh",
       {"--long-mesh"},
       [](const json& scene, const json&) {
         EXPECT_GE(scene["boxMax"][0].get<double>() - scene["boxMin"][0].get<double>(), 300);
         // One element is that long by itself.
         double longest = 0;
         for (const auto& [lo, hi] : ElementSpans(scene)) longest = std::max(longest, hi - lo);
         EXPECT_GE(longest, 300);
       }},
      {"instances",
       {"--instances"},
       [](const json& scene, const json& plain) {
         // Columns and windows are placed, and each object's elements hold one geometry in
         // their own frames; the plain building writes them unplaced.
         const auto points = ElementPoints(scene);
         std::map<std::string, std::vector<std::vector<std::array<double, 3>>>> objects;
         for (size_t e = 0; e < points.size(); ++e) {
           const json& element = scene["elements"][e];
           const std::string kind = ClassOf(scene, element);
           if (kind != "Column" && kind != "Window") continue;
           EXPECT_TRUE(element["placed"].get<bool>()) << e;
           EXPECT_EQ(element["angle"], 0.0) << e;
           std::vector<std::array<double, 3>> local;
           for (const auto& point : points[e]) {
             std::array<double, 3> at;
             for (int a = 0; a < 3; ++a)
               at[a] = std::round((point[a] - element["position"][a].get<double>()) * 1e6) / 1e6;
             local.push_back(at);
           }
           std::sort(local.begin(), local.end());
           objects[element["objectName"].get<std::string>()].push_back(local);
         }
         EXPECT_EQ(objects.size(), 3u);  // the column, a window's frame and its pane
         for (const auto& [name, members] : objects) {
           EXPECT_GE(members.size(), 2u) << name;
           for (const auto& member : members) EXPECT_EQ(member, members[0]) << name;
         }
         for (const json& element : plain["elements"]) {
           if (ClassOf(plain, element) == "Column" || ClassOf(plain, element) == "Window") {
             EXPECT_FALSE(element["placed"].get<bool>());
           }
         }
       }},
      {"three buildings",
       {"--buildings", "3"},
       [](const json& scene, const json& plain) {
         // Three clumps along x with room between them, each with every story.
         const auto clumps = Clumps(ElementSpans(scene));
         ASSERT_EQ(clumps.size(), 3u);
         EXPECT_EQ(Clumps(ElementSpans(plain)).size(), 1u);
         const auto points = ElementPoints(scene);
         for (const auto& [lo, hi] : clumps) {
           std::set<int> stories;
           for (size_t e = 0; e < points.size(); ++e)
             if (!points[e].empty() && points[e][0][0] >= lo && points[e][0][0] <= hi)
               stories.insert(scene["elements"][e]["story"].get<int>());
           EXPECT_EQ(stories, (std::set<int>{0, 1}));
         }
         // The target is the site's.
         EXPECT_LE(scene["counts"]["Polygon"].get<int>(), kPolygons);
         EXPECT_GE(scene["counts"]["Polygon"].get<int>(), kPolygons * 4 / 5);
       }},
  };
  for (const Habit& habit : habits) {
    SCOPED_TRACE(habit.name);
    std::vector<std::string> args = common;
    args.insert(args.end(), habit.args.begin(), habit.args.end());
    const json scene = Inspect(Generate(args, "habit.VEXAL"));
    ASSERT_TRUE(scene.is_object());
    habit.holds(scene, plain);
  }
}

// The headless host imports every habit whole, and saves the document; the placed
// columns and windows, chosen as instances in the chooser, become instances of one base
// each.
TEST_F(GeneratorHabits, TheHostImportsEachHabitWhole) {
  const std::vector<std::vector<std::string>> habits = {
      {"--lights", "lamps"},
      {"--lights", "spots"},
      {"--lights", "none"},
      {"--own-corners"},
      {"--no-images"},
      {"--basement"},
      {"--long-mesh"},
      {"--instances"},
      {"--buildings", "3"},
      // All at once.
      {"--own-corners", "--lights", "spots", "--no-images", "--basement", "--long-mesh", "--instances", "--buildings",
       "2"},
  };
  // The chooser's seven groups (chair, column, lamp, sofa, table, window frame and pane),
  // each chosen as instances.
  std::string clicks;
  for (int row = 0; row < 7; ++row)
    clicks += (row ? "," : "") + std::string(R"({"tree":20002,"click":{"row":)") + std::to_string(row) +
              R"(,"column":"cins"}})";
  const fs::path script = folder_ / "instances.json";
  std::ofstream(script) << R"({"dialogs":[{"id":20000,"steps":[)" << clicks << "]}]}";
  for (const std::vector<std::string>& habit : habits) {
    SCOPED_TRACE(habit[0]);
    std::vector<std::string> args = {"--seed", "4", "--polygons", "2000"};
    args.insert(args.end(), habit.begin(), habit.end());
    const fs::path scene = Generate(args, "habit.VEXAL");
    const fs::path document = folder_ / "habit.json";
    const bool instances = std::find(habit.begin(), habit.end(), "--instances") != habit.end();
    std::vector<std::string> command = {std::string(test_paths::BinDir()) + "/vexal-host", "--quiet", "--outline", "--save",
                                        document.string()};
    if (instances) command.insert(command.end(), {"--script", script.string()});
    command.insert(command.end(), {"open", scene.string()});
    const ProgramRun run = RunProgram(command, RunOptions().Set("XDG_CONFIG_HOME", (folder_ / "config").string()));
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("result: 0\n")) << run.out;
    EXPECT_GT(fs::file_size(document), 0u);
    for (const std::string object : {"Column Round 40 :: 1", "Window 120x140 Frame :: 1", "Window 120x140 Pane :: 1"})
      EXPECT_EQ(run.out.find("\"" + object + "\" Instance\n") != std::string::npos, instances) << object << "\n"
                                                                                               << run.out;
  }
}

// Each habit's option is explained in the help, on a line of its own.
TEST_F(GeneratorHabits, TheHelpNamesEachHabit) {
  const ProgramRun run = RunProgram({std::string(test_paths::BinDir()) + "/vexal-gen", "--help"});
  EXPECT_EQ(run.exitStatus, 0);
  for (const std::string option : {"--lights sun|lamps|spots|none\n", "--own-corners  ", "--no-images  ",
                                   "--basement  ", "--long-mesh  ", "--instances  ", "--buildings N  "})
    EXPECT_NE(run.out.find("\n  " + option), std::string::npos) << option << "\n" << run.out;
}

// From one story to eight, each story is written, with its share of the building.
TEST_F(GeneratorHabits, OneToEightStoriesAreEachWritten) {
  for (int stories = 1; stories <= 8; ++stories) {
    SCOPED_TRACE(stories);
    const json scene = Inspect(
        Generate({"--seed", "6", "--polygons", "20000", "--stories", std::to_string(stories)}, "s.VEXAL"), false);
    ASSERT_EQ(scene["stories"].size(), size_t(stories));
    for (int s = 0; s < stories; ++s) {
      EXPECT_EQ(scene["stories"][s]["value"], s);
      EXPECT_GT(scene["stories"][s]["polygons"].get<int>(), 0) << s;
    }
  }
}

// Without a habit, the bytes are those the generator wrote before the habits came, for a
// few seeds, sizes and versions.
TEST_F(GeneratorHabits, WithoutAHabitTheBytesAreThoseOfBefore) {
  struct Case {
    std::vector<std::string> args;
    std::string sha256;
  };
  const Case cases[] = {
      {{"--seed", "1"}, "a5ca02502cbe636fe018d3580345bf8f47701a8a51208d624a6c34603a9e6ab3"},
      {{"--seed", "7", "--polygons", "5000"}, "f65a903470ec23040545cd03b083d28060d5604fd3dda3587d58b18682ecbee7"},
      {{"--seed", "3", "--version", "2.10", "--float"},
       "17cef2f378b3bb50dd980b0a040897f739dec2700b6ae5a2972afffcd2a16b72"},
      {{"--seed", "2", "--version", "2.13", "--stories", "3", "--polygons", "2000"},
       "139eb9811586aadcb1674c2054fdd5e42b435d8d1532c18488f9373b53ed889e"},
      {{"--seed", "5", "--version", "2.20", "--shader-trees", "--image-width", "64"},
       "72a7fee80f0e468907bd109ece073863c6f27e9d4b98a140841aca87f0712351"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sha256);
    const fs::path scene = Generate(c.args, "plain.VEXAL");
    const ProgramRun sum = RunProgram({"sha256sum", scene.string()});
    ASSERT_EQ(sum.exitStatus, 0) << sum.err;
    EXPECT_EQ(sum.out.substr(0, 64), c.sha256);
  }
}

}  // namespace
