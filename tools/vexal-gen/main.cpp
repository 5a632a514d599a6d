// vexal-gen: writes a generated building as a scene file.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BuildingGenerator.h"
#include "SceneWriter.h"
#include "host/HostProgram.h"

namespace {

constexpr const char* kUsage =
    "usage: vexal-gen [--version 2.10|2.11|2.12|2.13|2.20|2.50] [--float|--double] [--short-texts]\n"
    "                 [--polygons N] [--stories N] [--seed S] [--shader-trees] [--ply FILE.ply] OUT.VEXAL\n";

// A call that cannot be carried out: what is wrong with it, then the usage.
int BadCall(const std::string& why) {
  std::fprintf(stderr, "vexal-gen: %s\n%s", why.c_str(), kUsage);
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

}  // namespace

int main(int argc, char** argv) {
  // First, before the scene or the PLY opens: neither takes a standard stream's number.
  HostPrepareProgram();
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
      ply = value;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      wrong = "unknown option " + arg;
    } else if (!out.empty()) {
      wrong = "one output file only, not both " + out + " and " + arg;
    } else {
      out = arg;
    }
    if (!wrong.empty()) return BadCall(wrong);
  }
  if (out.empty()) return BadCall("no output file given");

  const auto start = std::chrono::steady_clock::now();
  const BuildingGenerator building(options);
  Writer writer;
  if (!writer.Open(out) || !building.Write(writer)) {
    std::fprintf(stderr, "vexal-gen: %s: %s\n", out.c_str(),
                 writer.ok() ? "too many points for int32 indices" : writer.error().c_str());
    return 1;
  }
  std::string plyError;
  if (!ply.empty() && !building.WritePly(ply, &plyError)) {
    std::fprintf(stderr, "vexal-gen: %s: %s\n", ply.c_str(), plyError.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("%s: version %s, %s, %s texts, %d stories, seed %llu\n", out.c_str(), VersionText(options.version),
              options.realsDouble ? "doubles" : "floats", options.longTexts ? "long" : "short", building.stories(),
              static_cast<unsigned long long>(options.seed));
  const bool longTrailer = HasLongTrailer(options.version);
  for (int c = 0; c < kCountKinds; ++c) {
    if (!longTrailer && (c == Index(Count::ShaderC4D) || c == Index(Count::CameraSet))) continue;
    std::printf("  %-16s %lld\n", kCountNames[c], static_cast<long long>(writer.counts()[c]));
  }
  std::printf("  polygons with 5 to 8 corners: %lld\n", static_cast<long long>(building.ngonCount()));
  if (!ply.empty()) std::printf("%s: the points, polygons and normals as binary PLY\n", ply.c_str());
  std::printf("%llu bytes in %.2f s\n", static_cast<unsigned long long>(writer.size()), seconds);
  return 0;
}
