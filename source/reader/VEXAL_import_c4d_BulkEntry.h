// BulkEntry: how the entries of the UVW and polygon sections become records, written
// once for the reader that reads one record at a time, the threads that read side by
// side, and the walk that sizes the tables. The reads and stores are the callers' own
// (a file error, a part's bounds), so the rules take them as functions and inline.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_SceneRecords.h"

// Records stored for an entry of n corners: one for a triangle or a quad, n - 2 for a
// polygon of more (a fan), none for fewer than three.
constexpr int64_t StoredFor(int32_t n) { return n < 3 ? 0 : n <= 4 ? 1 : n - 2; }

// The end of an entry whose n corners of cornerBytes each start at `corners` (n, the
// last value of its head, just read): -1 when n is negative or the corners do not fit
// before dataEnd.
constexpr int64_t EntryEnd(int64_t corners, int32_t n, int64_t cornerBytes, int64_t dataEnd) {
  if (n < 0 || n > (dataEnd - corners) / cornerBytes) return -1;
  return corners + n * cornerBytes;
}

// An entry of one or two corners stores nothing, and is where a damaged corner count
// most likely shows.
constexpr bool IsShortEntry(int32_t n) { return n == 1 || n == 2; }

// Decodes the n corners (n >= 0) of one entry as they stream in, each through
// read(Corner*): a triangle or a quad is stored as it is, a polygon of more as the fan
// (0, k-1, k), keeping only corner 0 and the previous one, fewer than three not at all.
// store(const Corner* corners, int32_t count, bool fanned). False as soon as a read or
// a store fails.
template <class Corner, class Read, class Store>
[[gnu::always_inline]] inline bool DecodeEntry(int32_t n, Read&& read, Store&& store) {
  Corner c[4];
  if (n <= 4) {
    for (int32_t i = 0; i < n; ++i)
      if (!read(&c[i])) return false;
    return n < 3 || store(static_cast<const Corner*>(c), n, false);
  }
  if (!read(&c[0]) || !read(&c[1])) return false;
  for (int32_t k = 2; k < n; ++k) {
    if (!read(&c[2]) || !store(static_cast<const Corner*>(c), 3, true)) return false;
    c[1] = c[2];
  }
  return true;
}

// The counters a polygon of element `e` counts in besides its shader's: its element's,
// its class's, its story's and its layer's; count(polygonCounter, cornerCounter) each.
template <class Count>
[[gnu::always_inline]] inline void ForEachElementCounter(SceneModel& model, int32_t e, Count&& count) {
  ElementRecord& element = model.elements[e];
  count(element.polygonCounter, element.cornerCounter);
  count(model.classes[element.classIndex].polygonCounter, model.classes[element.classIndex].cornerCounter);
  count(model.stories[element.storyIndex].polygonCounter, model.stories[element.storyIndex].cornerCounter);
  count(model.layers[element.layerIndex].polygonCounter, model.layers[element.layerIndex].cornerCounter);
}
