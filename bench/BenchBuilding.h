// The generated building the benchmarks share: written once to the temporary folder
// (and kept there between runs), so every benchmark reads the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuildingGenerator.h"

// Writes the building of about `polygons` polygons once into the temporary folder with
// `write` (a BuildingGenerator member) under the given extension; aborts on failure.
inline std::string GeneratedFile(int64_t polygons, const char* extension,
                                 bool (scenewriter::BuildingGenerator::*write)(const std::string&, std::string*) const) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vexal-bench-" + std::to_string(polygons) + extension)).string();
  if (!std::filesystem::exists(path)) {
    scenewriter::BuildingOptions options;
    options.polygons = polygons;
    std::string error;
    if (!(scenewriter::BuildingGenerator(options).*write)(path, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
      std::abort();
    }
  }
  return path;
}

// The path of a building of about `polygons` polygons as a scene file.
inline std::string GeneratedBuilding(int64_t polygons) {
  return GeneratedFile(polygons, ".VEXAL", &scenewriter::BuildingGenerator::WriteFile);
}

// The same building's points, polygons and normals as a binary PLY, for general importers.
inline std::string GeneratedBuildingPly(int64_t polygons) {
  return GeneratedFile(polygons, ".ply", &scenewriter::BuildingGenerator::WritePly);
}
