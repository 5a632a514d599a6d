// Damage to an ELF library by field name, for the tests of the library check: read and
// write the file's bytes, find its program headers, its dynamic entries and the tables
// they name (the file is of this process's 64-bit class).
#pragma once

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace elf_patch {

namespace fs = std::filesystem;

// A change made to a library file in place.
using Damage = std::function<void(const fs::path&)>;

// Writes `value` over the file's bytes at `offset`.
template <class T>
void Patch(const fs::path& file, std::streamoff offset, T value) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(offset);
  io.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T ReadAt(const fs::path& file, std::streamoff offset) {
  T value{};
  std::ifstream(file, std::ios::binary).seekg(offset).read(reinterpret_cast<char*>(&value), sizeof value);
  return value;
}

// Where the library's own headers put its dynamic tables: the file offset of the
// program header of a type, of an address in a loaded segment, of a dynamic entry.
inline std::streamoff ProgramHeaderAt(const fs::path& f, uint32_t type) {
  const auto header = ReadAt<Elf64_Ehdr>(f, 0);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto at = static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr));
    if (ReadAt<Elf64_Phdr>(f, at).p_type == type) return at;
  }
  ADD_FAILURE() << "no program header of type " << type;
  return 0;
}
inline std::streamoff FileOffsetOf(const fs::path& f, uint64_t address) {
  const auto header = ReadAt<Elf64_Ehdr>(f, 0);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto p = ReadAt<Elf64_Phdr>(f, static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr)));
    if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz)
      return static_cast<std::streamoff>(p.p_offset + (address - p.p_vaddr));
  }
  ADD_FAILURE() << "address " << address << " in no loaded segment";
  return 0;
}
// The dynamic entries from the first with `tag` on (to its end mark).
inline std::vector<std::streamoff> DynamicEntriesAt(const fs::path& f, int64_t tag) {
  const auto dynamic = ReadAt<Elf64_Phdr>(f, ProgramHeaderAt(f, PT_DYNAMIC));
  std::vector<std::streamoff> found;
  for (uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn))
    if (ReadAt<Elf64_Dyn>(f, static_cast<std::streamoff>(at)).d_tag == tag)
      found.push_back(static_cast<std::streamoff>(at));
  if (found.empty()) ADD_FAILURE() << "no dynamic entry " << tag;
  return found;
}
inline uint64_t DynamicValue(const fs::path& f, int64_t tag) {
  return ReadAt<Elf64_Dyn>(f, DynamicEntriesAt(f, tag).at(0)).d_un.d_val;
}
// The file offset of the table a dynamic entry names.
inline std::streamoff TableAt(const fs::path& f, int64_t tag) { return FileOffsetOf(f, DynamicValue(f, tag)); }

// Far past any file and any mapping.
inline constexpr uint64_t kFar = uint64_t{1} << 40;

// A damage that gives a dynamic entry another value.
inline Damage SetEntry(int64_t tag, uint64_t value) {
  return [=](const fs::path& f) {
    Patch<uint64_t>(f, DynamicEntriesAt(f, tag).at(0) + static_cast<std::streamoff>(offsetof(Elf64_Dyn, d_un)), value);
  };
}
// A damage that changes one byte of a dynamic entry's tag.
inline Damage SetTagByte(int64_t tag, int byte, uint8_t value) {
  return [=](const fs::path& f) { Patch<uint8_t>(f, DynamicEntriesAt(f, tag).at(0) + byte, value); };
}
// A damage that writes `value` at `offset` into the table a dynamic entry names.
template <class T>
Damage PatchTable(int64_t tag, std::streamoff offset, T value) {
  return [=](const fs::path& f) { Patch<T>(f, TableAt(f, tag) + offset, value); };
}
// A damage that adds `delta` to a dynamic entry's value.
inline Damage AddToEntry(int64_t tag, uint64_t delta) {
  return [=](const fs::path& f) { SetEntry(tag, DynamicValue(f, tag) + delta)(f); };
}

// A damage that changes a field of the `nth` program header of `type` (0: the first).
template <class T>
Damage ChangeSegment(uint32_t type, unsigned nth, size_t field, std::function<T(T)> change) {
  return [=](const fs::path& f) {
    const auto header = ReadAt<Elf64_Ehdr>(f, 0);
    unsigned seen = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      const auto at = static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr));
      if (ReadAt<Elf64_Phdr>(f, at).p_type != type || seen++ != nth) continue;
      const auto fieldAt = at + static_cast<std::streamoff>(field);
      Patch<T>(f, fieldAt, change(ReadAt<T>(f, fieldAt)));
      return;
    }
    ADD_FAILURE() << "no program header " << nth << " of type " << type << " in " << f;
  };
}

