// A damaged material library through either binding: the load fails with the binding's
// console line, the binding gives false, and the host goes on with its own materials.
// Each case runs in a child process, so that a library that ends the host fails its
// row and not the whole test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>

#include "BindingFixture.h"
#include "ElfPatch.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_MaterialLibraryBinding.h"
#include "VEXAL_import_c4d_MaterialLibraryBindingMac.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "vexc4d_ElfFileCheck.h"

namespace {

using namespace binding_test;
using namespace elf_patch;

enum class Binding { Mac, Windows };

const char* BindingName(Binding b) { return b == Binding::Mac ? "Mac" : "Windows"; }

std::string LibraryName(Binding b) {
  return std::string(b == Binding::Mac ? "VEXAL_melange_v22" : "VEXAL_melange_v22_vc17_x64") + kMaterialLibrarySuffix;
}

// The line the binding prints for a load that failed: the macOS binding shows the
// loader's (or the file check's) text, the Windows one the path and the error code.
bool IsLoadFailure(Binding b, const std::string& line, const std::string& winPath, const std::string& reason) {
  if (b == Binding::Windows) return line == "Vexal failed to load DLL: [" + winPath + "] [193]";
  const std::string frame = "Vexal failed to load Dylib: [";
  return line.starts_with(frame) && line.ends_with("]") && line.find(reason) != std::string::npos;
}

void Resize(const fs::path& file, uintmax_t size) { fs::resize_file(file, size); }

// The first relocation of the general table that names a symbol.
std::streamoff SymbolRelocationAt(const fs::path& f) {
  const std::streamoff table = TableAt(f, DT_RELA);
  for (std::streamoff at = table; at < table + static_cast<std::streamoff>(DynamicValue(f, DT_RELASZ));
       at += sizeof(Elf64_Rela))
    if (ELF64_R_SYM(ReadAt<Elf64_Rela>(f, at).r_info) != 0) return at;
  ADD_FAILURE() << "no relocation names a symbol";
  return table;
}

struct DamageCase {
  const char* name;
  const char* fakeCase;                            // the library installed first; "": a text
  std::function<void(const fs::path&)> damage;     // then changed in place (may be empty)
  const char* reason;                              // in the macOS binding's loader text
};

const std::vector<DamageCase>& DamageCases() {
  static const std::vector<DamageCase> cases = {
      // Bound lazily, its first call would end the process through the loader.
      {"CreateCallsAMissingSymbol", "missingsymbol", {}, "VexalFakeMissingSymbol"},
      // Mapped unchecked, its segments would fault the process when read.
      {"CutToAThird", "good", [](const fs::path& f) { Resize(f, fs::file_size(f) / 3); },
       "segment past the end of the file"},
      {"CutInsideTheHeaders", "good", [](const fs::path& f) { Resize(f, sizeof(Elf64_Ehdr) + 20); },
       "program headers past the end of the file"},
      {"CutInsideTheElfHeader", "good", [](const fs::path& f) { Resize(f, 20); }, "file too short"},
      {"ProgramHeadersBeyondTheFile", "good",
       [](const fs::path& f) { Patch<uint64_t>(f, offsetof(Elf64_Ehdr, e_phoff), ~uint64_t{0} - 8); },
       "program headers past the end of the file"},
      {"SegmentOffsetBeyondTheFile", "good",
       [](const fs::path& f) {
         Elf64_Ehdr header{};
         std::ifstream(f, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
         Patch<uint64_t>(f, static_cast<std::streamoff>(header.e_phoff + offsetof(Elf64_Phdr, p_offset)),
                         ~uint64_t{0});
       },
       "segment past the end of the file"},
      {"AnotherElfClass", "good", [](const fs::path& f) { Patch<uint8_t>(f, EI_CLASS, ELFCLASS32); },
       "ELF file of another class or byte order"},
      {"NotElf", "", {}, "not an ELF file"},
      {"EmptyFile", "good", [](const fs::path& f) { Resize(f, 0); }, "file too short"},
      // The loader reads the tables the dynamic segment names where it says, and
      // follows the counts and indexes it finds there.
      {"DynamicSegmentElsewhere", "good",
       [](const fs::path& f) {
         Patch<uint64_t>(f, ProgramHeaderAt(f, PT_DYNAMIC) + static_cast<std::streamoff>(offsetof(Elf64_Phdr, p_vaddr)),
                         kFar);
       },
       "damaged dynamic segment"},
      {"DynamicSegmentWithoutItsEnd", "good",
       [](const fs::path& f) {
         for (const std::streamoff at : DynamicEntriesAt(f, DT_NULL)) Patch<int64_t>(f, at, DT_DEBUG);
       },
       "damaged dynamic segment"},
      {"StringTableFarAway", "good", SetEntry(DT_STRTAB, kFar), "damaged string table"},
      {"StringTableHuge", "good", SetEntry(DT_STRSZ, kFar), "damaged string table"},
      {"NeededNamePastTheStrings", "good", SetEntry(DT_NEEDED, 1u << 30), "damaged string table"},
      {"SymbolTableFarAway", "good", SetEntry(DT_SYMTAB, kFar), "damaged symbol table"},
      {"SymbolNamePastTheStrings", "good",
       PatchTable<uint32_t>(DT_SYMTAB, sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_name), 1u << 30),
       "damaged symbol table"},
      {"GnuHashFarAway", "good", SetEntry(DT_GNU_HASH, kFar), "damaged hash table"},
      {"GnuHashBucketsHuge", "good", PatchTable<uint32_t>(DT_GNU_HASH, 0, 1u << 30), "damaged hash table"},
      {"GnuHashWithoutBuckets", "good", PatchTable<uint32_t>(DT_GNU_HASH, 0, 0), "damaged hash table"},
      {"GnuHashBloomNotAPowerOfTwo", "good", PatchTable<uint32_t>(DT_GNU_HASH, 8, 3), "damaged hash table"},
      {"GnuHashBucketPastTheChains", "good",
       [](const fs::path& f) {
         const std::streamoff table = TableAt(f, DT_GNU_HASH);
         const auto bloomWords = ReadAt<uint32_t>(f, table + 8);
         Patch<uint32_t>(f, table + 16 + static_cast<std::streamoff>(bloomWords * sizeof(uint64_t)), 1u << 30);
       },
       "damaged hash table"},
      {"SysvHashFarAway", "sysvhash", SetEntry(DT_HASH, kFar), "damaged hash table"},
      {"SysvHashChainsHuge", "sysvhash", PatchTable<uint32_t>(DT_HASH, 4, 1u << 30), "damaged hash table"},
      {"SysvHashWithoutBuckets", "sysvhash", PatchTable<uint32_t>(DT_HASH, 0, 0), "damaged hash table"},
      {"SysvHashChainInACircle", "sysvhash",
       [](const fs::path& f) {
         // A symbol's chain leads back to itself: a look-up through it never ends.
         const std::streamoff table = TableAt(f, DT_HASH);
         const auto buckets = ReadAt<uint32_t>(f, table);
         uint32_t symbol = 0;
         for (uint32_t b = 0; b < buckets && symbol == 0; ++b) symbol = ReadAt<uint32_t>(f, table + 8 + 4 * b);
         Patch<uint32_t>(f, table + 8 + 4 * static_cast<std::streamoff>(buckets + symbol), symbol);
       },
       "damaged hash table"},
      {"RelocationsFarAway", "good", SetEntry(DT_RELA, kFar), "damaged relocation table"},
      {"RelocationsHuge", "good", SetEntry(DT_RELASZ, sizeof(Elf64_Rela) << 36), "damaged relocation table"},
      {"PltRelocationsHuge", "good", SetEntry(DT_PLTRELSZ, sizeof(Elf64_Rela) << 36), "damaged relocation table"},
      // The loader stops the process on these itself: a form its machine does not
      // take, and more relative relocations counted than the table starts with.
      {"PltRelocationsOfTheOtherForm", "good", SetEntry(DT_PLTREL, DT_REL), "damaged relocation table"},
      {"RelativeCountPastTheRelativeOnes", "good",
       [](const fs::path& f) { SetEntry(DT_RELACOUNT, DynamicValue(f, DT_RELASZ) / sizeof(Elf64_Rela))(f); },
       "damaged relocation table"},
      {"RelocationOfASymbolPastTheTable", "good",
       [](const fs::path& f) {
         Patch<uint64_t>(f, SymbolRelocationAt(f) + static_cast<std::streamoff>(offsetof(Elf64_Rela, r_info)),
                         ELF64_R_INFO(1u << 30, R_X86_64_GLOB_DAT));
       },
       "damaged relocation table"},
      {"RelocationWritingFarAway", "good",
       [](const fs::path& f) { Patch<uint64_t>(f, SymbolRelocationAt(f) + offsetof(Elf64_Rela, r_offset), kFar); },
       "damaged relocation table"},
      {"InitArrayFarAway", "good", SetEntry(DT_INIT_ARRAY, kFar), "damaged init or fini table"},
      {"InitArrayHuge", "good", SetEntry(DT_INIT_ARRAYSZ, sizeof(uint64_t) << 36), "damaged init or fini table"},
      {"FiniArrayFarAway", "good", SetEntry(DT_FINI_ARRAY, kFar), "damaged init or fini table"},
      {"InitFunctionFarAway", "good", SetEntry(DT_INIT, kFar), "damaged init or fini table"},
      {"SymbolVersionsFarAway", "good", SetEntry(DT_VERSYM, kFar), "damaged version table"},
      {"NeededVersionsFarAway", "good", SetEntry(DT_VERNEED, kFar), "damaged version table"},
      {"NeededVersionNamePastTheStrings", "good",
       PatchTable<uint32_t>(DT_VERNEED, offsetof(Elf64_Verneed, vn_file), 1u << 30), "damaged version table"},
      // One changed byte makes a tag one the loader passes over: it would run the library
      // without its relocations or its symbols' versions.
      {"RelocationsTagUnknown", "good", SetTagByte(DT_RELA, 1, 1), "damaged dynamic segment"},
      {"PltRelocationsTagUnknown", "good", SetTagByte(DT_JMPREL, 1, 1), "damaged dynamic segment"},
      {"PltRelocationsSizeTagUnknown", "good", SetTagByte(DT_PLTRELSZ, 1, 1), "damaged dynamic segment"},
      {"SymbolVersionsTagUnknown", "good", SetTagByte(DT_VERSYM, 1, 0xfe), "damaged dynamic segment"},
      {"NeededVersionCountTagUnknown", "good", SetTagByte(DT_VERNEEDNUM, 3, 0x60), "damaged dynamic segment"},
      // Or another tag the loader reads: what belonged with it is left alone.
      {"RelocationsTagMadeAnother", "good", SetTagByte(DT_RELA, 0, DT_DEBUG), "damaged relocation table"},
      {"RelocationsEntrySizeTagMadeAnother", "good", SetTagByte(DT_RELAENT, 0, DT_DEBUG), "damaged relocation table"},
      {"PltRelocationsTagMadeAnother", "good", SetTagByte(DT_JMPREL, 0, DT_DEBUG), "damaged relocation table"},
      {"PltRelocationFormTagMadeAnother", "good", SetTagByte(DT_PLTREL, 0, DT_DEBUG), "damaged relocation table"},
      {"PltRelocationsSizeTagMadeAnother", "good", SetTagByte(DT_PLTRELSZ, 0, DT_DEBUG), "damaged relocation table"},
      {"SymbolVersionsTagMadeAnother", "good", SetTagByte(DT_VERSYM, 0, DT_VERDEFNUM & 0xff), "damaged version table"},
  };
  return cases;
}

// The layout tied together: fields the loader takes as they are, each of which would end
// the process later (the thread-local one in the library that has a template).
std::vector<DamageCase> LayoutCases() {
  std::vector<DamageCase> cases;
  for (const LayoutDamage& d : LayoutDamages())
    cases.push_back({d.name, d.damagesThreadLocals ? "threadlocal" : "good", d.damage, d.reason});
  // A segment of data that reaches over the next one.
  cases.push_back({"ReadOnlyDataOverTheData", "good",
                   [](const fs::path& f) {
                     ChangeSegment<uint64_t>(PT_LOAD, LoadedSegmentWith(f, PF_W) - 1, offsetof(Elf64_Phdr, p_memsz),
                                             [](uint64_t size) { return size + 0x650000; })(f);
                   },
                   "loaded segments overlap"});
  // Damage the fuzzing of these fields found: each loaded without a word and then ended
  // the process.
  cases.push_back({"DynamicSegmentEndedAtItsFirstEntry", "good",
                   [](const fs::path& f) {
                     Patch<int64_t>(
                         f, static_cast<std::streamoff>(ReadAt<Elf64_Phdr>(f, ProgramHeaderAt(f, PT_DYNAMIC)).p_offset),
                         DT_NULL);
                   },
                   "damaged dynamic segment"});
  cases.push_back(
      {"SymbolVersionPastTheVersions", "good", PatchTable<uint16_t>(DT_VERSYM, 2, 0x7ff0), "damaged version table"});
  cases.push_back({"PltRelocationsEmpty", "good", SetEntry(DT_PLTRELSZ, 0), "damaged relocation table"});
  cases.push_back({"PltRelocationsStartingAmongTheOthers", "good",
                   [](const fs::path& f) { SetEntry(DT_JMPREL, DynamicValue(f, DT_JMPREL) - sizeof(Elf64_Rela))(f); },
                   "damaged relocation table"});
  cases.push_back({"CodeCutShort", "good",
                   [](const fs::path& f) {
                     ChangeSegment<uint64_t>(PT_LOAD, LoadedSegmentWith(f, PF_X), offsetof(Elf64_Phdr, p_filesz),
                                             [](uint64_t size) { return size - 4; })(f);
                   },
                   "code not in the file"});
  cases.push_back({"ThreadLocalTemplateGone", "threadlocal",
                   ChangeSegment<uint32_t>(PT_TLS, 0, offsetof(Elf64_Phdr, p_type), [](uint32_t) { return PT_NULL; }),
                   "damaged"});
  cases.push_back({"InitArraySlotPointingAtData", "good",
                   [](const fs::path& f) {
                     const std::streamoff table = TableAt(f, DT_RELA);
                     const uint64_t slot = DynamicValue(f, DT_INIT_ARRAY);
                     for (std::streamoff at = table;
                          at < table + static_cast<std::streamoff>(DynamicValue(f, DT_RELASZ));
                          at += sizeof(Elf64_Rela))
                       if (ReadAt<Elf64_Rela>(f, at).r_offset == slot)
                         Patch<int64_t>(f, at + offsetof(Elf64_Rela, r_addend),
                                        static_cast<int64_t>(DynamicValue(f, DT_FINI_ARRAY)));
                   },
                   "damaged init or fini table"});
  // A relocation that writes into the first, read-only segment.
  cases.push_back({"RelocationWritingIntoTheReadOnlySegment", "good",
                   [](const fs::path& f) {
                     const auto first = ReadAt<Elf64_Phdr>(f, ProgramHeaderAt(f, PT_LOAD));
                     Patch<uint64_t>(f, SymbolRelocationAt(f) + offsetof(Elf64_Rela, r_offset), first.p_vaddr + 0x40);
                   },
                   "damaged relocation table"});
  // Fields the loader takes and the rules above pass, which the section headers show to
  // be damaged: the start function moved within the code, the data segment's file bytes
  // grown over its zeroed memory, half the PLT relocations, the symbols moved.
  const char* disagree = "disagree with the section headers";
  cases.push_back({"InitFunctionMovedWithinTheCode", "good", AddToEntry(DT_INIT, 8), disagree});
  cases.push_back({"DataFileBytesOverTheZeroedPart", "good",
                   [](const fs::path& f) {
                     const unsigned data = LoadedSegmentWith(f, PF_W);
                     uint64_t memory = 0;
                     ChangeSegment<uint64_t>(PT_LOAD, data, offsetof(Elf64_Phdr, p_memsz),
                                             [&](uint64_t size) { return memory = size; })(f);
                     ChangeSegment<uint64_t>(PT_LOAD, data, offsetof(Elf64_Phdr, p_filesz),
                                             [&](uint64_t) { return memory; })(f);
                   },
                   disagree});
  cases.push_back({"PltRelocationsHalved", "good",
                   [](const fs::path& f) {
                     const uint64_t count = DynamicValue(f, DT_PLTRELSZ) / sizeof(Elf64_Rela);
                     ASSERT_GE(count, 2u);
                     SetEntry(DT_PLTRELSZ, count / 2 * sizeof(Elf64_Rela))(f);
                   },
                   disagree});
  // In the material library one symbol back lands on bytes that pass as its symbols.
  cases.push_back({"SymbolTableMovedOneBack", "good",
                   [](const fs::path& f) {
                     fs::copy_file(test_paths::MaterialLibrary(), f, fs::copy_options::overwrite_existing);
                     AddToEntry(DT_SYMTAB, -sizeof(Elf64_Sym))(f);
                   },
                   disagree});
  return cases;
}

struct DamagedRow {
  DamageCase damage;
  Binding binding;
};
void PrintTo(const DamagedRow& r, std::ostream* os) { *os << r.damage.name << "/" << BindingName(r.binding); }

class DamagedLibraries : public BindingTest, public ::testing::WithParamInterface<DamagedRow> {
 protected:
  // Runs the row's binding on the damaged library; what does not hold is on standard
  // error, and the process ends with 0 only when everything held.
  [[noreturn]] void RunAndExit(const fs::path& library) {
    const DamagedRow& row = GetParam();
    const std::string winPath = plugin.string() + "\\melange\\" + LibraryName(Binding::Windows);
    std::string problems;
    const auto run = [&](auto&& binding) {
      if (binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3)) problems += "the binding gave true\n";
      if (binding.Library()) problems += "a handle is held\n";
    };
    if (row.binding == Binding::Mac)
      run(MacBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22));
    else
      run(WinBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22));
    if (CreateWasCalled()) problems += "the library was called\n";
    if (IsLoaded(library)) problems += "the library stays loaded\n";
    const std::vector<std::string> console = Console();
    if (console.size() != 2 || console[0] != "Dll path: " + (row.binding == Binding::Mac ? library.string() : winPath) ||
        !IsLoadFailure(row.binding, console[1], winPath, row.damage.reason)) {
      problems += "console:\n";
      for (const std::string& line : console) problems += "  " + line + "\n";
    }
    std::fputs(problems.c_str(), stderr);
    std::error_code ignored;
    fs::remove_all(root, ignored);   // no tear-down runs in the child
    ::_exit(problems.empty() ? 0 : 1);
  }
};

