#include "VEXAL_import_c4d_EntryWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// A look-ahead searches this many bytes past its guess for a plausible first entry:
// with the ones that follow it, this many entries of at most this many corners, most of
// them polygons (the walk itself takes any count that fits the file).
constexpr int64_t kSearchBytes = 4096;
constexpr int32_t kProbeEntries = 8;
constexpr int32_t kProbeCorners = 255;
// Where a main walk may join a look-ahead: its first this many entries.
constexpr size_t kJoinEntries = 64;
// The main walk asks the progress this often (entries), and walks at least this many
// (or a sixteenth of the section) before it knows the entries' size well enough to
// spread look-aheads.
constexpr int64_t kPollEntries = 4096;
constexpr int64_t kSampleEntries = 4096;

// One entry from `at`, which the cursor is at: false when its corner count does not fit
// the bytes before the trailer or a read fails.
bool Step(FileCursor& in, const EntryFormat& f, int64_t dataEnd, EntryMark* at) {
  int32_t n = 0;
  if (!in.Skip(f.headBytes - 4) || !in.Get(&n)) return false;
  const int64_t end = EntryEnd(in.Position(), n, f.cornerBytes, dataEnd);
  if (end < 0 || !in.Skip(end - in.Position())) return false;
  at->position = end;
  ++at->record;
  at->stored += StoredFor(n);
  return true;
}

template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

bool PlausibleReal(const uint8_t* p, int32_t realSize) {
  const double v = realSize == 8 ? Load<double>(p) : static_cast<double>(Load<float>(p));
  return std::isfinite(v) && std::fabs(v) < 1e9;
}

// Whether `kProbeEntries` entries in a row start at p, as a sound file writes them.
bool Plausible(const uint8_t* p, int64_t avail, const EntryFormat& f) {
  int32_t polygons = 0;
  for (int32_t k = 0; k < kProbeEntries; ++k) {
    if (avail < f.headBytes) return false;
    const auto n = Load<int32_t>(p + f.headBytes - 4);
    if (n < 0 || n > kProbeCorners) return false;
    polygons += n >= 3;
    if (f.polygons) {
      const auto shader = Load<int32_t>(p), element = Load<int32_t>(p + 4);
      if (shader < 0 || shader >= f.shaders || element < 0 || element >= f.elements) return false;
    }
    p += f.headBytes;
    avail -= f.headBytes;
    if (avail < n * f.cornerBytes) return false;
    for (int32_t c = 0; c < n; ++c) {
      const uint8_t* corner = p + c * f.cornerBytes;
      if (f.polygons) {
        const auto point = Load<int32_t>(corner);
        if (point < 0 || point >= f.points) return false;
      } else if (!PlausibleReal(corner, f.realSize) || !PlausibleReal(corner + f.realSize, f.realSize)) {
        return false;
      }
    }
    p += n * f.cornerBytes;
    avail -= n * f.cornerBytes;
  }
  // Bytes of zeros read as entries of no corners anywhere: most must be polygons.
  return 2 * polygons > kProbeEntries;
}

}  // namespace

bool FileCursor::Skip(int64_t n) {
  if (n <= limit_ - cur_) {
    cur_ += n;
    return true;
  }
  const int64_t target = Position() + n;
  if (target > end_) return false;
  next_ = target;
  cur_ = limit_ = buffer_;
  return true;
}

bool FileCursor::Need(int64_t n) {
  if (limit_ - cur_ >= n) return true;
  const int64_t kept = limit_ - cur_;
  std::memmove(buffer_, cur_, static_cast<size_t>(kept));
  const int64_t want = std::min(capacity_ - kept, end_ - next_);
  const int64_t got = want > 0 ? HostFileReadAt(file_, next_, buffer_ + kept, want) : 0;
  cur_ = buffer_;
  limit_ = buffer_ + kept + got;
  next_ += got;
  return got == want && kept + got >= n;
}

void Lookahead::Prepare(int64_t guessAt, int64_t limitAt, int64_t partBytes) {
  guess = guessAt;
  limit = limitAt;
  firsts.reserve(kJoinEntries);
  // A mark at most every partBytes before the limit.
  marks.reserve(static_cast<size_t>(std::max<int64_t>(limit - guess, 0) / partBytes + 1));
}

void Lookahead::Run(const HostFile* file, uint8_t* buffer, int64_t capacity, const EntryFormat& format,
                    int64_t dataEnd, int64_t partBytes, const std::atomic<bool>& stop) {
  firsts.clear();
  marks.clear();
  reachedLimit = false;
  end = EntryMark{guess, 0, 0};
  // The first plausible entry within reach of the guess.
  const int64_t window = std::min(capacity, dataEnd - guess);
  if (window <= 0 || HostFileReadAt(file, guess, buffer, window) != window) return;
  int64_t start = -1;
  for (int64_t o = 0; o < std::min(kSearchBytes, window) && start < 0; ++o)
    if (Plausible(buffer + o, window - o, format)) start = guess + o;
  if (start < 0) return;

  FileCursor in(file, buffer, capacity);
  in.Start(start, dataEnd);
  EntryMark at{start, 0, 0};
  int64_t lastMark = start;
  while (at.position < limit) {
    if (firsts.size() < kJoinEntries) firsts.push_back(at);
    if (at.position - lastMark >= partBytes) {
      marks.push_back(at);
      lastMark = at.position;
    }
    if ((at.record % kPollEntries == 0 && stop.load()) || !Step(in, format, dataEnd, &at)) {
      end = at;
      return;
    }
  }
  end = at;
  reachedLimit = true;
}

