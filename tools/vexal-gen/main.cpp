// vexal-gen: writes a generated building as a scene file.
// Its scene and its PLY are put down as the host program saves a document: never onto
// what is not a regular file (nor a link that leads to none), the scene only over a
// scene file, the PLY only over a PLY file and never over the scene it writes (by any
// name), refused with status 2 before anything is written; written beside the target
// and renamed over it in one step, checked again at the rename.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "BuildingGenerator.h"
#include "SceneWriter.h"
#include "ViewFixtures.h"
#include "floor/CommandLine.h"
#include "floor/FileBasics.h"
#include "floor/Floor.h"

namespace {

constexpr char kMe[] = "vexal-gen: ";

// The call as its table reads it, before the version is judged.
struct Asked {
  std::string version;  // empty: the default
  bool realsDouble = scenewriter::BuildingOptions{}.realsDouble;
  bool shortTexts = !scenewriter::BuildingOptions{}.longTexts;
  int64_t polygons = scenewriter::BuildingOptions{}.polygons;
  int64_t stories = scenewriter::BuildingOptions{}.stories;
  int64_t seed = static_cast<int64_t>(scenewriter::BuildingOptions{}.seed);
  bool shaderTrees = scenewriter::BuildingOptions{}.shaderTrees;
  int64_t imageWidth = scenewriter::BuildingOptions{}.textureImageWidth;
  std::string ply;  // empty: none
  std::string fixture;  // empty: the building
  std::string lights;   // empty: the default
  bool ownCorners = scenewriter::BuildingOptions{}.ownCorners;
  bool noImages = !scenewriter::BuildingOptions{}.images;
  bool basement = scenewriter::BuildingOptions{}.basement;
  bool longMesh = scenewriter::BuildingOptions{}.longMesh;
  bool instances = scenewriter::BuildingOptions{}.instances;
  int64_t buildings = scenewriter::BuildingOptions{}.buildings;
};

constexpr vxfloor::Option<Asked> kOptions[] = {
    vxfloor::TextOption("--version", &Asked::version, "2.10|2.11|2.12|2.13|2.20|2.50",
                        "the file version written (default 2.50)"),
    vxfloor::ChoiceOption("--float", &Asked::realsDouble, false, "precision", "reals as floats"),
    vxfloor::ChoiceOption("--double", &Asked::realsDouble, true, "precision", "reals as doubles (the default)"),
    vxfloor::SwitchOption("--short-texts", &Asked::shortTexts, "texts with the short length fields"),
    vxfloor::WholeOption("--polygons", &Asked::polygons, "N", 1, 200000000,
                         "about this many polygons (default 1000; from {range})"),
    vxfloor::WholeOption("--stories", &Asked::stories, "N", 1, 1000,
                         "this many stories (default: chosen from the polygons; from {range})"),
    vxfloor::WholeOption("--seed", &Asked::seed, "S", 0, INT64_MAX,
                         "the seed of the building's random choices (default 1)"),
    vxfloor::SwitchOption("--shader-trees", &Asked::shaderTrees,
                          "materials with layer, variation and reflectance shader trees"),
    vxfloor::WholeOption("--image-width", &Asked::imageWidth, "N", scenewriter::kSmallestTextureImageWidth,
                         scenewriter::kTextureImageWidth,
                         "brick and oak images this wide, half as high (a power of two; default 512; from {range})"),
    vxfloor::TextOption("--lights", &Asked::lights, "sun|lamps|spots|none",
                        "the lights: the sun with the lamps and spots (the default), the lamps\n"
                        "alone (point lights, every spot a lamp), the spots alone (every lamp a\n"
                        "spot), or no light at all"),
    vxfloor::SwitchOption("--own-corners", &Asked::ownCorners,
                          "every polygon with points of its own: no point shared between polygons\n"
                          "(caps of five or more corners as triangles)"),
    vxfloor::SwitchOption("--no-images", &Asked::noImages, "no texture images: materials with colours only"),
    vxfloor::SwitchOption("--basement", &Asked::basement, "one more story below ground (a negative elevation)"),
    vxfloor::SwitchOption("--long-mesh", &Asked::longMesh, "a site wall 300 m long, one element"),
    vxfloor::SwitchOption("--instances", &Asked::instances,
                          "the columns and windows, which repeat, as placed elements of one object\n"
                          "name each, their geometry in their own frame"),
    vxfloor::WholeOption("--buildings", &Asked::buildings, "N", 1, 64,
                         "this many buildings side by side, each with every story; --polygons is\n"
                         "their total (default 1; from {range})"),
    vxfloor::TextOption("--ply", &Asked::ply, "FILE.ply", "also writes the points, polygons and normals as binary PLY"),
    vxfloor::TextOption("--fixture", &Asked::fixture, "walls|live|live-changed",
                        "writes the page's test scene of that name instead of a building\n(with no other option)"),
    vxfloor::HelpOption<Asked>("this help"),
};

constexpr vxfloor::CommandLine<Asked> kCommandLine = {
    .program = "vexal-gen",
    .options = kOptions,
    .operands = {
        .usage = "OUT.VEXAL", .least = 1, .most = 1, .noun = "output file", .missing = "no output file given"}};

// A call that cannot be carried out: the line that says why, the usage and where the
// rest is.
int BadCall(std::string_view why) {
  vxfloor::WriteWhole(STDERR_FILENO, {vxfloor::BadCallText(kCommandLine, why)});
  return 2;
}

// What the call asks for.
struct Call {
  scenewriter::BuildingOptions options;
  std::string out;
  std::string ply;  // empty: none
  std::optional<scenewriter::Scene> fixture;
};

// The call read from its table into *call: the exit status when the run ends here
// (help, or a bad call), else nothing.
std::optional<int> ReadCall(int argc, char** argv, Call* call) {
  using namespace scenewriter;
  Asked asked;
  const vxfloor::Call read = vxfloor::ReadCommandLine(kCommandLine, argc, argv, &asked);
  if (!read.refusal.empty()) return BadCall(read.refusal);
  if (read.help) {
    vxfloor::WriteWhole(STDOUT_FILENO,
                        {vxfloor::UsageText(kCommandLine), "\n", vxfloor::OptionsHelpText(kCommandLine)});
    return 0;
  }
  BuildingOptions& options = call->options;
  if (!asked.version.empty()) {
    options.version = VersionFromText(asked.version);
    if (options.version < kVersion210)
      return BadCall(vxfloor::RefusalText({"unknown version \"", vxfloor::CutEcho(asked.version), "\""}));
  }
  if (!IsTextureImageWidth(asked.imageWidth))
    return BadCall(vxfloor::RefusalText({"--image-width takes a power of two from ",
                                         std::to_string(kSmallestTextureImageWidth), " to ",
                                         std::to_string(kTextureImageWidth), ", not \"",
                                         std::to_string(asked.imageWidth), "\""}));
  options.realsDouble = asked.realsDouble;
  options.longTexts = !asked.shortTexts;
  options.shaderTrees = asked.shaderTrees;
  options.polygons = asked.polygons;
  options.stories = static_cast<int32_t>(asked.stories);
  options.seed = static_cast<uint64_t>(asked.seed);
  options.textureImageWidth = static_cast<int32_t>(asked.imageWidth);
  if (!asked.lights.empty() && !LightHabitFromText(asked.lights, &options.lights))
    return BadCall(vxfloor::RefusalText({"--lights takes sun, lamps, spots or none, not \"",
                                         vxfloor::CutEcho(asked.lights), "\""}));
  options.ownCorners = asked.ownCorners;
  options.images = !asked.noImages;
  options.basement = asked.basement;
  options.longMesh = asked.longMesh;
  options.instances = asked.instances;
  options.buildings = static_cast<int32_t>(asked.buildings);
  call->ply = asked.ply;
  if (!asked.fixture.empty()) {
    call->fixture = ViewFixture(asked.fixture);
    if (!call->fixture)
      return BadCall(vxfloor::RefusalText({"unknown fixture \"", vxfloor::CutEcho(asked.fixture), "\""}));
    // A fixture is written as it is: every other option shapes the building.
    for (const vxfloor::Call::Given& given : read.given) {
      if (given.name == "--fixture") continue;
      return BadCall(given.name == "--ply" ? std::string("a fixture is written without a PLY")
                                           : "a fixture is written without " + std::string(given.name));
    }
  }
  call->out = read.operands[0];
  return std::nullopt;
}

// Why the scene and the PLY cannot go where they are asked to, said in one line; false
// when they can.
bool Refused(const std::string& out, const std::string& ply) {
  const HostPath scene = HostPath::Native(out.c_str());
  if (const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(scene, vxfloor::kSceneWriter)) {
    vxfloor::WriteLine(STDERR_FILENO, {kMe, "the scene cannot be written to ", vxfloor::CutEcho(out), ": ", refusal.why});
    return true;
  }
  if (ply.empty()) return false;
  const HostPath plyPath = HostPath::Native(ply.c_str());
  if (vxfloor::SameFile(plyPath, scene)) {
    vxfloor::WriteLine(STDERR_FILENO,
                  {kMe, "the PLY cannot be written to ", vxfloor::CutEcho(ply), ": it is the scene file ", vxfloor::CutEcho(out), " that the run writes"});
    return true;
  }
  if (const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(plyPath, vxfloor::kPlyWriter)) {
    vxfloor::WriteLine(STDERR_FILENO, {kMe, "the PLY cannot be written to ", vxfloor::CutEcho(ply), ": ", refusal.why});
    return true;
  }
  return false;
}

// Writes one output through the host's replacing writer; false after a line that says
// why it was not written (`failure`: what went wrong inside the content, if it did).
bool Put(const std::string& path, const vxfloor::Writer& writer, const vxfloor::FileContent& content,
         const std::function<std::string()>& failure) {
  vxfloor::Placement placement(writer);
  const int32_t code = vxfloor::WriteFileReplacing(HostPath::Native(path.c_str()), content, &placement);
  if (code != HOST_FILEERROR_NONE) {
    // The system's reason where it gave one, else what the content itself met.
    const std::string system = placement.SystemReason();
    const std::string why = placement.Refusal()                  ? placement.Refusal().why
                            : code == HOST_FILEERROR_OUTOFMEMORY ? "out of memory"
                            : code == HOST_FILEERROR_OPEN ? "cannot be created" + (system.empty() ? "" : ": " + system)
                            : system.empty()              ? failure()
                                                          : "write failed: " + system;
    vxfloor::WriteLine(STDERR_FILENO, {kMe, path, ": ", why});
  }
  placement.LetGo();
  return code == HOST_FILEERROR_NONE;
}

// "  Shader           12": the count's name padded to its column, as the summary lists them.
std::string CountLine(const char* name, long long count) {
  char line[64];
  std::snprintf(line, sizeof line, "  %-16s %lld", name, count);
  return line;
}

// The count of every table the file's version has.
void SummariseCounts(const scenewriter::Writer& writer) {
  using namespace scenewriter;
  const bool longTrailer = HasLongTrailer(writer.version());
  for (int c = 0; c < kCountKinds; ++c) {
    if (!longTrailer && (c == Index(Count::ShaderC4D) || c == Index(Count::CameraSet))) continue;
    vxfloor::WriteLine(STDOUT_FILENO, {CountLine(kCountNames[c], static_cast<long long>(writer.counts()[c]))});
  }
}

// What was written: the version and kind, the count of every table, the PLY, the size
// and the time it took.
void Summarise(const Call& call, const scenewriter::BuildingGenerator& building, const scenewriter::Writer& writer,
               double seconds) {
  using namespace scenewriter;
  const BuildingOptions& options = call.options;
  const std::string_view reals = options.realsDouble ? "doubles" : "floats";
  const std::string_view texts = options.longTexts ? "long" : "short";
  vxfloor::WriteLine(STDOUT_FILENO,
                     {call.out, ": version ", std::string_view(VersionText(options.version)), ", ", reals, ", ", texts,
                      " texts, ", building.stories(), " stories, seed ", std::to_string(options.seed)});
  SummariseCounts(writer);
  vxfloor::WriteLine(STDOUT_FILENO, {"  polygons with 5 to 8 corners: ", building.ngonCount()});
  if (!call.ply.empty())
    vxfloor::WriteLine(STDOUT_FILENO, {call.ply, ": the points, polygons and normals as binary PLY"});
  char timing[64];
  std::snprintf(timing, sizeof timing, "%.2f", seconds);
  vxfloor::WriteLine(STDOUT_FILENO, {std::to_string(writer.size()), " bytes in ", std::string(timing), " s"});
}

// The scene, and the PLY when asked for, written; the summary of what was written. False
// after a line that says what was not written.
bool Generate(const Call& call) {
  using namespace scenewriter;
  if (call.fixture) {
    Writer writer;
    const bool written = Put(
        call.out, vxfloor::kSceneWriter,
        [&](const vxfloor::WriteBytes& put) {
          writer.Stream(put);
          return WriteScene(*call.fixture, writer);
        },
        [&] { return writer.error(); });
    if (!written) return false;
    vxfloor::WriteLine(STDOUT_FILENO, {call.out, ": the fixture ", call.fixture->header.text2.value});
    SummariseCounts(writer);
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  const BuildingGenerator building(call.options);
  Writer writer;
  const bool sceneWritten = Put(
      call.out, vxfloor::kSceneWriter,
      [&](const vxfloor::WriteBytes& put) {
        writer.Stream(put);
        return building.Write(writer);
      },
      [&] { return writer.ok() ? std::string("too many points for int32 indices") : writer.error(); });
  if (!sceneWritten) return false;
  std::string plyError = "write failed";
  if (!call.ply.empty() &&
      !Put(
          call.ply, vxfloor::kPlyWriter,
          [&](const vxfloor::WriteBytes& put) { return building.StreamPly(put, &plyError); }, [&] { return plyError; }))
    return false;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Summarise(call, building, writer, seconds);
  return true;
}

// Said without the heap's help.
int OutOfMemory() {
  vxfloor::WriteWhole(STDERR_FILENO, {kMe, "out of memory\n"});
  return 1;
}

int Run(int argc, char** argv) {
  Call call;
  if (const std::optional<int> ended = ReadCall(argc, argv, &call)) return *ended;
  if (Refused(call.out, call.ply)) return 2;
  return Generate(call) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // First, before the scene or the PLY opens: neither takes a standard stream's number.
  vxfloor::PrepareProgram();
  // A stopped run removes its temporary files and keeps the earlier ones.
  vxfloor::CatchStopSignals("vexal-gen");
  // Memory that runs out outside a write (the command line, the building's plan) ends
  // the run as it does inside one, where the writer has taken its temporary back.
  if (!vxfloor::HeapStarts()) return OutOfMemory();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}