TEST_P(DamagedLibraries, FailTheLoadWithItsLineAndLeaveTheHostRunning) {
  const DamagedRow& row = GetParam();
  const fs::path library = plugin / "melange" / LibraryName(row.binding);
  if (*row.damage.fakeCase)
    Install(row.damage.fakeCase, LibraryName(row.binding));
  else
    std::ofstream(library) << std::string(4096, '#') << "\nnot a library, though as long as one's headers\n";
  if (row.damage.damage) row.damage.damage(library);

  EXPECT_EXIT(RunAndExit(library), ::testing::ExitedWithCode(0), "");
}

std::vector<DamagedRow> DamagedRows() {
  std::vector<DamagedRow> rows;
  std::vector<DamageCase> cases = DamageCases();
  for (DamageCase& c : LayoutCases()) cases.push_back(std::move(c));
  for (const DamageCase& c : cases)
    for (Binding b : {Binding::Mac, Binding::Windows}) rows.push_back({c, b});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Libraries, DamagedLibraries, ::testing::ValuesIn(DamagedRows()),
                         [](const ::testing::TestParamInfo<DamagedRow>& info) {
                           return std::string(info.param.damage.name) + "_" + BindingName(info.param.binding);
                         });

// The check refuses no library that is whole: the ones built here, the material
// library itself, and every one this process runs on (the C and C++ runtimes, the loader).
TEST(ElfFileCheck, PassesEveryUndamagedLibrary) {
  std::vector<std::string> files = {FakeLibrary("good").string(), FakeLibrary("sysvhash").string(),
                                    FakeLibrary("threadlocal").string(), test_paths::MaterialLibrary()};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name && fs::is_regular_file(info->dlpi_name))
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &files);
  EXPECT_GE(files.size(), 5u);  // at least the C runtime and the loader besides ours
  for (const std::string& file : files) EXPECT_EQ(ElfFileCheckText(CheckElfFile(file.c_str())), std::string()) << file;
}

