// The generated buildings the benchmarks share, ours and a stranger's: each written once to
// the temporary folder (and kept there between runs), so every benchmark reads the same
// bytes.
//
// The file's name holds a key of what made it: the generator's revision and every option
// (BuildingIdentity), and the bytes of a small building of the same options, which a
// change to the generator that left its revision as it was still changes. A file that an
// earlier generator wrote is never measured: it has another name, and is removed when the
// new one is written. The file is written beside its name and renamed onto it, so that a
// stopped run leaves no cut building to be measured next time.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "BuildingGenerator.h"

// The key of the building `options` describe, as 16 hexadecimal digits (FNV-1a, 64 bits).
inline std::string GeneratedBuildingKey(const scenewriter::BuildingOptions& options) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](std::string_view bytes) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return true;
  };
  add(scenewriter::BuildingIdentity(options));
  scenewriter::BuildingOptions small = options;
  small.polygons = std::min<int64_t>(options.polygons, 20000);
  scenewriter::Writer sample;
  sample.Stream(add);
  if (!scenewriter::BuildingGenerator(small).Write(sample)) {
    std::fprintf(stderr, "cannot generate the sample building: %s\n", sample.error().c_str());
    std::abort();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The buildings the benchmarks set side by side: this generator's own, and a stranger's,
// written with other exporters' habits (the lamps alone, every face with corners of its
// own, no images, six stories), which the import must handle as well as its own.
enum class BenchBuildingKind { Ours, Strangers };

inline scenewriter::BuildingOptions BenchBuildingOptions(int64_t polygons, BenchBuildingKind kind) {
  scenewriter::BuildingOptions options;
  options.polygons = polygons;
  if (kind == BenchBuildingKind::Strangers) {
    options.lights = scenewriter::LightHabit::Lamps;
    options.ownCorners = true;
    options.images = false;
    options.stories = 6;
  }
  return options;
}

// "ours" and "a stranger's", as the benchmarks' rows name them.
inline const char* BenchBuildingName(BenchBuildingKind kind) {
  return kind == BenchBuildingKind::Strangers ? "a stranger's" : "ours";
}

// Writes the building of about `polygons` polygons of that kind once into the temporary
// folder with `write` (a BuildingGenerator member) under the given extension; aborts on
// failure.
inline std::string GeneratedFile(int64_t polygons, BenchBuildingKind kind, const char* extension,
                                 bool (scenewriter::BuildingGenerator::*write)(const std::string&, std::string*) const) {
  namespace fs = std::filesystem;
  const scenewriter::BuildingOptions options = BenchBuildingOptions(polygons, kind);
  const std::string stem = std::string(kind == BenchBuildingKind::Strangers ? "vexal-bench-stranger-" : "vexal-bench-") +
                           std::to_string(polygons);
  const fs::path folder = fs::temp_directory_path();
  static std::map<std::pair<int64_t, BenchBuildingKind>, std::string> keys;  // a key is made once a building
  auto [known, added] = keys.try_emplace({polygons, kind});
  if (added) known->second = GeneratedBuildingKey(options);
  const fs::path path = folder / (stem + "-" + known->second + extension);
  if (fs::is_regular_file(fs::symlink_status(path))) return path.string();
  // Earlier generators' buildings of this size: named without a key, or with another.
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    const bool keyed = name.size() == stem.size() + 17 + std::string_view(extension).size() &&
                       name.rfind(stem + "-", 0) == 0 && name.ends_with(extension);
    if ((name == stem + extension || keyed) && entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
      fs::remove(entry.path(), ignored);
  }
  const std::string part = path.string() + ".part-" + std::to_string(::getpid());
  std::string error;
  if (!(scenewriter::BuildingGenerator(options).*write)(part, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", part.c_str(), error.c_str());
    fs::remove(part, ignored);
    std::abort();
  }
  fs::rename(part, path);
  return path.string();
}

// The path of a building of about `polygons` polygons as a scene file.
inline std::string GeneratedBuilding(int64_t polygons, BenchBuildingKind kind = BenchBuildingKind::Ours) {
  return GeneratedFile(polygons, kind, ".VEXAL", &scenewriter::BuildingGenerator::WriteFile);
}

// The same building's points, polygons and normals as a binary PLY, for general importers.
inline std::string GeneratedBuildingPly(int64_t polygons, BenchBuildingKind kind = BenchBuildingKind::Ours) {
  return GeneratedFile(polygons, kind, ".ply", &scenewriter::BuildingGenerator::WritePly);
}
