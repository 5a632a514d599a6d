/*
 * Checks that HostFile reads give the right bytes, positions and errors with buffers of several
 * sizes. The fixture makes a temporary file and a HostFile for each test; a test fills the file
 * with Write, opens it, mostly through OpenWithBuffer, and then reads and seeks. Running out of
 * data is kept apart from failure: a read past the end returns short or false and leaves the error
 * at 0, while a bad seek, a shrunken file or a failed open sets one. The HostFileMemory tests do
 * without the fixture and read a block in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "host/HostFile.h"
#include "host/HostTest.h"

namespace {

// A file of known bytes, opened for reading through a small or default buffer.
class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    // mkstemp writes the final name over the X's, so this has to be a writable array. The file it
    // creates stays after the descriptor is closed and holds the name for the test.
    char name[] = "/tmp/hostfile-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = HostPath::Native(name);
    file_ = HostFileAlloc();
  }
  void TearDown() override {
    HostFileFree(file_);
    HostFileDelete(path_);
    HostTestReset();
  }
  // Replaces the whole content. The stream is closed before good() is asked, so a failure to flush
  // the last bytes counts too.
  void Write(const std::vector<uint8_t>& bytes) {
    std::ofstream out(path_.text, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out.good());
  }
  // 0, 1, 2, ... 255, 0, ...
  std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    // The cast wraps at 256, so the byte at position p is p mod 256: position 299 holds 43.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
  }
  // The size is set first so that it is in force when the file is opened. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void OpenWithBuffer(int64_t size) {
    HostTestSetFileBufferSize(size);
    ASSERT_TRUE(HostFileOpenRead(file_, path_));
  }

  HostPath path_;
  HostFile* file_ = nullptr;
};

// Lays the values out in the machine's own byte order, which is how the typed reads are expected
// to take them. The memcpy needs T to be trivially copyable.
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The file has 1 + 5 * 4 + 4 * 8 = 53 bytes. The second int takes bytes 5 to 8 and so crosses the
// edge at 7, and a double of 8 bytes is larger than the whole buffer.
TEST_F(HostFileTest, ValuesStraddleBufferEdges) {
  // A leading byte shifts every value off the 7-byte buffer's edges.
  std::vector<uint8_t> bytes = {1};
  const std::vector<int32_t> ints = {-1, 0x12345678, 7, INT32_MIN, 99};
  const std::vector<double> doubles = {1.5, -0.25, 1e300, 3.0};
  for (uint8_t b : Bytes(ints)) bytes.push_back(b);
  for (uint8_t b : Bytes(doubles)) bytes.push_back(b);
  Write(bytes);
  OpenWithBuffer(7);

  bool flag = false;
  ASSERT_TRUE(HostFileReadBool(file_, &flag));
  EXPECT_TRUE(flag);
  for (int32_t expected : ints) {
    int32_t v = 0;
    ASSERT_TRUE(HostFileReadInt32(file_, &v));
    EXPECT_EQ(v, expected);
  }
  for (double expected : doubles) {
    double v = 0;
    ASSERT_TRUE(HostFileReadFloat64(file_, &v));
    EXPECT_EQ(v, expected);
  }
  EXPECT_EQ(HostFileGetPosition(file_), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(HostFileGetError(file_), 0);
}

TEST_F(HostFileTest, ReadBytesAcrossBufferAndDirect) {
  const std::vector<uint8_t> bytes = Counting(1000);
  Write(bytes);
  // A buffer of 7 is smaller than the pieces of 13, 200 and 700, while one of 4096 could hold the
  // whole file, so the same requests run under very different conditions.
  for (int64_t buffer : {7, 64, 4096}) {
    SCOPED_TRACE(buffer);
    OpenWithBuffer(buffer);
    std::vector<uint8_t> got(bytes.size());
    int64_t at = 0;
    // Small, buffer-sized and large pieces in turn.
    for (int64_t piece : {3, 5, 200, 1, 13, 700}) {
      ASSERT_EQ(HostFileReadBytes(file_, got.data() + at, piece), piece);
      at += piece;
      EXPECT_EQ(HostFileGetPosition(file_), at);
    }
    // The pieces add up to 922, so 78 bytes are left and a request for 500 returns 78. Coming up
    // short is not an error.
    EXPECT_EQ(HostFileReadBytes(file_, got.data() + at, 500), 1000 - at);   // short at the end
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(HostFileGetError(file_), 0);
    HostFileClose(file_);
  }
}

TEST_F(HostFileTest, SeekInsideAndOutsideTheWindow) {
  Write(Counting(300));
  OpenWithBuffer(16);
  uint8_t v = 0;
  // The steps from 5 back to 2 and from 250 to 255 are shorter than the 16-byte buffer; the later
  // ones jump far past it, both ways.
  for (int64_t pos : {int64_t{5}, int64_t{2}, int64_t{250}, int64_t{255}, int64_t{0}, int64_t{299}, int64_t{17}}) {
    SCOPED_TRACE(pos);
    ASSERT_TRUE(HostFileSeek(file_, pos));
    EXPECT_EQ(HostFileGetPosition(file_), pos);
    ASSERT_TRUE(HostFileReadRaw(file_, &v, 1));
    EXPECT_EQ(v, static_cast<uint8_t>(pos));
  }
  ASSERT_TRUE(HostFileSeek(file_, 300));   // the end is a valid place
  EXPECT_FALSE(HostFileReadRaw(file_, &v, 1));
  EXPECT_EQ(HostFileGetError(file_), 0);
  // One past the end is refused and sets an error. This comes last because an error, once set,
  // stays and stops later reads.
  EXPECT_FALSE(HostFileSeek(file_, 301));
  EXPECT_EQ(HostFileGetError(file_), HOST_FILEERROR_SEEK);
}

TEST_F(HostFileTest, ReadPastEndFailsWithoutErrorAndKeepsPosition) {
  Write(Counting(10));
  OpenWithBuffer(4);
  uint8_t six[6];
  ASSERT_TRUE(HostFileReadRaw(file_, six, 6));
  double d = 0;
  // Four bytes are left and a double needs eight. The failed read must consume none of them, or
  // the int below would have nothing to read.
  EXPECT_FALSE(HostFileReadFloat64(file_, &d));
  EXPECT_EQ(HostFileGetError(file_), 0);
  EXPECT_EQ(HostFileGetPosition(file_), 6);
  int32_t i = 0;
  ASSERT_TRUE(HostFileReadInt32(file_, &i));   // the last four bytes are still there
  // Bytes 6, 7, 8 and 9 with the lowest first, so the test expects a little-endian machine.
  EXPECT_EQ(i, 0x09080706);
  EXPECT_EQ(HostFileGetLength(file_), 10);
}

TEST_F(HostFileTest, FirstErrorSticksAndStopsReads) {
  Write(Counting(100));
  // The buffer is far larger than the 100 bytes, so a shortage of data cannot be what makes the
  // reads below fail.
  OpenWithBuffer(1 << 20);
  HostFileSetError(file_, HOST_FILEERROR_WRONG_VALUE);
  HostFileSetError(file_, HOST_FILEERROR_READ);
  EXPECT_EQ(HostFileGetError(file_), HOST_FILEERROR_WRONG_VALUE);
  int32_t v = 0;
  EXPECT_FALSE(HostFileReadInt32(file_, &v));   // the fast path sees the error too
  uint8_t b[4];
  EXPECT_EQ(HostFileReadBytes(file_, b, 4), 0);
  // A new open starts clean.
  ASSERT_TRUE(HostFileOpenRead(file_, path_));
  EXPECT_EQ(HostFileGetError(file_), 0);
  EXPECT_TRUE(HostFileReadInt32(file_, &v));
}

TEST_F(HostFileTest, FileShrinkingUnderTheReaderIsAReadError) {
  Write(Counting(100));
  OpenWithBuffer(8);
  int32_t v = 0;
  ASSERT_TRUE(HostFileReadInt32(file_, &v));
  // The file had 100 bytes when it was opened, so 20 bytes from position 4 should be there, but it
  // now ends at 10. That makes it a read error and not an ordinary end of file.
  ASSERT_EQ(::truncate(path_.text.c_str(), 10), 0);
  uint8_t rest[20];
  EXPECT_FALSE(HostFileReadRaw(file_, rest, sizeof rest));
  EXPECT_EQ(HostFileGetError(file_), HOST_FILEERROR_READ);
}

TEST_F(HostFileTest, OpenFailures) {
  EXPECT_FALSE(HostFileOpenRead(file_, HostPath::Native("/no/such/file")));
  EXPECT_EQ(HostFileGetError(file_), HOST_FILEERROR_OPEN);
  // A plain read-only open() of a folder can succeed on POSIX systems, so refusing one takes a
  // check of the file's type.
  EXPECT_FALSE(HostFileOpenRead(file_, HostPath::Native("/tmp")));  // a folder
  EXPECT_EQ(HostFileGetError(file_), HOST_FILEERROR_OPEN);
  int32_t v = 0;
  EXPECT_FALSE(HostFileReadInt32(file_, &v));
}

// The open says why it failed, and the check before an open gives the same answer in the
// same words. Nothing that is no regular file is waited on: a FIFO without a writer
// would hold a blocking open for ever.
TEST_F(HostFileTest, AnOpenThatFailsSaysWhyAsTheCheckDoes) {
  const std::string base = path_.text;
  // Each name extends the unique one from mkstemp, so runs side by side do not collide.
  const std::string folder = base + ".folder", fifo = base + ".fifo", locked = base + ".locked", link = base + ".link";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Write({1, 2, 3});
  ASSERT_EQ(::symlink(base.c_str(), link.c_str()), 0);
  FILE* l = std::fopen(locked.c_str(), "w");
  ASSERT_NE(l, nullptr);
  std::fclose(l);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const bool root = ::geteuid() == 0;  // reads every file
  struct Case {
    std::string path;
    const char* why;  // empty: it opens
  };
  // The system reports a path through a regular file (ENOTDIR) differently from a missing name
  // (ENOENT), but both are expected in the same words.
  const Case cases[] = {
      {"", "no such file"},
      {base + ".missing", "no such file"},
      {base + "/below-a-file", "no such file"},
      {folder, "a folder"},
      {fifo, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {locked, root ? "" : "permission denied"},
      {base, ""},
      {link, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HostPath path = HostPath::Native(c.path.c_str());
    const bool opens = *c.why == '\0';
    EXPECT_EQ(HostFileOpenRead(file_, path), opens);
    EXPECT_EQ(HostFileGetError(file_), opens ? HOST_FILEERROR_NONE : HOST_FILEERROR_OPEN);
    EXPECT_EQ(HostFileOpenFailure(file_), c.why);
    // The starting text shows that the check also sets the reason when the open would succeed, and
    // does not leave an old one standing.
    std::string why = "untouched";
    EXPECT_EQ(HostFileCanOpenRead(path, &why), opens);
    EXPECT_EQ(why, c.why);
  }
  for (const std::string& p : {fifo, locked, link}) ::unlink(p.c_str());
  ::rmdir(folder.c_str());
}

TEST(HostFileMemory, ReadsTheCallersBlock) {
  HostTestReset();
  const std::vector<uint8_t> block = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  HostFile* f = HostFileAlloc();
  ASSERT_TRUE(HostTestFileOpenMemory(f, block.data(), static_cast<int64_t>(block.size())));
  // The reader points straight into the block, so the block has to outlive the reads.
  EXPECT_EQ(f->cur, block.data());   // no copy
  int32_t a = 0, b = 0;
  ASSERT_TRUE(HostFileReadInt32(f, &a));
  ASSERT_TRUE(HostFileReadInt32(f, &b));
  EXPECT_EQ(a + b, 3);
  EXPECT_FALSE(HostFileReadInt32(f, &a));
  EXPECT_EQ(HostFileGetError(f), 0);
  ASSERT_TRUE(HostFileSeek(f, 4));
  uint8_t rest[16];
  // The block has 9 bytes, so 5 are left from position 4.
  EXPECT_EQ(HostFileReadBytes(f, rest, 16), 5);
  // A null block is refused when it claims a length, but accepted below with length 0.
  EXPECT_FALSE(HostTestFileOpenMemory(f, nullptr, 4));
  EXPECT_EQ(HostFileGetError(f), HOST_FILEERROR_OPEN);
  ASSERT_TRUE(HostTestFileOpenMemory(f, nullptr, 0));   // an empty file
  bool flag = false;
  EXPECT_FALSE(HostFileReadBool(f, &flag));
  EXPECT_EQ(HostFileGetLength(f), 0);
  HostFileFree(f);
}

// Every truncated prefix in an exact-size allocation: the sanitizer sees any overrun.
TEST(HostFileMemory, EveryPrefixReadsSafely) {
  HostTestReset();
  for (size_t n = 0; n <= 12; ++n) {
    auto* block = new uint8_t[n == 0 ? 1 : n];
    std::iota(block, block + n, uint8_t{1});
    HostFile* f = HostFileAlloc();
    ASSERT_TRUE(HostTestFileOpenMemory(f, block, static_cast<int64_t>(n)));
    double d = 0;
    int32_t i = 0;
    const bool gotDouble = HostFileReadFloat64(f, &d);
    const bool gotInt = HostFileReadInt32(f, &i);
    EXPECT_EQ(gotDouble, n >= 8);
    // With 4 to 7 bytes the double fails without consuming any, so the int still reads. With 8 to
    // 11 the double takes eight and leaves at most three, too few for the int. From 12 on both
    // succeed.
    EXPECT_EQ(gotInt, n >= 12 || (n < 8 && n >= 4));
    // The reader goes first, since it reads from the block that is deleted next.
    HostFileFree(f);
    delete[] block;
  }
}

}  // namespace