// The library path as an 8-bit copy for the loader: a copy that cannot be made is a
// failed load, never an empty path (which would open the host program itself).
TEST_F(BindingTest, APathThatCannotBeConvertedIsAFailedLoad) {
  Install("good", LibraryName(Binding::Mac));
  Install("good", LibraryName(Binding::Windows));
  const auto failsToConvert = [this](auto&& binding, const std::string& line) {
    HostTestClearConsole();
    HostTestFailAllocationAt(1);   // the path's copy
    EXPECT_FALSE(binding.CreateMaterialsThroughLibrary(MaterialFilePath(), scene->options->textureFolder, 1.0, 3));
    EXPECT_FALSE(HostTestAllocationFailurePending());
    EXPECT_EQ(binding.Library(), nullptr);
    EXPECT_EQ(Console(), std::vector<std::string>{line});
  };
  failsToConvert(MacBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22),
                 "Vexal failed to load Dylib: [the path cannot be converted]");
  failsToConvert(WinBinding::MaterialLibraryBinding(scene->loader.get(), scene->options.get(), 22),
                 "Vexal failed to load DLL: [" + plugin.string() + "\\melange\\" + LibraryName(Binding::Windows) +
                     "] [8]");
  EXPECT_FALSE(CreateWasCalled());
}

}  // namespace
