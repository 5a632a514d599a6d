// Loads scene bytes made with the scene writer through the real reader, from memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SceneWriter.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_Progress.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

struct LoadedScene {
  std::vector<uint8_t> bytes;   // must outlive the file
  std::unique_ptr<ImportOptions> options;
  HostFile* file = nullptr;
  std::unique_ptr<Loader> loader;
  int32_t openResult = 0;
  int32_t loadResult = 0;

  LoadedScene() = default;
  LoadedScene(const LoadedScene&) = delete;
  LoadedScene& operator=(const LoadedScene&) = delete;
  ~LoadedScene() {
    loader.reset();
    if (file) HostFileFree(file);
  }
  // The first non-zero code of OpenScene and LoadScene.
  int32_t result() const { return openResult != 0 ? openResult : loadResult; }
};

// Opens `bytes` as "scene.VEXAL" with the given scales: the header and counts are read
// (openResult), the sections not yet.
inline std::unique_ptr<LoadedScene> OpenBytes(std::vector<uint8_t> bytes, double scale = 1.0, double uvScale = 1.0) {
  auto s = std::make_unique<LoadedScene>();
  s->bytes = std::move(bytes);
  s->options = std::make_unique<ImportOptions>();
  s->options->sceneFile = HostPath::Native("scene.VEXAL");
  s->options->scale = scale;
  s->options->uvScale = uvScale;
  s->file = HostFileAlloc();
  HostTestFileOpenMemory(s->file, s->bytes.data(), static_cast<int64_t>(s->bytes.size()));
  s->loader = std::make_unique<Loader>(s->options.get(), s->file);
  s->openResult = s->loader->OpenScene();
  return s;
}

// Reads the sections of an opened scene with the driver's progress (the status bar and
// Escape), so that the reader's polls are the import's, on the threads given (one by
// default); the code is also in loadResult.
inline int32_t LoadOpened(LoadedScene& s, const ReadThreads& threads = ReadThreads{}) {
  StatusBarProgress progress;
  s.loadResult = s.loader->LoadScene(&progress, threads);
  return s.loadResult;
}

// Opens and loads `bytes`; LoadScene runs only when OpenScene succeeded.
inline std::unique_ptr<LoadedScene> LoadBytes(std::vector<uint8_t> bytes, double scale = 1.0, double uvScale = 1.0,
                                              const ReadThreads& threads = ReadThreads{}) {
  auto s = OpenBytes(std::move(bytes), scale, uvScale);
  if (s->openResult == 0) LoadOpened(*s, threads);
  return s;
}

inline std::unique_ptr<LoadedScene> LoadScene(const scenewriter::Scene& scene, double scale = 1.0,
                                              double uvScale = 1.0) {
  return LoadBytes(scenewriter::Serialise(scene), scale, uvScale);
}
