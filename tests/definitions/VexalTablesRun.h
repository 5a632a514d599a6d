// vexal-tables driven in-process through the program's own entry, its two streams
// files in memory read back whole after the run.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DefinitionTrace.h"

struct VexalTablesRun {
  int status = -1;
  std::string out, err;
};

// What a memory file holds, from its start.
inline std::string ReadBack(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// The arguments after the program's name. `out`: the descriptor standard output is in
// place of a file in memory (/dev/full: a full disk); -1: the file.
inline VexalTablesRun RunVexalTables(std::vector<const char*> args, int out = -1) {
  args.insert(args.begin(), "vexal-tables");
  const int outFile = ::memfd_create("out", MFD_CLOEXEC), errFile = ::memfd_create("err", MFD_CLOEXEC);
  VexalTablesRun run;
  if (outFile >= 0 && errFile >= 0) {
    run.status = VexalTablesMain(static_cast<int>(args.size()), args.data(), out >= 0 ? out : outFile, errFile);
    run.out = ReadBack(outFile);
    run.err = ReadBack(errFile);
  }
  for (const int fd : {outFile, errFile})
    if (fd >= 0) ::close(fd);
  return run;
}
