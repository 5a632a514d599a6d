#include "vexc4d_ElfFileCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// This process's own layout: a library of another class is no concern of the check.
using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using Dynamic = ElfW(Dyn);
using Symbol = ElfW(Sym);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Address = ElfW(Addr);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
// A relocation's symbol index and type, as this class packs them.
constexpr uint64_t SymbolOf(uint64_t info) { return kClass == ELFCLASS64 ? ELF64_R_SYM(info) : ELF32_R_SYM(info); }
constexpr uint64_t TypeOf(uint64_t info) { return kClass == ELFCLASS64 ? ELF64_R_TYPE(info) : ELF32_R_TYPE(info); }

// The relocation form this machine's loader takes (it stops the process on the other,
// and on a table of that form without its entry size), and the relative type that the
// counted first relocations of a table must have. Elsewhere either form passes.
#if defined(__x86_64__)
constexpr int64_t kRelocationForm = DT_RELA;
constexpr uint64_t kRelativeType = R_X86_64_RELATIVE;
#elif defined(__aarch64__)
constexpr int64_t kRelocationForm = DT_RELA;
constexpr uint64_t kRelativeType = R_AARCH64_RELATIVE;
#elif defined(__i386__)
constexpr int64_t kRelocationForm = DT_REL;
constexpr uint64_t kRelativeType = R_386_RELATIVE;
#else
constexpr int64_t kRelocationForm = DT_NULL;
constexpr uint64_t kRelativeType = 0;
#endif

// Whether a relocation of this type takes the thread-local storage of the symbol it
// names (of the library's own, when it names none).
constexpr bool ThreadLocalType(uint64_t type) {
#if defined(__x86_64__)
  return type == R_X86_64_DTPMOD64 || type == R_X86_64_DTPOFF64 || type == R_X86_64_TPOFF64 ||
         type == R_X86_64_TPOFF32 || type == R_X86_64_TLSDESC;
#elif defined(__aarch64__)
  return type == R_AARCH64_TLS_DTPMOD || type == R_AARCH64_TLS_DTPREL || type == R_AARCH64_TLS_TPREL ||
         type == R_AARCH64_TLSDESC;
#elif defined(__i386__)
  return type == R_386_TLS_DTPMOD32 || type == R_386_TLS_DTPOFF32 || type == R_386_TLS_TPOFF ||
         type == R_386_TLS_TPOFF32 || type == R_386_TLS_DESC;
#else
  (void)type;
  return false;
#endif
}

// Whether linkers put a relocation of this type among the PLT relocations: a table of
// them that starts elsewhere (and leaves its own end unapplied) holds other types.
constexpr bool ProcedureLinkageType(uint64_t type) {
#if defined(__x86_64__)
  return type == R_X86_64_JUMP_SLOT || type == R_X86_64_IRELATIVE || type == R_X86_64_TLSDESC;
#elif defined(__aarch64__)
  return type == R_AARCH64_JUMP_SLOT || type == R_AARCH64_IRELATIVE || type == R_AARCH64_TLSDESC;
#elif defined(__i386__)
  return type == R_386_JMP_SLOT || type == R_386_IRELATIVE || type == R_386_TLS_DESC;
#else
  (void)type;
  return true;
#endif
}

// The tags of the processor's own range that the loader reads (glibc's DT_THISPROCNUM
// is its own; <elf.h> gives each processor's count).
#if defined(__aarch64__) && defined(DT_AARCH64_NUM)
constexpr int64_t kProcessorTags = DT_AARCH64_NUM;
#elif defined(__x86_64__) && defined(DT_X86_64_NUM)
constexpr int64_t kProcessorTags = DT_X86_64_NUM;
#else
constexpr int64_t kProcessorTags = 0;
#endif

// Whether the loader reads a dynamic entry of this tag: the generic tags, the
// processor's, the GNU value and address tags, the version tags and the filters, each
// range as far as <elf.h> counts it. The loader passes over any other tag without a
// word, so one changed byte in, say, the tag of the relocations would leave the library
// unrelocated and its first call would end the process.
bool KnownTag(int64_t tag) {
  const auto endingAt = [tag](int64_t last, int64_t count) { return tag <= last && tag > last - count; };
  return (tag >= 0 && tag < DT_NUM) || (tag >= DT_LOPROC && tag < DT_LOPROC + kProcessorTags) ||
         endingAt(DT_VALRNGHI, DT_VALNUM) || endingAt(DT_ADDRRNGHI, DT_ADDRNUM) ||
         endingAt(DT_VERNEEDNUM, DT_VERSIONTAGNUM) || endingAt(DT_FILTER, DT_EXTRANUM);
}

// Either all of them or none.
bool AllOrNone(std::initializer_list<bool> present) {
  return std::all_of(present.begin(), present.end(), [&](bool p) { return p == *present.begin(); });
}

// More symbols than any library has: a hash table that counts more is damaged, and the
// check's memory stays bounded whatever the file says.
constexpr uint64_t kMaxSymbols = uint64_t{1} << 24;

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

// `length` bytes at `offset` lie inside a range of `size` bytes (compared with what
// remains, so no sum can wrap).
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// What the dynamic segment names, as the loader reads it: the last entry of a tag
// counts. A name entry (a needed library, the library's own name, a search path) gives
// an offset into the string table; the largest is kept.
struct DynamicTags {
  std::optional<uint64_t> strtab, strsz, symtab, syment, hash, gnuHash;
  std::optional<uint64_t> rela, relasz, relaent, relacount, rel, relsz, relent, relcount;
  std::optional<uint64_t> jmprel, pltrelsz, pltrel, relr, relrsz, relrent;
  std::optional<uint64_t> init, fini, initArray, initArraysz, finiArray, finiArraysz, preinitArray, preinitArraysz;
  std::optional<uint64_t> versym, verneed, verdef;
  std::optional<uint64_t> highestName;
  std::optional<uint64_t> flags;
  bool textTag = false;
  bool unknownTag = false;

  // The loader then opens the read-only segments to the relocations while it applies them.
  bool TextRelocations() const { return textTag || (flags && (*flags & DF_TEXTREL) != 0); }

