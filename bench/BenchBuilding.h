// The generated building the benchmarks share: written once to the temporary folder
// (and kept there between runs), so every benchmark reads the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuildingGenerator.h"

// The path of a building of about `polygons` polygons; aborts when it cannot be written.
inline std::string GeneratedBuilding(int64_t polygons) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vexal-bench-" + std::to_string(polygons) + ".VEXAL")).string();
  if (!std::filesystem::exists(path)) {
    scenewriter::BuildingOptions options;
    options.polygons = polygons;
    std::string error;
    if (!scenewriter::BuildingGenerator(options).WriteFile(path, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
      std::abort();
    }
  }
  return path;
}
