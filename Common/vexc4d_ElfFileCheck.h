// Whether a shared-library file is whole enough for the system's loader to map: an ELF
// file of this process's class and byte order whose program headers, and every segment
// they give bytes for, lie inside the file.
//
// The ELF loader maps a library's segments as its program headers give them and then
// reads them; a segment that reaches past the end of a cut file faults on that read
// (SIGBUS), which ends the whole process. A loader of another format that checks a file
// against its size itself needs none of this. Only the file's layout is checked: what
// the loader refuses with an error of its own (another machine, a missing symbol) is
// left to it, and so is the contents of the segments.
//
// Depends on nothing but the C library, so the loader stand-ins can use it too.
#pragma once

enum class ElfFileCheck {
  Loadable,        // the layout holds
  Unreadable,      // cannot be opened or read, or is no regular file
  TooShort,        // shorter than its ELF header
  NotElf,          // no ELF magic
  ForeignLayout,   // another class, byte order or header version than this process's
  HeadersPastEnd,  // the program headers are not inside the file
  SegmentPastEnd,  // a segment's bytes reach past the end of the file
  SegmentsOverlap,  // loaded segments out of order, reaching into the next, with more file than memory, code not in the file, or no access
  RelroDamaged,  // the part made read-only after relocation is not the start of one writable segment
  TlsDamaged,    // the thread-local template outside its loaded segment, or its sizes or alignment wrong
  // A table the dynamic segment names, or the dynamic segment itself, lies outside the
  // file's bytes of the loaded segments, or a count or index read from it leads there.
  DynamicDamaged,        // the dynamic segment, its end mark, or a tag the loader ignores
  StringTableDamaged,    // the strings, or a name that starts past them
  SymbolTableDamaged,    // the symbols the loader reads, or a symbol's name
  HashTableDamaged,      // its counts, buckets or chains
  RelocationsDamaged,    // a relocation table, its relative count, a symbol it names or a place it writes
  InitTablesDamaged,     // the arrays of start and end functions (a slot not relocated), or those functions
  VersionTablesDamaged,  // the symbols' version indexes, the needed or defined versions
  // Where the file has a whole section table (which the loader ignores): a table the
  // dynamic segment names is not the section it names, or a loaded segment's file bytes
  // reach into its zeroed memory.
  SectionsDisagree,
};

ElfFileCheck CheckElfFile(const char* path);

// A short reason for a log line ("segment past the end of the file"); empty for Loadable.
const char* ElfFileCheckText(ElfFileCheck check);