// Which of the loaded segments (0: the first) is the first with `flag`: the library's own
// code (PF_X), its data (PF_W).
inline unsigned LoadedSegmentWith(const fs::path& f, uint32_t flag) {
  const auto header = ReadAt<Elf64_Ehdr>(f, 0);
  unsigned load = 0;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto p = ReadAt<Elf64_Phdr>(f, static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr)));
    if (p.p_type != PT_LOAD) continue;
    if (p.p_flags & flag) return load;
    ++load;
  }
  ADD_FAILURE() << "no loaded segment with flag " << flag << " in " << f;
  return 0;
}

// A damage that makes the library's data segment read-only.
inline Damage DataSegmentReadOnly() {
  return [](const fs::path& f) {
    ChangeSegment<uint32_t>(PT_LOAD, LoadedSegmentWith(f, PF_W), offsetof(Elf64_Phdr, p_flags),
                            [](uint32_t flags) { return flags & ~uint32_t{PF_W}; })(f);
  };
}

// The seven damages of the layout that the loader takes without a word and that end the
// process later: each a change of one field, as the damaged library shows it.
struct LayoutDamage {
  const char* name;
  const char* what;  // as a person would say it
  Damage damage;
  const char* reason;                // in the macOS binding's line
  bool damagesThreadLocals = false;  // needs a library with a thread-local template
};

inline std::vector<LayoutDamage> LayoutDamages() {
  return {
      // 0x100 past the end of the arrays, so that it reaches data whatever the build put there.
      {"InitArrayReachesUnrelocatedWords",
       "the start functions' array 0x100 longer than both arrays, still in the data",
       [](const fs::path& f) {
         const uint64_t init = DynamicValue(f, DT_INIT_ARRAY), fini = DynamicValue(f, DT_FINI_ARRAY);
         const uint64_t end =
             std::max(init + DynamicValue(f, DT_INIT_ARRAYSZ), fini + DynamicValue(f, DT_FINI_ARRAYSZ));
         SetEntry(DT_INIT_ARRAYSZ, end - init + 0x100)(f);
       },
       "damaged init or fini table"},
      {"FiniArrayInTheReadOnlySegment", "the end functions' array moved into the first, read-only segment",
       [](const fs::path& f) {
         const auto first = ReadAt<Elf64_Phdr>(f, ProgramHeaderAt(f, PT_LOAD));
         const uint64_t array = DynamicValue(f, DT_FINI_ARRAY);
         SetEntry(DT_FINI_ARRAY, first.p_vaddr + ((array - first.p_vaddr) % first.p_filesz & ~uint64_t{7}))(f);
       },
       "damaged init or fini table"},
      {"RelativeCountPastTheTable", "the relocations' size cut below the count of relative ones",
       [](const fs::path& f) { SetEntry(DT_RELASZ, (DynamicValue(f, DT_RELACOUNT) - 1) * sizeof(Elf64_Rela))(f); },
       "damaged relocation table"},
      {"CodeSegmentOverLaterSegments", "the code segment's memory size 0x650000 larger",
       [](const fs::path& f) {
         ChangeSegment<uint64_t>(PT_LOAD, LoadedSegmentWith(f, PF_X), offsetof(Elf64_Phdr, p_memsz),
                                 [](uint64_t size) { return size + 0x650000; })(f);
       },
       "loaded segments overlap"},
      // The loader would first write into its dynamic segment there.
      {"DataSegmentReadOnly", "the data segment read-only", DataSegmentReadOnly(), "damaged dynamic segment"},
      {"RelroOverTheData", "the read-only-after-relocation part moved 0x9100 up, over the data",
       ChangeSegment<uint64_t>(PT_GNU_RELRO, 0, offsetof(Elf64_Phdr, p_vaddr),
                               [](uint64_t address) { return address + 0x9100; }),
       "damaged read-only-after-relocation segment"},
      {"ThreadLocalTemplateHuge", "the thread-local template's memory size 0x2f0000000000 larger",
       ChangeSegment<uint64_t>(PT_TLS, 0, offsetof(Elf64_Phdr, p_memsz),
                               [](uint64_t size) { return size + 0x2f0000000000; }),
       "damaged thread-local segment", true},
  };
}

}  // namespace elf_patch
