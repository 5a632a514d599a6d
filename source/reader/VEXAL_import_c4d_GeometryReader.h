// GeometryReader: the four bulk sections of a scene file (points, UVWs, normals and
// polygons, nearly all of a large file) read side by side on several threads.
//
// The main thread walks the heads of the UVW and polygon entries to learn where each
// part of a section begins and how many records it stores, and sizes the tables from
// that; worker threads convert the parts into the tables as soon as they are known,
// each into its own range, and the main thread joins them once its walk is done. The
// result is the same model, bit for bit, as reading the sections one record at a time.
//
// It only takes sound files: anything a part cannot read as it is (a corner count that
// does not fit, an index that names no record, a read that fails, a file that changed
// under it, memory it cannot have) makes it decline without a trace in the model's
// counts, and the reader reads the sections again one by one, which finds and reports
// the fault in its own words. Only the main thread talks to the progress.
#pragma once

#include <cstdint>
#include <memory>

#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostFile.h"

class ReadProgress;

// Where the bulk sections begin and what the file says of them.
struct GeometryLayout {
  int64_t start = 0;     // the first byte of the points
  int64_t dataEnd = 0;   // the first byte of the count trailer
  int64_t length = 0;    // of the whole file, for the progress
  int32_t points = 0, uvws = 0, normals = 0, polygons = 0;   // the trailer's counts
  int32_t realSize = 8;                                      // 4 or 8 bytes per real
  double scale = 1.0, uvScale = 1.0;
};

class GeometryReader {
 public:
  enum class Outcome { Read, Declined, Stopped };

  // What the sections held besides the model's tables and counts; valid after
  // Outcome::Read.
  struct Summary {
    int64_t end = 0;   // the first byte after the polygons
    // The first entry of one or two corners, of the UVWs or else of the polygons (-1: none).
    bool shortEntryInUvws = false;
    int32_t shortEntryRecord = -1, shortEntryCorners = 0;
  };

  GeometryReader(const HostFile* file, SceneModel* model, ReadProgress* progress);
  ~GeometryReader();
  GeometryReader(const GeometryReader&) = delete;
  GeometryReader& operator=(const GeometryReader&) = delete;

  // Fills points, uvws, normals and polygons and the polygon counters of the elements,
  // classes, stories, layers and shaders, or declines (the tables may then hold
  // anything; the counts and counters are untouched), or stops for the progress.
  Outcome Read(const GeometryLayout& layout);
  const Summary& summary() const { return summary_; }

  // How many threads read, how large the four sections must be before they do, and
  // about how many file bytes one part covers (the tests and benchmarks set this;
  // threads 1 or fewer read nothing here).
  static void Configure(int32_t threads, int64_t minimumBytes, int64_t partBytes);
  static void ConfigureDefault();
  // Reads finished side by side since the program started.
  static int64_t SideBySideReads();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Summary summary_;
};
