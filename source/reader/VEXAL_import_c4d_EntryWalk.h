// EntryWalk: where the entries of a UVW or polygon section begin, and how many records
// they store, found without converting them.
//
// Each entry is a head whose last int32 is a corner count, and that many corners: an
// entry can only be found from the one before it, so a section is a chain walked from
// its start. To walk a large section in a fraction of that time, look-aheads walk from
// guessed places further on, on other threads: a look-ahead first looks for a place
// where a few entries in a row are plausible, then walks on. The main walk, on reaching
// a look-ahead's ground, checks whether it lands on one of the look-ahead's first
// entries: if it does, the two chains are one from there (an entry's successor depends
// on its place only), and the main walk takes over the look-ahead's marks and jumps to
// where it stopped; if it does not (a guess that never met the chain), it walks that
// stretch itself. A look-ahead can cost time, never change a result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "VEXAL_import_c4d_BulkEntry.h"
#include "host/HostFile.h"

// Reads the bytes [position, end) of a file in order through a buffer of its own, with
// positional reads, so that several cursors can read one file at once.
class FileCursor {
 public:
  FileCursor(const HostFile* file, uint8_t* buffer, int64_t capacity)
      : file_(file), buffer_(buffer), capacity_(capacity) {}

  void Start(int64_t position, int64_t end) {
    next_ = position;
    end_ = end;
    cur_ = limit_ = buffer_;
  }
  int64_t Position() const { return next_ - (limit_ - cur_); }

  template <class T>
  bool Get(T* v) {
    if (!Need(sizeof(T))) return false;
    __builtin_memcpy(v, cur_, sizeof(T));
    cur_ += sizeof(T);
    return true;
  }
  bool Skip(int64_t n);

 private:
  bool Need(int64_t n);   // at least n bytes (a few) in the buffer

  const HostFile* file_;
  uint8_t* buffer_;
  int64_t capacity_;
  const uint8_t* cur_ = nullptr;
  const uint8_t* limit_ = nullptr;
  int64_t next_ = 0;   // the file offset of limit_
  int64_t end_ = 0;
};

// The layout of one section's entries, and what a plausible entry looks like to a
// look-ahead searching for its first one.
struct EntryFormat {
  int32_t headBytes = 4;     // the corner count is its last int32
  int64_t cornerBytes = 16;
  int32_t realSize = 8;      // UVW corners: two reals (doubles unless said)
  bool polygons = false;     // polygon heads: shader, element, corner count; corners: points
  int32_t shaders = 0, elements = 0, points = 0;
};

// The start of an entry on a chain: how many entries and stored records come before it
// (from the section's start, or from a look-ahead's own start).
struct EntryMark {
  int64_t position = 0;
  int64_t record = 0;
  int64_t stored = 0;
};

// One look-ahead: asked to start near `guess` and to walk until an entry starts at or
// beyond `limit`; Run fills the rest on the thread that takes it.
struct Lookahead {
  int64_t guess = 0, limit = 0;
  std::vector<EntryMark> firsts;   // its first entries, where a main walk may join it
  std::vector<EntryMark> marks;    // part bounds, about every part's bytes
  EntryMark end;                   // where it stopped
  bool reachedLimit = false;       // false: stopped at an entry that does not fit, or found none

  // Sets the guess and the limit and makes room for what Run keeps, so that Run, on
  // another thread, allocates nothing.
  void Prepare(int64_t guessAt, int64_t limitAt, int64_t partBytes);
  // Walks, through `buffer`; gives up early once `stop` is set.
  void Run(const HostFile* file, uint8_t* buffer, int64_t capacity, const EntryFormat& format, int64_t dataEnd,
           int64_t partBytes, const std::atomic<bool>& stop);
};

// The walk of one section on the main thread.
class SectionWalk {
 public:
  enum class End { Done, Bad, Stopped };
  struct Hooks {
    // Starts a look-ahead on another thread; null when none can run. The look-ahead
    // stays valid after the walk.
    std::function<Lookahead*(int64_t guess, int64_t limit)> launch;
    // Waits until a launched look-ahead is done; false when the read is given up.
    std::function<bool(const Lookahead&)> wait;
    // Asked now and then; false stops the walk (the user's cancel).
    std::function<bool(int64_t position)> poll;
  };

  SectionWalk(const HostFile* file, uint8_t* buffer, int64_t capacity, const EntryFormat& format, int64_t dataEnd,
              int64_t partBytes, int32_t lookaheads, Hooks hooks);

  // Walks `count` entries from `start`: the part bounds (the first at the start, the
  // last at the section's end) with their record and stored counts.
  End Walk(int64_t start, int64_t count, std::vector<EntryMark>* bounds);
  // Look-aheads the last walk met and took over.
  int32_t joined() const { return joined_; }

 private:
  void Launch(int64_t start, int64_t count, std::vector<Lookahead*>* aheads);
  bool Adopt(const Lookahead& ahead, const EntryMark& met, int64_t count, std::vector<EntryMark>* bounds);

  FileCursor in_;
  EntryFormat format_;
  int64_t dataEnd_, partBytes_;
  int32_t lookaheads_;
  Hooks hooks_;
  EntryMark at_;
  int32_t joined_ = 0;
};