  void Take(const Dynamic& entry) {
    unknownTag = unknownTag || !KnownTag(entry.d_tag);
    const uint64_t value = entry.d_un.d_val;
    switch (entry.d_tag) {
      case DT_NEEDED:
      case DT_SONAME:
      case DT_RPATH:
      case DT_RUNPATH:
      case DT_AUXILIARY:
      case DT_FILTER: highestName = std::max(highestName.value_or(0), value); break;
      case DT_STRTAB: strtab = value; break;
      case DT_STRSZ: strsz = value; break;
      case DT_SYMTAB: symtab = value; break;
      case DT_SYMENT: syment = value; break;
      case DT_HASH: hash = value; break;
      case DT_GNU_HASH: gnuHash = value; break;
      case DT_RELA: rela = value; break;
      case DT_RELASZ: relasz = value; break;
      case DT_RELAENT: relaent = value; break;
      case DT_RELACOUNT: relacount = value; break;
      case DT_REL: rel = value; break;
      case DT_RELSZ: relsz = value; break;
      case DT_RELENT: relent = value; break;
      case DT_RELCOUNT: relcount = value; break;
      case DT_JMPREL: jmprel = value; break;
      case DT_PLTRELSZ: pltrelsz = value; break;
      case DT_PLTREL: pltrel = value; break;
      case DT_RELR: relr = value; break;
      case DT_RELRSZ: relrsz = value; break;
      case DT_RELRENT: relrent = value; break;
      case DT_INIT: init = value; break;
      case DT_FINI: fini = value; break;
      case DT_INIT_ARRAY: initArray = value; break;
      case DT_INIT_ARRAYSZ: initArraysz = value; break;
      case DT_FINI_ARRAY: finiArray = value; break;
      case DT_FINI_ARRAYSZ: finiArraysz = value; break;
      case DT_PREINIT_ARRAY: preinitArray = value; break;
      case DT_PREINIT_ARRAYSZ: preinitArraysz = value; break;
      case DT_VERSYM: versym = value; break;
      case DT_VERNEED: verneed = value; break;
      case DT_VERDEF: verdef = value; break;
      case DT_TEXTREL: textTag = true; break;
      case DT_FLAGS: flags = value; break;
      default: break;
    }
  }
};

// The loader's page: it maps, and protects after relocation, whole pages.
uint64_t PageSize() {
  static const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return page;
}
uint64_t PageDown(uint64_t address) { return address & ~(PageSize() - 1); }
uint64_t PageUp(uint64_t address) {
  const uint64_t down = PageDown(address);
  return down == address ? address : down <= UINT64_MAX - PageSize() ? down + PageSize() : UINT64_MAX;
}

// The loaded segments as the loader maps them: it reserves the span from the first
// one's start to the last one's end and maps each in turn at its place in it, so one
// out of order or reaching into the next maps over what went before, or past the span
// over whatever the process keeps there. Their file bytes follow one another as well,
// and the file holds all of a segment's code.
bool LoadsInOrder(const std::vector<ProgramHeader>& loads) {
  for (size_t i = 0; i < loads.size(); ++i) {
    const ProgramHeader& segment = loads[i];
    if (segment.p_filesz > segment.p_memsz || segment.p_memsz > UINT64_MAX - segment.p_vaddr) return false;
    // A segment mapped with no access at all faults at its first read.
    if (segment.p_memsz > 0 && (segment.p_flags & (PF_R | PF_W | PF_X)) == 0) return false;
    // Code the file does not hold would be cleared memory run as instructions (linkers
    // give code no zeroed part, not even the rest of its last page).
    if ((segment.p_flags & PF_X) != 0 && segment.p_filesz != segment.p_memsz) return false;
    if (i + 1 == loads.size()) break;
    const ProgramHeader& next = loads[i + 1];
    if (segment.p_vaddr + segment.p_memsz > next.p_vaddr) return false;
    if (segment.p_filesz > 0 && next.p_filesz > 0 && segment.p_offset + segment.p_filesz > next.p_offset) return false;
  }
  return true;
}

// The loaded segment whose memory holds `address` (its end included).
const ProgramHeader* LoadHolding(const std::vector<ProgramHeader>& loads, uint64_t address) {
  for (const ProgramHeader& segment : loads)
    if (address >= segment.p_vaddr && address - segment.p_vaddr <= segment.p_memsz) return &segment;
  return nullptr;
}

// After relocation the loader makes the pages this segment covers read-only (its start
// and end rounded down to a page). They must be pages of one writable segment, from its
// first page on (where the linker puts what is written only while relocating), and end
// before the bytes that follow the file's part of it: the data and the zeroed memory
// that the library writes while it runs. Where it covers the whole segment, nothing of
// the segment is left to write, and its last page may be included.
bool RelroHolds(const ProgramHeader& relro, const std::vector<ProgramHeader>& loads) {
  if (relro.p_memsz > UINT64_MAX - relro.p_vaddr) return false;
  const uint64_t end = relro.p_vaddr + relro.p_memsz;
  const uint64_t from = PageDown(relro.p_vaddr), to = PageDown(end);
  if (from >= to) return true;  // protects nothing
  for (size_t i = 0; i < loads.size(); ++i) {
    const ProgramHeader& segment = loads[i];
    if ((segment.p_flags & PF_W) == 0 || PageDown(segment.p_vaddr) != from) continue;
    const uint64_t segmentEnd = segment.p_vaddr + segment.p_memsz;
    const uint64_t next = i + 1 < loads.size() ? PageDown(loads[i + 1].p_vaddr) : UINT64_MAX;
    const uint64_t limit = end >= segmentEnd ? std::max(segmentEnd, std::min(PageUp(segmentEnd), next))
                                             : segment.p_vaddr + segment.p_filesz;
    return to <= limit;
  }
  return false;
}

