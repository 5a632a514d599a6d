// The walk of a UVW or polygon section finds the same part bounds with look-aheads as
// without them, whatever the look-aheads meet: sound chains, chains whose bytes look
// like entries when read from the wrong place, entries of no corners, and bad entries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_EntryWalk.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

namespace {

void PutBytes(std::vector<uint8_t>* out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out->insert(out->end(), b, b + n);
}
template <class T>
void Put(std::vector<uint8_t>* out, T v) {
  PutBytes(out, &v, sizeof(v));
}

// A UVW section of doubles: entries of the given corner counts, their reals `real`.
std::vector<uint8_t> UvwEntries(const std::vector<int32_t>& corners, double real) {
  std::vector<uint8_t> bytes;
  for (int32_t n : corners) {
    Put<int32_t>(&bytes, n);
    for (int32_t c = 0; c < 2 * n; ++c) Put<double>(&bytes, real);
  }
  return bytes;
}

std::vector<int32_t> Repeat(std::vector<int32_t> pattern, size_t times) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

struct Walked {
  SectionWalk::End end = SectionWalk::End::Bad;
  std::vector<EntryMark> bounds;
  int32_t joined = 0;
};

// Walks `count` entries after `lead` junk bytes, with `lookaheads` run on this thread as
// soon as they are launched.
Walked WalkSection(const std::vector<uint8_t>& section, int64_t count, int32_t lookaheads, int64_t partBytes,
                   const EntryFormat& format = EntryFormat{}) {
  std::vector<uint8_t> file;
  file.reserve(13 + section.size() + 200);
  file.assign(13, 0xAB);                 // whatever comes before
  file.insert(file.end(), section.begin(), section.end());
  file.resize(file.size() + 200, 0);     // zeros after: normals, the trailer
  HostFile* f = HostFileAlloc();
  HostTestFileOpenMemory(f, file.data(), static_cast<int64_t>(file.size()));
  const int64_t dataEnd = static_cast<int64_t>(file.size()) - 60;
  std::vector<uint8_t> walkBuffer(512), aheadBuffer(4096);   // small: both refill often
  std::deque<Lookahead> aheads;
  std::atomic<bool> stop{false};
  SectionWalk::Hooks hooks;
  hooks.launch = [&](int64_t guess, int64_t limit) {
    Lookahead& a = aheads.emplace_back();
    a.Prepare(guess, limit, partBytes);
    a.Run(f, aheadBuffer.data(), static_cast<int64_t>(aheadBuffer.size()), format, dataEnd, partBytes, stop);
    return &a;
  };
  hooks.wait = [](const Lookahead&) { return true; };
  SectionWalk walk(f, walkBuffer.data(), static_cast<int64_t>(walkBuffer.size()), format, dataEnd, partBytes,
                   lookaheads, hooks);
  Walked w;
  w.end = walk.Walk(13, count, &w.bounds);
  w.joined = walk.joined();
  HostFileFree(f);
  return w;
}

// Every bound of `walked` is an entry start of the chain, with its counts: `every` is
// the walk alone with a bound at each entry.
void ExpectOnTheChain(const Walked& walked, const Walked& every) {
  ASSERT_EQ(walked.end, every.end);
  if (every.end != SectionWalk::End::Done) return;
  EXPECT_EQ(walked.bounds.front().position, every.bounds.front().position);
  EXPECT_EQ(walked.bounds.back().position, every.bounds.back().position);
  size_t i = 0;
  for (const EntryMark& b : walked.bounds) {
    while (i < every.bounds.size() && every.bounds[i].position < b.position) ++i;
    ASSERT_LT(i, every.bounds.size()) << "a bound past the section's end";
    EXPECT_EQ(every.bounds[i].position, b.position) << "a bound inside an entry";
    EXPECT_EQ(every.bounds[i].record, b.record);
    EXPECT_EQ(every.bounds[i].stored, b.stored);
  }
}

// A double whose bytes read as two int32 of 3 from anywhere inside it: a plausible
// corner count wherever a look-ahead lands, and a plausible real too.
double Threes() {
  const int32_t halves[2] = {3, 3};
  double v;
  std::memcpy(&v, halves, sizeof(v));
  return v;
}

TEST(EntryWalkTest, LookaheadsFindTheChainOfTheWalkAlone) {
  struct Case {
    const char* name;
    std::vector<uint8_t> section;
    int64_t count;
    bool joins;   // some look-ahead is met (else the walk walks alone, as well)
  };
  const std::vector<int32_t> quads = Repeat({4}, 400);
  const std::vector<int32_t> mixed = Repeat({3, 4, 4, 7, 3, 2, 4, 0, 4, 4, 30, 1}, 40);
  const std::vector<Case> cases = {
      {"quads", UvwEntries(quads, 0.25), 400, true},
      {"fans and short entries", UvwEntries(mixed, -1.5), 480, true},
      {"bytes that read as counts everywhere", UvwEntries(quads, Threes()), 400, false},
      {"entries of no corners", UvwEntries(Repeat({0}, 400), 0.0), 400, false},
      {"fewer entries than the section holds", UvwEntries(quads, 0.25), 250, true},
      {"none", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked every = WalkSection(c.section, c.count, 0, 1);
    ASSERT_EQ(every.end, SectionWalk::End::Done);
    ASSERT_EQ(every.bounds.back().record, c.count);
    for (int32_t lookaheads : {1, 3, 7}) {
      for (int64_t partBytes : {1, 100, 1 << 20}) {
        SCOPED_TRACE(std::to_string(lookaheads) + " look-aheads, parts of " + std::to_string(partBytes));
        const Walked walked = WalkSection(c.section, c.count, lookaheads, partBytes);
        ExpectOnTheChain(walked, every);
        if (c.joins) {
          EXPECT_GT(walked.joined, 0);
        }
      }
    }
  }
}

TEST(EntryWalkTest, ABadEntryIsFoundWhereverItLies) {
  // A corner count past the end of the file, early, in the middle and at the last entry:
  // the walk is bad with look-aheads or without, never done.
  for (size_t bad : {size_t{2}, size_t{200}, size_t{399}}) {
    std::vector<uint8_t> section = UvwEntries(Repeat({4}, 400), 0.25);
    const int32_t huge = 1 << 28;
    std::memcpy(section.data() + bad * 68, &huge, sizeof(huge));
    SCOPED_TRACE("bad entry " + std::to_string(bad));
    EXPECT_EQ(WalkSection(section, 400, 0, 100).end, SectionWalk::End::Bad);
    EXPECT_EQ(WalkSection(section, 400, 5, 100).end, SectionWalk::End::Bad);
    // Fewer entries than the section holds end before it.
    EXPECT_EQ(WalkSection(section, static_cast<int64_t>(bad), 5, 100).end, SectionWalk::End::Done);
  }
}

TEST(EntryWalkTest, PolygonLookaheadsCheckShadersElementsAndPoints) {
  std::vector<uint8_t> section;
  for (int32_t i = 0; i < 300; ++i) {
    const int32_t n = i % 5 == 0 ? 3 : 4;
    for (int32_t v : {i % 2, i % 3, n}) Put<int32_t>(&section, v);
    for (int32_t c = 0; c < n; ++c) Put<int32_t>(&section, (i + c) % 50);
  }
  EntryFormat polygons;
  polygons.headBytes = 12;
  polygons.cornerBytes = 4;
  polygons.polygons = true;
  polygons.shaders = 2;
  polygons.elements = 3;
  polygons.points = 50;
  const Walked every = WalkSection(section, 300, 0, 1, polygons);
  const Walked walked = WalkSection(section, 300, 4, 200, polygons);
  ExpectOnTheChain(walked, every);
  EXPECT_GT(walked.joined, 0);
}

}  // namespace