SectionWalk::SectionWalk(const HostFile* file, uint8_t* buffer, int64_t capacity, const EntryFormat& format,
                         int64_t dataEnd, int64_t partBytes, int32_t lookaheads, Hooks hooks)
    : in_(file, buffer, capacity),
      format_(format),
      dataEnd_(dataEnd),
      partBytes_(partBytes),
      lookaheads_(lookaheads),
      hooks_(std::move(hooks)) {}

// Spreads the look-aheads evenly over the rest of the section, as long as the entries
// walked so far say it is.
void SectionWalk::Launch(int64_t start, int64_t count, std::vector<Lookahead*>* aheads) {
  if (lookaheads_ <= 0 || !hooks_.launch || at_.record == 0) return;
  const double perEntry = static_cast<double>(at_.position - start) / static_cast<double>(at_.record);
  const auto rest = static_cast<int64_t>(perEntry * static_cast<double>(count - at_.record));
  const int64_t step = rest / (lookaheads_ + 1);
  if (step <= 0) return;
  for (int32_t k = 1; k <= lookaheads_; ++k) {
    const int64_t guess = at_.position + k * step;
    if (guess >= dataEnd_) break;
    const int64_t limit = std::min(dataEnd_, guess + step);
    if (Lookahead* ahead = hooks_.launch(guess, limit)) aheads->push_back(ahead);
  }
}

// The main walk stands on `met`, one of the look-ahead's first entries: everything it
// walked from there is the section's, up to the section's end.
bool SectionWalk::Adopt(const Lookahead& ahead, const EntryMark& met, int64_t count, std::vector<EntryMark>* bounds) {
  auto onChain = [&](const EntryMark& m) {
    return EntryMark{m.position, at_.record + (m.record - met.record), at_.stored + (m.stored - met.stored)};
  };
  EntryMark last = at_;
  for (const EntryMark& m : ahead.marks) {
    if (m.record <= met.record) continue;
    const EntryMark mark = onChain(m);
    if (mark.record > count) break;
    bounds->push_back(mark);
    last = mark;
  }
  const EntryMark end = onChain(ahead.end);
  if (end.record <= count) {
    // It stopped at an entry that does not fit, and that entry is the section's.
    if (!ahead.reachedLimit && end.record < count) return false;
    last = end;
  }
  at_ = last;
  in_.Start(at_.position, dataEnd_);
  ++joined_;
  return true;
}

SectionWalk::End SectionWalk::Walk(int64_t start, int64_t count, std::vector<EntryMark>* bounds) {
  bounds->clear();
  joined_ = 0;
  at_ = EntryMark{start, 0, 0};
  in_.Start(start, dataEnd_);
  bounds->push_back(at_);
  const int64_t sample = std::clamp<int64_t>(count / 16, 1, kSampleEntries);
  std::vector<Lookahead*> aheads;
  bool launched = false;
  size_t next = 0;               // the next look-ahead to meet
  const Lookahead* meeting = nullptr;
  size_t first = 0;              // of its first entries, the next the walk may land on
  for (int64_t steps = 0; at_.record < count; ++steps) {
    if (steps % kPollEntries == 0 && hooks_.poll && !hooks_.poll(at_.position)) return End::Stopped;
    if (!launched && at_.record >= sample) {
      launched = true;
      Launch(start, count, &aheads);
    }
    if (!meeting && next < aheads.size() && at_.position >= aheads[next]->guess) {
      if (!hooks_.wait(*aheads[next])) return End::Bad;
      meeting = aheads[next++];
      first = 0;
    }
    if (meeting) {
      while (first < meeting->firsts.size() && meeting->firsts[first].position < at_.position) ++first;
      if (first == meeting->firsts.size()) {
        meeting = nullptr;   // it never met the chain: walk its stretch here
      } else if (meeting->firsts[first].position == at_.position) {
        const Lookahead& met = *meeting;
        meeting = nullptr;
        if (!Adopt(met, met.firsts[first], count, bounds)) return End::Bad;
        continue;
      }
    }
    if (!Step(in_, format_, dataEnd_, &at_)) return End::Bad;
    if (at_.position - bounds->back().position >= partBytes_ || at_.record == count) bounds->push_back(at_);
  }
  if (bounds->back().record != at_.record) bounds->push_back(at_);
  return End::Done;
}