// The thread-local template: the loader copies its file part from the memory of the
// loaded segment it lies in, which holds the file's bytes at the template's offset and clears the rest of its memory size for every thread,
// aligned as it says. That memory lies inside the segment; a template of zeros alone,
// which the loader reads nothing of, is no larger than the library's whole image.
bool TlsHolds(const ProgramHeader& tls, const std::vector<ProgramHeader>& loads) {
  if (tls.p_memsz == 0) return true;  // the loader passes over it
  if (tls.p_memsz < tls.p_filesz || (tls.p_align & (tls.p_align - 1)) != 0 || loads.empty()) return false;
  uint64_t align = 1;
  for (const ProgramHeader& segment : loads) align = std::max<uint64_t>(align, segment.p_align);
  if (tls.p_filesz == 0)
    return tls.p_memsz <= loads.back().p_vaddr + loads.back().p_memsz - loads.front().p_vaddr && tls.p_align <= align;
  const ProgramHeader* segment = LoadHolding(loads, tls.p_vaddr);
  if (!segment) return false;
  const uint64_t into = tls.p_vaddr - segment->p_vaddr;
  return Inside(into, tls.p_filesz, segment->p_filesz) && tls.p_offset == segment->p_offset + into &&
         Inside(into, tls.p_memsz, segment->p_memsz) && tls.p_align <= std::max<uint64_t>(segment->p_align, 1);
}

// The tables the dynamic segment names, checked against the loaded segments: the
// loader reads each at the address it is given, so each must lie in bytes the file
// gives a loaded segment, and every count read from them must keep the loader's reads
// there too. The work is bounded by the file's size.
class DynamicCheck {
 public:
  DynamicCheck(int fd, const std::vector<ProgramHeader>& loads, bool relocatesEverySlot, bool threadLocals)
      : fd_(fd), loads_(loads), relocatesEverySlot_(relocatesEverySlot), threadLocals_(threadLocals) {
    mapped_ = Ranges([](const ProgramHeader&) { return true; });
    writable_ = Ranges([](const ProgramHeader& segment) { return (segment.p_flags & PF_W) != 0; });
    executable_ = Ranges([](const ProgramHeader& segment) { return (segment.p_flags & PF_X) != 0; });
  }

  // What the dynamic segment named, once Run has read it.
  const DynamicTags& Tags() const { return tags_; }

  ElfFileCheck Run(const ProgramHeader& dynamic) {
    DynamicTags& tags = tags_;
    if (!ReadTags(dynamic, tags)) return Failed(ElfFileCheck::DynamicDamaged);
    if (!CheckStrings(tags)) return Failed(ElfFileCheck::StringTableDamaged);
    const std::optional<uint64_t> hashed = CountSymbols(tags);
    if (!hashed) return Failed(ElfFileCheck::HashTableDamaged);
    if (!LocateSymbols(tags, *hashed)) return Failed(ElfFileCheck::SymbolTableDamaged);
    if (!PlaceInitTables(tags)) return Failed(ElfFileCheck::InitTablesDamaged);
    if (!CheckRelocations(tags)) return Failed(ElfFileCheck::RelocationsDamaged);
    // The symbols the loader reads: those the hash table counts and those relocations name.
    const uint64_t symbols = std::max(*hashed, highestRelocated_ + 1);
    if (!CheckSymbolNames(symbols)) return Failed(ElfFileCheck::SymbolTableDamaged);
    if (!CheckInitTables(tags)) return Failed(ElfFileCheck::InitTablesDamaged);
    if (!CheckVersions(tags, symbols)) return Failed(ElfFileCheck::VersionTablesDamaged);
    return readFailed_ ? ElfFileCheck::Unreadable : ElfFileCheck::Loadable;
  }

 private:
  struct Range {
    uint64_t start, end;
  };
  // An array of start or end functions and which of its slots a relocation fills.
  struct InitArray {
    uint64_t address = 0, size = 0;
    std::vector<bool> filled;
  };
  struct Place {
    uint64_t offset;  // in the file
    uint64_t room;    // bytes from there to the end of the segment's file bytes
  };

  ElfFileCheck Failed(ElfFileCheck damage) const { return readFailed_ ? ElfFileCheck::Unreadable : damage; }

