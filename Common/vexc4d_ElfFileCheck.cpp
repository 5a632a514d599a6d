#include "vexc4d_ElfFileCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// This process's own layout: a library of another class is no concern of the check.
using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

class FileDescriptor {
 public:
  explicit FileDescriptor(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset`; a short read is a failure.
bool ReadAt(int fd, void* out, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// `length` bytes at `offset` lie inside a file of `fileSize` bytes (compared with what
// remains, so no sum can wrap).
bool Inside(uint64_t offset, uint64_t length, uint64_t fileSize) {
  return offset <= fileSize && length <= fileSize - offset;
}

}  // namespace

ElfFileCheck CheckElfFile(const char* path) {
  if (!path || !*path) return ElfFileCheck::Unreadable;
  const FileDescriptor file(path);
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ElfFileCheck::Unreadable;
  const auto fileSize = static_cast<uint64_t>(st.st_size);

  Header header{};
  if (fileSize < sizeof header) return ElfFileCheck::TooShort;
  if (!ReadAt(file.get(), &header, sizeof header, 0)) return ElfFileCheck::Unreadable;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return ElfFileCheck::NotElf;
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder ||
      header.e_ident[EI_VERSION] != EV_CURRENT || header.e_ehsize != sizeof header)
    return ElfFileCheck::ForeignLayout;

  if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader) ||
      !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ProgramHeader), fileSize))
    return ElfFileCheck::HeadersPastEnd;
  std::vector<ProgramHeader> segments(header.e_phnum);
  if (!ReadAt(file.get(), segments.data(), segments.size() * sizeof(ProgramHeader), header.e_phoff))
    return ElfFileCheck::Unreadable;
  for (const ProgramHeader& segment : segments)
    if (segment.p_filesz > 0 && !Inside(segment.p_offset, segment.p_filesz, fileSize))
      return ElfFileCheck::SegmentPastEnd;
  return ElfFileCheck::Loadable;
}

const char* ElfFileCheckText(ElfFileCheck check) {
  switch (check) {
    case ElfFileCheck::Loadable: return "";
    case ElfFileCheck::Unreadable: return "cannot read the file";
    case ElfFileCheck::TooShort: return "file too short";
    case ElfFileCheck::NotElf: return "not an ELF file";
    case ElfFileCheck::ForeignLayout: return "ELF file of another class or byte order";
    case ElfFileCheck::HeadersPastEnd: return "program headers past the end of the file";
    case ElfFileCheck::SegmentPastEnd: return "segment past the end of the file";
  }
  return "unknown";
}
