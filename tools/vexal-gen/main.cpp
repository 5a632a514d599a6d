// vexal-gen: writes a generated building as a scene file.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BuildingGenerator.h"
#include "SceneWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vexal-gen [--version 2.10|2.11|2.12|2.13|2.20|2.50] [--float|--double] [--short-texts]\n"
               "                 [--polygons N] [--stories N] [--seed S] [--shader-trees] [--ply FILE.ply] OUT.VEXAL\n");
  return 2;
}

bool ParseInt(const char* text, long long min, long long max, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace scenewriter;
  BuildingOptions options;
  std::string out;
  std::string ply;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    long long n = 0;
    if (arg == "--version" && hasValue) {
      options.version = VersionFromText(argv[++i]);
      if (options.version < kVersion210) {
        std::fprintf(stderr, "vexal-gen: unknown version %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--float") {
      options.realsDouble = false;
    } else if (arg == "--double") {
      options.realsDouble = true;
    } else if (arg == "--short-texts") {
      options.longTexts = false;
    } else if (arg == "--polygons" && hasValue && ParseInt(argv[++i], 1, 200000000, &n)) {
      options.polygons = n;
    } else if (arg == "--stories" && hasValue && ParseInt(argv[++i], 1, 1000, &n)) {
      options.stories = int32_t(n);
    } else if (arg == "--seed" && hasValue && ParseInt(argv[++i], 0, LLONG_MAX, &n)) {
      options.seed = uint64_t(n);
    } else if (arg == "--shader-trees") {
      options.shaderTrees = true;
    } else if (arg == "--ply" && hasValue) {
      ply = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();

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