  // Where `address` lies in the file: in the bytes the file gives the loaded segment
  // whose address range holds it (an address just past the end of one: room 0).
  std::optional<Place> Locate(uint64_t address) const {
    std::optional<Place> atEnd;
    for (const ProgramHeader& segment : loads_) {
      if (address < segment.p_vaddr || address - segment.p_vaddr > segment.p_filesz) continue;
      const uint64_t into = address - segment.p_vaddr;
      if (into < segment.p_filesz) return Place{segment.p_offset + into, segment.p_filesz - into};
      if (!atEnd) atEnd = Place{segment.p_offset + into, 0};
    }
    return atEnd;
  }
  // The file offset of `length` bytes at `address`, when they lie in the bytes the file
  // gives one loaded segment.
  std::optional<uint64_t> FileOffset(uint64_t address, uint64_t length) const {
    const std::optional<Place> place = Locate(address);
    if (!place || length > place->room) return std::nullopt;
    return place->offset;
  }
  uint64_t RoomFrom(uint64_t address) const {
    const std::optional<Place> place = Locate(address);
    return place ? place->room : 0;
  }
  // The memory the loaded segments that `take` takes, as sorted ranges, touching ones merged.
  template <class Take>
  std::vector<Range> Ranges(Take take) const {
    std::vector<Range> ranges;
    for (const ProgramHeader& segment : loads_)
      if (take(segment) && segment.p_memsz > 0) ranges.push_back({segment.p_vaddr, segment.p_vaddr + segment.p_memsz});
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
      if (!merged.empty() && range.start <= merged.back().end)
        merged.back().end = std::max(merged.back().end, range.end);
      else
        merged.push_back(range);
    }
    return merged;
  }
  // Whether `length` bytes at `address` lie in one of `ranges`.
  static bool Within(const std::vector<Range>& ranges, uint64_t address, uint64_t length) {
    auto after =
        std::upper_bound(ranges.begin(), ranges.end(), address, [](uint64_t a, const Range& r) { return a < r.start; });
    if (after == ranges.begin()) return false;
    const Range& range = *(after - 1);
    return Inside(address - range.start, length, range.end - range.start);
  }
  bool Mapped(uint64_t address, uint64_t length) const { return Within(mapped_, address, length); }

  // Whether an optional table of `size` bytes at `address` lies in the file's bytes.
  bool TableFits(const std::optional<uint64_t>& address, const std::optional<uint64_t>& size) const {
    return !address || FileOffset(*address, size.value_or(0)).has_value();
  }

  // Calls `visit` with each of `count` entries of T at `offset`, read a block at a
  // time; false at the first entry it refuses or at a failed read.
  template <class T, class Visit>
  bool ForEach(uint64_t offset, uint64_t count, Visit visit) {
    T block[256];
    for (uint64_t done = 0; done < count;) {
      const uint64_t n = std::min<uint64_t>(count - done, std::size(block));
      if (!ReadAt(fd_, block, n * sizeof(T), offset + done * sizeof(T))) {
        readFailed_ = true;
        return false;
      }
      for (uint64_t i = 0; i < n; ++i)
        if (!visit(block[i], done + i)) return false;
      done += n;
    }
    return true;
  }
  template <class T>
  bool Read(uint64_t offset, T& out) {
    if (ReadAt(fd_, &out, sizeof out, offset)) return true;
    readFailed_ = true;
    return false;
  }

  // The dynamic segment lies in a loaded segment's file bytes, ends with its end mark
  // and holds only tags the loader reads.
  bool ReadTags(const ProgramHeader& dynamic, DynamicTags& tags) {
    const std::optional<uint64_t> offset = FileOffset(dynamic.p_vaddr, dynamic.p_memsz);
    if (!offset) return false;
    // Linkers fill the room after the end mark with end marks: a tag the loader reads
    // after it is an entry before it damaged into an end mark, where the loader stops.
    bool ended = false;
    const bool nothingAfterEnd =
        ForEach<Dynamic>(*offset, dynamic.p_memsz / sizeof(Dynamic), [&](const Dynamic& entry, uint64_t) {
          if (entry.d_tag == DT_NULL)
            ended = true;
          else if (!ended)
            tags.Take(entry);
          return !ended || entry.d_tag == DT_NULL || !KnownTag(entry.d_tag);
        });
    // Where the dynamic segment says it is writable, the loader adds the load address to
    // the addresses in it, in place.
    // Linkers always give the strings and the symbols: a dynamic segment without them is
    // one read from the wrong place, which tells the loader nothing to relocate.
    return ended && nothingAfterEnd && !tags.unknownTag && tags.strtab && tags.symtab &&
           ((dynamic.p_flags & PF_W) == 0 || Within(writable_, dynamic.p_vaddr, dynamic.p_memsz));
  }

  // The string table lies in the file, its last string ends inside it, and every name
  // the dynamic segment gives starts inside it.
  bool CheckStrings(const DynamicTags& tags) {
    if (!tags.strtab) return !tags.highestName;
    stringsSize_ = tags.strsz.value_or(0);
    const std::optional<uint64_t> offset = FileOffset(*tags.strtab, stringsSize_);
    if (!offset || stringsSize_ == 0) return false;
    char last = 1;
    if (!Read(*offset + stringsSize_ - 1, last) || last != '\0') return false;
    return !tags.highestName || *tags.highestName < stringsSize_;
  }

  // The number of symbols the hash table counts (the GNU table counts the unhashed ones
  // before its first hashed symbol only when it has one); nothing when the table is
  // damaged. The loader takes the GNU table where there is one.
  std::optional<uint64_t> CountSymbols(const DynamicTags& tags) {
    if (tags.gnuHash) return CountGnuHashSymbols(*tags.gnuHash);
    if (tags.hash) return CountHashSymbols(*tags.hash);
    return uint64_t{0};
  }

  // nbucket and nchain, the buckets and the chains: every index they give is below
  // nchain, and every chain ends, visiting each symbol once.
  std::optional<uint64_t> CountHashSymbols(uint64_t address) {
    Elf_Symndx counts[2] = {};
    const std::optional<uint64_t> head = FileOffset(address, sizeof counts);
    if (!head || !Read(*head, counts)) return std::nullopt;
    const uint64_t buckets = counts[0], symbols = counts[1];
    const std::optional<uint64_t> offset = FileOffset(address, (2 + buckets + symbols) * sizeof(Elf_Symndx));
    if (!offset || buckets == 0 || symbols > kMaxSymbols) return std::nullopt;
    std::vector<Elf_Symndx> chains(symbols);
    if (symbols > 0 &&
        !ReadAt(fd_, chains.data(), symbols * sizeof(Elf_Symndx), *offset + (2 + buckets) * sizeof(Elf_Symndx))) {
      readFailed_ = true;
      return std::nullopt;
    }
    std::vector<bool> visited(symbols);
    const bool chained =
        ForEach<Elf_Symndx>(*offset + 2 * sizeof(Elf_Symndx), buckets, [&](Elf_Symndx index, uint64_t) {
          for (; index != STN_UNDEF; index = chains[index]) {
            if (index >= symbols || visited[index]) return false;
            visited[index] = true;
          }
          return true;
        });
    if (!chained) return std::nullopt;
    return symbols;
  }

  // nbuckets, the first hashed symbol, the bloom filter's size (a power of two, as the
  // loader requires); the buckets start at or after the first hashed symbol, and the
  // chain of the last bucket ends inside the table. Its end is the symbol count.
  std::optional<uint64_t> CountGnuHashSymbols(uint64_t address) {
    uint32_t header[4] = {};
    const std::optional<uint64_t> head = FileOffset(address, sizeof header);
    if (!head || !Read(*head, header)) return std::nullopt;
    const uint64_t buckets = header[0], firstHashed = header[1], bloomWords = header[2];
    if (buckets == 0 || bloomWords == 0 || (bloomWords & (bloomWords - 1)) != 0) return std::nullopt;
    const uint64_t bucketsAt = sizeof header + bloomWords * sizeof(Address);
    const uint64_t chainsAt = bucketsAt + buckets * sizeof(uint32_t);
    const std::optional<uint64_t> offset = FileOffset(address, chainsAt);
    if (!offset) return std::nullopt;
    uint64_t highest = 0;
    bool any = false;
    const bool bucketsFit = ForEach<uint32_t>(*offset + bucketsAt, buckets, [&](uint32_t index, uint64_t) {
      if (index == 0) return true;
      any = true;
      highest = std::max<uint64_t>(highest, index);
      return index >= firstHashed;
    });
    if (!bucketsFit) return std::nullopt;
    if (!any) return firstHashed <= kMaxSymbols ? std::optional<uint64_t>(firstHashed) : std::nullopt;
    // Chains are consecutive, so the one from the highest bucket ends last.
    const uint64_t room = (RoomFrom(address) - chainsAt) / sizeof(uint32_t);
    const uint64_t from = highest - firstHashed;
    if (from >= room || highest >= kMaxSymbols) return std::nullopt;
    std::optional<uint64_t> count;
    ForEach<uint32_t>(*offset + chainsAt + from * sizeof(uint32_t), std::min(room - from, kMaxSymbols - highest),
                      [&](uint32_t hash, uint64_t i) {
                        if ((hash & 1) == 0) return true;
                        count = highest + i + 1;
                        return false;
                      });
    return count;
  }

  // The symbol table lies in a loaded segment's file bytes, with room for the symbols the
  // hash table counts.
  bool LocateSymbols(const DynamicTags& tags, uint64_t hashed) {
    if (tags.syment && *tags.syment != sizeof(Symbol)) return false;
    if (!tags.symtab) return true;
    const std::optional<Place> place = Locate(*tags.symtab);
    if (!place) return false;
    symbolsAt_ = place->offset;
    symbolRoom_ = place->room / sizeof(Symbol);
    return hashed <= symbolRoom_;
  }
  // The names of the first `symbols` symbols start inside the strings; a thread-local
  // symbol the library defines needs its thread-local template.
  bool CheckSymbolNames(uint64_t symbols) {
    if (symbols > symbolRoom_) return symbols <= 1;  // only the null symbol, never read
    return ForEach<Symbol>(symbolsAt_, symbols, [&](const Symbol& s, uint64_t) {
      const bool ownThreadLocal = s.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(s.st_info) == STT_TLS;
      return s.st_name < stringsSize_ && (!ownThreadLocal || threadLocals_);
    });
  }

  // A relocation names a symbol the table holds and writes into a segment the loader
  // lets it write; the first `relative` ones, which the loader applies without looking,
  // are relative, and there are no fewer in the table.
  template <class Entry>
  bool CheckRelocationTable(const std::optional<uint64_t>& address, const std::optional<uint64_t>& size,
                            const std::optional<uint64_t>& entrySize, uint64_t relative, bool entrySizeNeeded,
                            bool procedureLinkage = false) {
    if (!address) return true;
    if (entrySize ? *entrySize != sizeof(Entry) : entrySizeNeeded) return false;
    const uint64_t bytes = size.value_or(0);
    const std::optional<uint64_t> offset = FileOffset(*address, bytes);
    if (!offset || bytes % sizeof(Entry) != 0 || relative > bytes / sizeof(Entry)) return false;
    // The symbol index 0 names no symbol; any other must lie in the symbols' segment.
    return ForEach<Entry>(*offset, bytes / sizeof(Entry), [&](const Entry& r, uint64_t i) {
      if (i < relative && kRelativeType != 0 && TypeOf(r.r_info) != kRelativeType) return false;
      if (procedureLinkage && !ProcedureLinkageType(TypeOf(r.r_info))) return false;
      const uint64_t symbol = SymbolOf(r.r_info);
      if (symbol != 0 && symbol >= symbolRoom_) return false;
      highestRelocated_ = std::max(highestRelocated_, symbol);
      if (TypeOf(r.r_info) == 0) return true;
      // The library's own thread-local storage, where it has none, is the loader's module 0.
      if (symbol == 0 && ThreadLocalType(TypeOf(r.r_info)) && !threadLocals_) return false;
      // A relative relocation writes the load address plus its addend: an address in the
      // loaded segments (or just past one), and a function where a start or end function goes.
      if constexpr (std::is_same_v<Entry, Rela>)
        if (kRelativeType != 0 && TypeOf(r.r_info) == kRelativeType) {
          const auto value = static_cast<uint64_t>(r.r_addend);
          return Within(mapped_, value, 0) && Relocates(r.r_offset, &value);
        }
      return Relocates(r.r_offset);
    });
  }

  // Whether the loader may write an address at `target`, which it then counts as filled
  // when it is a slot of an array of start or end functions.
  bool Relocates(uint64_t target, const uint64_t* value = nullptr) {
    if (!Within(*relocatable_, target, sizeof(Address))) return false;
    for (InitArray& array : initArrays_)
      if (target >= array.address && target - array.address < array.size &&
          (target - array.address) % sizeof(Address) == 0) {
        // A relative one counts only where it points into code.
        array.filled[(target - array.address) / sizeof(Address)] = !value || Within(executable_, *value, 1);
      }
    return true;
  }

  // The packed relative relocations: an even entry is an address the loader relocates,
  // an odd one a bitmap of the 63 words that follow the last one relocated.
  bool CheckPackedRelocations(uint64_t address, uint64_t size) {
    const std::optional<uint64_t> offset = FileOffset(address, size);
    if (!offset || size % sizeof(Address) != 0) return false;
    std::optional<uint64_t> next;  // the word after the last one relocated
    return ForEach<Address>(*offset, size / sizeof(Address), [&](Address entry, uint64_t) {
      if ((entry & 1) == 0) {
        if (!Relocates(entry)) return false;
        next = entry + sizeof(Address);
        return true;
      }
      if (!next) return false;  // the loader would write near address 0
      for (uint64_t bit = 0; (entry >>= 1) != 0; ++bit)
        if ((entry & 1) != 0 && !Relocates(*next + bit * sizeof(Address))) return false;
      *next += (8 * sizeof(Address) - 1) * sizeof(Address);
      return true;
    });
  }

  // Each table comes with its size and the form or size of its entries, and a count of
  // relative relocations with the table it counts: the loader takes them together and
  // reads one without the others as a table of no size, a size of no table, or an
  // entry size that is not there.
  static bool RelocationTagsTogether(const DynamicTags& tags) {
    return AllOrNone({tags.jmprel.has_value(), tags.pltrelsz.has_value(), tags.pltrel.has_value()}) &&
           AllOrNone({tags.rela.has_value(), tags.relasz.has_value(), tags.relaent.has_value()}) &&
           AllOrNone({tags.rel.has_value(), tags.relsz.has_value(), tags.relent.has_value()}) &&
           AllOrNone({tags.relr.has_value(), tags.relrsz.has_value(), tags.relrent.has_value()}) &&
           (!tags.relacount || tags.rela) && (!tags.relcount || tags.rel);
  }

  bool CheckRelocations(const DynamicTags& tags) {
    if (!RelocationTagsTogether(tags)) return false;
    // Only the writable segments, unless the library asks for the others to be opened.
    relocatable_ = tags.TextRelocations() ? &mapped_ : &writable_;
    const bool rela = kRelocationForm == DT_RELA, rel = kRelocationForm == DT_REL;
    if (!CheckRelocationTable<Rela>(tags.rela, tags.relasz, tags.relaent, tags.relacount.value_or(0), rela) ||
        !CheckRelocationTable<Rel>(tags.rel, tags.relsz, tags.relent, tags.relcount.value_or(0), rel))
      return false;
    if (tags.pltrel && kRelocationForm != DT_NULL && *tags.pltrel != static_cast<uint64_t>(kRelocationForm))
      return false;
    if (tags.jmprel) {
      // Linkers name no empty table of PLT relocations: a size of 0 leaves them all out.
      if (tags.pltrelsz == uint64_t{0}) return false;
      const uint64_t kind = tags.pltrel.value_or(DT_RELA);
      if (kind == DT_RELA && !CheckRelocationTable<Rela>(tags.jmprel, tags.pltrelsz, std::nullopt, 0, false, true))
        return false;
      if (kind == DT_REL && !CheckRelocationTable<Rel>(tags.jmprel, tags.pltrelsz, std::nullopt, 0, false, true))
        return false;
      if (kind != DT_RELA && kind != DT_REL) return false;
    }
    return !tags.relr || (tags.relrent == sizeof(Address) && CheckPackedRelocations(*tags.relr, *tags.relrsz));
  }

  // The arrays of start and end functions, each with its size, lie in the file bytes of
  // a writable segment, where the relocations put the functions' addresses.
  bool PlaceInitTables(const DynamicTags& tags) {
    const std::pair<const std::optional<uint64_t>*, const std::optional<uint64_t>*> arrays[] = {
        {&tags.initArray, &tags.initArraysz},
        {&tags.finiArray, &tags.finiArraysz},
        {&tags.preinitArray, &tags.preinitArraysz}};
    for (const auto& [address, size] : arrays) {
      if (!*address) continue;
      if (!*size || **size % sizeof(Address) != 0 || !FileOffset(**address, **size) ||
          !Within(writable_, **address, **size))
        return false;
      initArrays_.push_back({**address, **size, std::vector<bool>(**size / sizeof(Address))});
    }
    return true;
  }

  // A library placed anywhere has every slot of those arrays filled by a relocation (an
  // unrelocated slot, or one given the address of data, is a word the loader would call);
  // the two single functions lie in an executable segment.
  bool CheckInitTables(const DynamicTags& tags) const {
    const bool filled = std::all_of(initArrays_.begin(), initArrays_.end(), [](const InitArray& array) {
      return std::find(array.filled.begin(), array.filled.end(), false) == array.filled.end();
    });
    return (filled || !relocatesEverySlot_) && (!tags.init || Within(executable_, *tags.init, 1)) &&
           (!tags.fini || Within(executable_, *tags.fini, 1));
  }

  // The version index of every symbol lies in the file, and the lists of needed and
  // defined versions: each entry, and each of its names, inside the loaded segment of
  // the list's first entry and the string table. The loader follows a list until an
  // entry's link to the next is zero; links only lead forward.
  bool CheckVersions(const DynamicTags& tags, uint64_t symbols) {
    // Needed or defined versions are matched through the symbols' version indexes, and
    // the indexes through them (the loader follows the lists' links, not their counts).
    if ((tags.verneed || tags.verdef) != tags.versym.has_value()) return false;
    if (tags.versym && !FileOffset(*tags.versym, std::max<uint64_t>(symbols, 1) * sizeof(ElfW(Half)))) return false;
    if (tags.verneed && !WalkVersions<ElfW(Verneed), ElfW(Vernaux)>(*tags.verneed)) return false;
    if (tags.verdef && !WalkVersions<ElfW(Verdef), ElfW(Verdaux)>(*tags.verdef)) return false;
    // The loader keeps a version for each index up to the highest the lists give and takes
    // a symbol's from there by the symbol's index, unchecked (none when the lists give none).
    if (highestVersion_ == 0) return true;
    return ForEach<ElfW(Half)>(
        *FileOffset(*tags.versym, 0), std::max<uint64_t>(symbols, 1),
        [&](ElfW(Half) index, uint64_t) { return (index & 0x7fff) <= std::max<uint64_t>(highestVersion_, 1); });
  }

  static uint64_t NameOf(const ElfW(Verneed) & e) { return e.vn_file; }
  static uint64_t AuxOf(const ElfW(Verneed) & e) { return e.vn_aux; }
  static uint64_t NextOf(const ElfW(Verneed) & e) { return e.vn_next; }
  static uint64_t NameOf(const ElfW(Vernaux) & e) { return e.vna_name; }
  static uint64_t NextOf(const ElfW(Vernaux) & e) { return e.vna_next; }
  static uint64_t NameOf(const ElfW(Verdef) &) { return 0; }
  static uint64_t AuxOf(const ElfW(Verdef) & e) { return e.vd_aux; }
  static uint64_t NextOf(const ElfW(Verdef) & e) { return e.vd_next; }
  static uint64_t NameOf(const ElfW(Verdaux) & e) { return e.vda_name; }
  static uint64_t NextOf(const ElfW(Verdaux) & e) { return e.vda_next; }
  static uint64_t IndexOf(const ElfW(Verneed) &) { return 0; }
  static uint64_t IndexOf(const ElfW(Vernaux) & e) { return e.vna_other & 0x7fff; }
  static uint64_t IndexOf(const ElfW(Verdef) & e) { return e.vd_ndx & 0x7fff; }
  static uint64_t IndexOf(const ElfW(Verdaux) &) { return 0; }

  template <class Entry, class Aux>
  bool WalkVersions(uint64_t address) {
    const uint64_t room = RoomFrom(address);
    const std::optional<uint64_t> base = FileOffset(address, 0);
    if (!base) return false;
    // Every step moves forward by one entry's size at least, so a walk ends; the lists
    // of the entries share no bytes, so all walks together take fewer steps than the
    // segment has words.
    uint64_t steps = room / 4 + 1;
    const auto walk = [&](uint64_t at, auto entry, auto visit) {
      for (;;) {
        if (steps-- == 0 || !Inside(at, sizeof entry, room) || !Read(*base + at, entry) ||
            NameOf(entry) >= stringsSize_ || !visit(at, entry))
          return false;
        highestVersion_ = std::max(highestVersion_, IndexOf(entry));
        if (NextOf(entry) == 0) return true;
        if (NextOf(entry) < sizeof entry) return false;
        at += NextOf(entry);
      }
    };
    return walk(uint64_t{0}, Entry{}, [&](uint64_t at, const Entry& entry) {
      return walk(at + AuxOf(entry), Aux{}, [](uint64_t, const Aux&) { return true; });
    });
  }

  int fd_;
  DynamicTags tags_;
  std::vector<ProgramHeader> loads_;
  bool relocatesEverySlot_;
  bool threadLocals_;            // the library has a thread-local template
  uint64_t highestVersion_ = 0;  // the highest version index the needed and defined versions give
  std::vector<Range> mapped_, writable_, executable_;
  const std::vector<Range>* relocatable_ = &writable_;  // where relocations may write
  std::vector<InitArray> initArrays_;
  uint64_t stringsSize_ = 0;
  uint64_t symbolsAt_ = 0;         // the symbol table's file offset
  uint64_t symbolRoom_ = 0;        // the symbols its segment has room for
  uint64_t highestRelocated_ = 0;  // the highest symbol index a relocation gives
  bool readFailed_ = false;
};

