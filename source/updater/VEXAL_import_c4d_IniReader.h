// Reader of the version file that the update check downloads.
//
// The file is plain text of "key = value" lines. A line ends at LF, CR or 0x17; empty
// lines are skipped; a line longer than 255 bytes is cut after 255 bytes and its rest
// read as the next line. The key is the text before the first "=", the value all after
// it, both without leading and trailing blanks (the character 32 only). A line without
// "=" is ignored. Keys compare exactly, and the first line with a key wins.
//
// The reader owns the host file it opens from construction until Close or destruction;
// a file it is handed open (a descriptor) stays its owner's. Every lookup reads the file
// again from its start, in blocks of 4096 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/HostFile.h"
#include "host/HostString.h"

class IniReader {
 public:
  static constexpr int64_t kBlockSize = 4096;
  static constexpr size_t kMaxLineLength = 255;

  // Opens the file for reading. Error() tells whether that worked.
  explicit IniReader(const HostPath& path);
  // Reads the file open at `fd` (borrowed, at least until Close), from its start
  // whatever its position.
  explicit IniReader(int fd);
  ~IniReader() = default;
  IniReader(const IniReader&) = delete;
  IniReader& operator=(const IniReader&) = delete;

  // 0 when the file is open; else the host file error of the failed open.
  int32_t Error() const { return error_; }

  // The value of the first line whose key equals `key` (at most 255 bytes).
  bool FindValue(std::string_view key, std::string* value);
  // The value decoded as UTF-8, or `fallback` when the key is missing.
  HostString GetString(std::string_view key, const HostString& fallback);
  void Close();

  // Key and value of one line; false for an empty line or one without "=". The views
  // point into `line`.
  static bool SplitKeyValue(std::string_view line, std::string_view* key, std::string_view* value);

 private:
  struct FileDeleter {
    void operator()(HostFile* f) const { HostFileFree(f); }
  };

  // The next byte of the file, or -1 at its end.
  int32_t NextByte();
  // The block at the current position, from whichever file the reader has.
  int64_t ReadBlock();

  std::unique_ptr<HostFile, FileDeleter> file_;
  int fd_ = -1;  // a file handed over open, read at positions
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t blockFilled_ = 0;   // bytes of the current block that the last read delivered
  int32_t error_ = 0;
  std::array<uint8_t, kBlockSize> buffer_{};
};
