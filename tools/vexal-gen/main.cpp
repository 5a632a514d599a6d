// vexal-gen: writes a generated building as a scene file.
// Its scene and its PLY are put down as the host program saves a document: never onto
// what is not a regular file (nor a link that leads to none), the scene only over a
// scene file, the PLY never over a scene file (the one it writes, by any name, among
// them), refused with status 2 before anything is written; written beside the target
// and renamed over it, checked again at the rename.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "BuildingGenerator.h"
#include "SceneWriter.h"
#include "host/HostFile.h"
#include "host/HostProgram.h"
#include "host/HostTest.h"

namespace {

constexpr const char* kUsage =
    "usage: vexal-gen [--version 2.10|2.11|2.12|2.13|2.20|2.50] [--float|--double] [--short-texts]\n"
    "                 [--polygons N] [--stories N] [--seed S] [--shader-trees] [--ply FILE.ply] OUT.VEXAL\n";

constexpr char kMe[] = "vexal-gen: ";

// Every line of the program's own: its words as they are, every text it echoes (a path,
// an argument, a reason from elsewhere) escaped, written whole.
void GenSay(int stream, std::initializer_list<HostLinePiece> pieces) { HostWriteLine(stream, pieces); }

// A call that cannot be carried out: what is wrong with it, then the usage.
int BadCall(const std::string& why) {
  GenSay(STDERR_FILENO, {kMe, why});
  HostWriteWhole(STDERR_FILENO, {kUsage});
  return 2;
}

bool ParseInt(const char* text, long long min, long long max, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
  *out = v;
  return true;
}

// What is wrong with `value` as the whole number of option `name`, from `min` to `max`;
// empty when it fits (it is then in `out`).
std::string WholeNumber(const std::string& name, const char* value, long long min, long long max, long long* out) {
  if (ParseInt(value, min, max, out)) return {};
  return name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
         value + "\"";
}

bool TakesValue(const std::string& arg) {
  return arg == "--version" || arg == "--polygons" || arg == "--stories" || arg == "--seed" || arg == "--ply";
}

// Why the scene and the PLY cannot go where they are asked to, said in one line; false
// when they can.
bool Refused(const std::string& out, const std::string& ply) {
  const HostPath scene = HostPathFromCString(out.c_str());
  if (const HostWriteRefusal refusal = HostWhyNotWritable(scene, HostScenes::Replaced)) {
    GenSay(STDERR_FILENO, {kMe, "the scene cannot be written to ", out, ": ", refusal.why});
    return true;
  }
  if (ply.empty()) return false;
  const HostPath plyPath = HostPathFromCString(ply.c_str());
  if (HostSameFile(plyPath, scene)) {
    GenSay(STDERR_FILENO,
           {kMe, "the PLY cannot be written to ", ply, ": it is the scene file ", out, " that the run writes"});
    return true;
  }
  if (const HostWriteRefusal refusal = HostWhyNotWritable(plyPath)) {
    GenSay(STDERR_FILENO, {kMe, "the PLY cannot be written to ", ply, ": ", refusal.why});
    return true;
  }
  return false;
}

// Writes one output through the host's replacing writer; false after a line that says
// why it was not written (`failure`: what went wrong inside the content, if it did).
bool Put(const std::string& path, HostScenes scenes, const HostFileContent& content,
         const std::function<std::string()>& failure) {
  HostPlacement placement(scenes);
  const int32_t code = HostWriteFileReplacing(HostPathFromCString(path.c_str()), content, &placement);
  if (code != HOST_FILEERROR_NONE) {
    // The system's reason where it gave one, else what the content itself met.
    const std::string system = placement.SystemReason();
    const std::string why = placement.Refusal()                  ? placement.Refusal().why
                            : code == HOST_FILEERROR_OUTOFMEMORY ? "out of memory"
                            : code == HOST_FILEERROR_OPEN ? "cannot be created" + (system.empty() ? "" : ": " + system)
                            : system.empty()              ? failure()
                                                          : "write failed: " + system;
    placement.WaitForRoom(STDERR_FILENO);
    GenSay(STDERR_FILENO, {kMe, path, ": ", why});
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

int Run(int argc, char** argv) {
  using namespace scenewriter;
  BuildingOptions options;
  std::string out;
  std::string ply;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (TakesValue(arg) && i + 1 >= argc) return BadCall(arg + " needs a value");
    const char* value = TakesValue(arg) ? argv[++i] : nullptr;
    long long n = 0;
    std::string wrong;
    if (arg == "--version") {
      options.version = VersionFromText(value);
      if (options.version < kVersion210) wrong = std::string("unknown version \"") + value + "\"";
    } else if (arg == "--float") {
      options.realsDouble = false;
    } else if (arg == "--double") {
      options.realsDouble = true;
    } else if (arg == "--short-texts") {
      options.longTexts = false;
    } else if (arg == "--polygons") {
      wrong = WholeNumber(arg, value, 1, 200000000, &n);
      options.polygons = n;
    } else if (arg == "--stories") {
      wrong = WholeNumber(arg, value, 1, 1000, &n);
      options.stories = int32_t(n);
    } else if (arg == "--seed") {
      wrong = WholeNumber(arg, value, 0, LLONG_MAX, &n);
      options.seed = uint64_t(n);
    } else if (arg == "--shader-trees") {
      options.shaderTrees = true;
    } else if (arg == "--ply") {
      ply = HostProgramPath(value);
    } else if (arg == "-h" || arg == "--help") {
      HostWriteWhole(STDOUT_FILENO, {kUsage});
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      wrong = "unknown option " + arg;
    } else if (!out.empty()) {
      wrong = "one output file only, not both " + out + " and " + arg;
    } else {
      out = HostProgramPath(arg);
    }
    if (!wrong.empty()) return BadCall(wrong);
  }
  if (out.empty()) return BadCall("no output file given");
  if (Refused(out, ply)) return 2;
  // VEXAL_GEN_SIGNAL_DURING_WRITE=S raises signal S while an output's temporary file is
  // there, so that the program's answer to an interrupt there can be seen.
  if (const char* signal = std::getenv("VEXAL_GEN_SIGNAL_DURING_WRITE"))
    HostTestRaiseDuringSave(static_cast<int>(std::strtol(signal, nullptr, 10)));

  const auto start = std::chrono::steady_clock::now();
  const BuildingGenerator building(options);
  Writer writer;
  const bool sceneWritten = Put(
      out, HostScenes::Replaced,
      [&](const HostWriteBytes& put) {
        writer.Stream(put);
        return building.Write(writer);
      },
      [&] { return writer.ok() ? std::string("too many points for int32 indices") : writer.error(); });
  if (!sceneWritten) return 1;
  std::string plyError = "write failed";
  if (!ply.empty() &&
      !Put(
          ply, HostScenes::Kept, [&](const HostWriteBytes& put) { return building.StreamPly(put, &plyError); },
          [&] { return plyError; }))
    return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::string_view reals = options.realsDouble ? "doubles" : "floats";
  const std::string_view texts = options.longTexts ? "long" : "short";
  GenSay(STDOUT_FILENO, {out, ": version ", std::string_view(VersionText(options.version)), ", ", reals, ", ", texts,
                         " texts, ", building.stories(), " stories, seed ", std::to_string(options.seed)});
  const bool longTrailer = HasLongTrailer(options.version);
  for (int c = 0; c < kCountKinds; ++c) {
    if (!longTrailer && (c == Index(Count::ShaderC4D) || c == Index(Count::CameraSet))) continue;
    GenSay(STDOUT_FILENO, {CountLine(kCountNames[c], static_cast<long long>(writer.counts()[c]))});
  }
  GenSay(STDOUT_FILENO, {"  polygons with 5 to 8 corners: ", building.ngonCount()});
  if (!ply.empty()) GenSay(STDOUT_FILENO, {ply, ": the points, polygons and normals as binary PLY"});
  char timing[64];
  std::snprintf(timing, sizeof timing, "%.2f", seconds);
  GenSay(STDOUT_FILENO, {std::to_string(writer.size()), " bytes in ", std::string(timing), " s"});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // First, before the scene or the PLY opens: neither takes a standard stream's number.
  HostPrepareProgram();
  // A stopped run removes its temporary files and keeps the earlier ones.
  HostCatchStopSignals("vexal-gen");
  return Run(argc, argv);
}