// The functions' starts that the unwinding tables' search table lists (in its usual
// encoding: 4-byte offsets from the table); where there is none, every address passes.
class FunctionStarts {
 public:
  FunctionStarts(int fd, const std::vector<ProgramHeader>& segments) {
    for (const ProgramHeader& segment : segments) {
      if (segment.p_type != PT_GNU_EH_FRAME) continue;
      uint8_t head[12];
      if (segment.p_filesz < sizeof head || !ReadAt(fd, head, sizeof head, segment.p_offset)) return;
      // Version 1; the unwinding tables' address as a 4-byte relative one, the count as a
      // 4-byte number, the entries as 4-byte offsets from the search table.
      if (head[0] != 1 || head[1] != 0x1b || head[2] != 0x03 || head[3] != 0x3b) return;
      uint32_t count = 0;
      std::memcpy(&count, head + 8, sizeof count);
      if (count > (segment.p_filesz - sizeof head) / 8) return;
      std::vector<int32_t> entries(uint64_t{count} * 2);
      if (!ReadAt(fd, entries.data(), entries.size() * sizeof(int32_t), segment.p_offset + sizeof head)) return;
      for (uint32_t i = 0; i < count; ++i)
        starts_.push_back(segment.p_vaddr + static_cast<uint64_t>(int64_t{entries[2 * i]}));
      std::sort(starts_.begin(), starts_.end());
      known_ = true;
    }
  }
  bool Holds(uint64_t address) const { return !known_ || std::binary_search(starts_.begin(), starts_.end(), address); }

