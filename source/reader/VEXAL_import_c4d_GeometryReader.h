// GeometryReader: the four bulk sections of a scene file (points, UVWs, normals and
// polygons, nearly all of a large file) read side by side on the threads its caller
// lends it (ReadThreads).
//
// The calling thread walks the heads of the UVW and polygon entries to learn where each
// part of a section begins and how many records it stores, and sizes the tables from
// that; the pool's tasks convert the parts into the tables as soon as they are known,
// each into its own range, and the calling thread takes its share once its walk is
// done and waits for the tasks. The result is the same model, bit for bit, as reading
// the sections one record at a time.
//
// It only takes sound files: anything a part cannot read as it is (a corner count that
// does not fit, an index that names no record, a read that fails, a file that changed
// under it, memory it cannot have, an allocation that throws) makes it decline without
// a trace in the model's counts, and the reader reads the sections again one by one,
// which finds and reports the fault in its own words. Nothing it throws leaves Read.
// Only the calling thread talks to the progress.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_ReadThreads.h"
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

  GeometryReader(const HostFile* file, SceneModel* model, ReadProgress* progress, const ReadThreads& threads);
  ~GeometryReader();
  GeometryReader(const GeometryReader&) = delete;
  GeometryReader& operator=(const GeometryReader&) = delete;

  // Fills points, uvws, normals and polygons and the polygon counters of the elements,
  // classes, stories, layers and shaders, or declines (the tables may then hold
  // anything; the counts and counters are untouched), or stops for the progress. It
  // declines at once without a pool, with fewer than two threads, or below the
  // threads' minimum of bytes.
  Outcome Read(const GeometryLayout& layout);
  const Summary& summary() const { return summary_; }

 private:
  struct Impl;   // one read's queue, parts and workers: made in Read, where it may throw

  const HostFile* file_;
  SceneModel* model_;
  ReadProgress* progress_;
  ReadThreads threads_;
  Summary summary_;
};
