/*
 * Finds values by scanning the file a byte at a time through one buffer. FindValue draws bytes
 * from NextByte, which refills the buffer through ReadBlock; position_ and blockFilled_ carry the
 * state between them, and FindValue resets both. The bytes come from file_ or fd_, whichever the
 * constructor set, and a failed open leaves error_ non-zero, which makes lookups fail.
 */
#include "VEXAL_import_c4d_IniReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsLineEnd(int32_t byte) { return byte == 10 || byte == 13 || byte == 23; }

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Text of blanks alone must stop here: substr would throw with npos as its start.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

IniReader::IniReader(const HostPath& path) : file_(HostFileAlloc()) {
  if (!file_) {
    error_ = HOST_FILEERROR_OUTOFMEMORY;
    return;
  }
  if (!HostFileOpenRead(file_.get(), path)) {
    error_ = HostFileGetError(file_.get());
    // A failed open needs a non-zero code, since FindValue goes by error_.
    if (error_ == 0) error_ = HOST_FILEERROR_OPEN;
    return;
  }
  size_ = HostFileGetLength(file_.get());
}

IniReader::IniReader(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = HOST_FILEERROR_OPEN;
    return;
  }
  fd_ = fd;
  size_ = st.st_size;
}

void IniReader::Close() {
  file_.reset();
  fd_ = -1;
}

int64_t IniReader::ReadBlock() {
  if (file_) return HostFileReadBytes(file_.get(), buffer_.data(), kBlockSize);
  for (;;) {
    // pread takes its own offset, so the descriptor's position neither matters nor moves; a read
    // interrupted by a signal is repeated.
    const ssize_t got = ::pread(fd_, buffer_.data(), kBlockSize, position_);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int32_t IniReader::NextByte() {
  if (position_ >= size_) return -1;
  const int64_t inBlock = position_ % kBlockSize;
  // Position 4096 gives 0 and loads the second block; 5000 gives index 904 in it.
  if (inBlock == 0) {
    const int64_t got = ReadBlock();
    blockFilled_ = got > 0 ? got : 0;
  }
  // A file that shrank under the reader ends where its bytes end.
  if (inBlock >= blockFilled_) return -1;
  ++position_;
  return buffer_[static_cast<size_t>(inBlock)];
}

bool IniReader::FindValue(std::string_view key, std::string* value) {
  if (error_ != 0 || (!file_ && fd_ < 0) || (file_ && !HostFileSeek(file_.get(), 0))) return false;
  position_ = 0;
  blockFilled_ = 0;

  std::array<char, kMaxLineLength> line{};
  size_t length = 0;
  for (;;) {
    const int32_t byte = NextByte();
    const bool atEnd = byte < 0;
    // Stays in bounds: a line reaching 255 bytes is closed and length reset in this same pass.
    if (!atEnd && !IsLineEnd(byte)) line[length++] = static_cast<char>(byte);
    // Line ends before any text are skipped; a full line is closed without one.
    const bool closes = (atEnd || IsLineEnd(byte)) ? length > 0 : length == kMaxLineLength;
    if (closes) {
      // The line is C text: a NUL byte ends it early.
      std::string_view text(line.data(), length);
      text = text.substr(0, text.find('\0'));
      std::string_view k, v;
      if (SplitKeyValue(text, &k, &v) && k == key) {
        if (value) value->assign(v);
        return true;
      }
      length = 0;
    }
    // Checked last, so that a final line without a line end is still matched.
    if (atEnd) return false;
  }
}

HostString IniReader::GetString(std::string_view key, const HostString& fallback) {
  std::string value;
  // A key with nothing after its "=" is found, so it gives empty text, not the fallback.
  if (!FindValue(key, &value)) return fallback;
  HostString text;
  HostStringSetChars(&text, value.data(), static_cast<int32_t>(value.size()), HOST_ENC_UTF8);
  return text;
}

bool IniReader::SplitKeyValue(std::string_view line, std::string_view* key, std::string_view* value) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  *key = TrimBlanks(line.substr(0, equals));
  *value = TrimBlanks(line.substr(equals + 1));
  return true;
}