 private:
  bool known_ = false;
  std::vector<uint64_t> starts_;
};

// The section table: the loader ignores it, but every linker writes it and strip keeps
// it, and it names each table the dynamic segment points to and where each segment's
// file bytes end. A table that is not whole (a damaged offset, count or entry size, names
// that do not resolve) is passed over: the loader does without it.
class SectionTable {
 public:
  using SectionHeader = ElfW(Shdr);

  // Reads the table of `header`'s file; empty when the file has none that is whole.
  SectionTable(int fd, const Header& header, uint64_t fileSize) {
    if (header.e_shentsize != sizeof(SectionHeader) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum ||
        !Inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(SectionHeader), fileSize))
      return;
    std::vector<SectionHeader> sections(header.e_shnum);
    if (!ReadAt(fd, sections.data(), sections.size() * sizeof(SectionHeader), header.e_shoff)) return;
    const SectionHeader& names = sections[header.e_shstrndx];
    if (sections[0].sh_type != SHT_NULL || names.sh_type != SHT_STRTAB || names.sh_size == 0 ||
        names.sh_size > kMaxNames || !Inside(names.sh_offset, names.sh_size, fileSize))
      return;
    std::string strings(names.sh_size, '\0');
    if (!ReadAt(fd, strings.data(), strings.size(), names.sh_offset) || strings.back() != '\0') return;
    std::vector<std::string> named;
    for (const SectionHeader& section : sections) {
      if (section.sh_name >= strings.size()) return;
      named.emplace_back(strings.c_str() + section.sh_name);
    }
    if (named[header.e_shstrndx] != ".shstrtab") return;
    sections_ = std::move(sections);
    names_ = std::move(named);
  }

  // Whether the file's layout agrees with its sections: each table a dynamic tag names
  // starts where the one section of its kind does (with that section's size, where the
  // tag comes with one: the strings' size aside, as the loader reads no more strings for
  // a larger one), and each loaded segment holds the sections in it whole, its file
  // bytes reaching into no zeroed section.
  bool Agrees(const DynamicTags* tags, const std::vector<ProgramHeader>& loads,
              const FunctionStarts& functionStarts) const {
    if (sections_.empty()) return true;
    if (tags) {
      const std::tuple<std::optional<uint64_t>, std::optional<uint64_t>, const SectionHeader*> pairs[] = {
          {tags->symtab, std::nullopt, ByType(SHT_DYNSYM)},
          {tags->strtab, std::nullopt, ByName(".dynstr")},
          {tags->hash, std::nullopt, ByType(SHT_HASH)},
          {tags->gnuHash, std::nullopt, ByType(SHT_GNU_HASH)},
          {tags->versym, std::nullopt, ByType(SHT_GNU_versym)},
          {tags->verneed, std::nullopt, ByType(SHT_GNU_verneed)},
          {tags->verdef, std::nullopt, ByType(SHT_GNU_verdef)},
          {tags->initArray, tags->initArraysz, ByType(SHT_INIT_ARRAY)},
          {tags->finiArray, tags->finiArraysz, ByType(SHT_FINI_ARRAY)},
          {tags->preinitArray, tags->preinitArraysz, ByType(SHT_PREINIT_ARRAY)},
          {tags->jmprel, tags->pltrelsz, ByName(kRelocationForm == DT_REL ? ".rel.plt" : ".rela.plt")},
          {tags->rela, tags->relasz, ByName(".rela.dyn")},
          {tags->rel, tags->relsz, ByName(".rel.dyn")},
          {tags->relr, tags->relrsz, ByName(".relr.dyn")},
      };
      for (const auto& [address, size, section] : pairs)
        if (address && section && (*address != section->sh_addr || (size && *size != section->sh_size))) return false;
    }
    // A library linked with its own start or end function names that function instead.
    for (const auto& [address, name] :
         {std::pair{tags ? tags->init : std::nullopt, ".init"}, std::pair{tags ? tags->fini : std::nullopt, ".fini"}}) {
      const SectionHeader* section = ByName(name);
      if (address && section && *address != section->sh_addr && !functionStarts.Holds(*address)) return false;
    }
    // The loader clears a segment's memory from the end of its file bytes on; the zeroed
    // sections lie there, and every section in a segment's memory ends in the pages it
    // maps (all but the thread-local zeroed ones, which take no room of their own).
    for (const ProgramHeader& segment : loads)
      for (const SectionHeader& section : sections_) {
        if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_size == 0 || section.sh_addr < segment.p_vaddr ||
            section.sh_addr - segment.p_vaddr >= segment.p_memsz ||
            ((section.sh_flags & SHF_TLS) != 0 && section.sh_type == SHT_NOBITS))
          continue;
        const uint64_t into = section.sh_addr - segment.p_vaddr;
        if (!Inside(into, section.sh_size, PageUp(segment.p_vaddr + segment.p_memsz) - segment.p_vaddr) ||
            (section.sh_type == SHT_NOBITS && segment.p_filesz > into))
          return false;
      }
    return true;
  }

 private:
  const SectionHeader* ByName(const char* name) const {
    return Matching([name](const SectionHeader&, const std::string& n) { return n == name; });
  }
  const SectionHeader* ByType(uint32_t type) const {
    return Matching([type](const SectionHeader& s, const std::string&) { return s.sh_type == type; });
  }

  // More than any file's section names.
  static constexpr uint64_t kMaxNames = uint64_t{1} << 20;

  // The one loaded section that `match` takes; none where there is none or more than one.
  template <class Match>
  const SectionHeader* Matching(Match match) const {
    const SectionHeader* found = nullptr;
    for (size_t i = 0; i < sections_.size(); ++i) {
      if ((sections_[i].sh_flags & SHF_ALLOC) == 0 || sections_[i].sh_size == 0 || !match(sections_[i], names_[i]))
        continue;
      if (found) return nullptr;
      found = &sections_[i];
    }
    return found;
  }

  std::vector<SectionHeader> sections_;
  std::vector<std::string> names_;
};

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
  const ProgramHeader* dynamic = nullptr;
  bool threadLocals = false;
  std::vector<ProgramHeader> loads;
  for (const ProgramHeader& segment : segments) {
    if (segment.p_filesz > 0 && !Inside(segment.p_offset, segment.p_filesz, fileSize))
      return ElfFileCheck::SegmentPastEnd;
    if (segment.p_type == PT_DYNAMIC) dynamic = &segment;  // the loader takes the last
    if (segment.p_type == PT_LOAD) loads.push_back(segment);
    threadLocals = threadLocals || (segment.p_type == PT_TLS && segment.p_memsz > 0);
  }
  if (!LoadsInOrder(loads)) return ElfFileCheck::SegmentsOverlap;
  // The loader refuses a library without a dynamic segment. A library or program made to
  // be placed anywhere relocates every address it holds.
  DynamicCheck dynamicCheck(file.get(), loads, header.e_type == ET_DYN, threadLocals);
  if (dynamic)
    if (const ElfFileCheck check = dynamicCheck.Run(*dynamic); check != ElfFileCheck::Loadable) return check;
  for (const ProgramHeader& segment : segments) {
    if (segment.p_type == PT_GNU_RELRO && !RelroHolds(segment, loads)) return ElfFileCheck::RelroDamaged;
    if (segment.p_type == PT_TLS && !TlsHolds(segment, loads)) return ElfFileCheck::TlsDamaged;
  }
  // Fields that pass every rule above yet are not the linker's: a function moved within
  // the code, a table moved onto other bytes or cut shorter, file bytes where zeros go.
  if (!SectionTable(file.get(), header, fileSize)
           .Agrees(dynamic ? &dynamicCheck.Tags() : nullptr, loads, FunctionStarts(file.get(), segments)))
    return ElfFileCheck::SectionsDisagree;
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
    case ElfFileCheck::SegmentsOverlap: return "loaded segments overlap, out of order, or code not in the file";
    case ElfFileCheck::RelroDamaged: return "damaged read-only-after-relocation segment";
    case ElfFileCheck::TlsDamaged: return "damaged thread-local segment";
    case ElfFileCheck::DynamicDamaged: return "damaged dynamic segment";
    case ElfFileCheck::StringTableDamaged: return "damaged string table";
    case ElfFileCheck::SymbolTableDamaged: return "damaged symbol table";
    case ElfFileCheck::HashTableDamaged: return "damaged hash table";
    case ElfFileCheck::RelocationsDamaged: return "damaged relocation table";
    case ElfFileCheck::InitTablesDamaged: return "damaged init or fini table";
    case ElfFileCheck::VersionTablesDamaged: return "damaged version table";
    case ElfFileCheck::SectionsDisagree: return "dynamic tables or segments disagree with the section headers";
  }
  return "unknown";
}
