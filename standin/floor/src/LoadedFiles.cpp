// The files the process has mapped, known by their identity (device and inode) from the
// system's list of the process's mappings, /proc/self/maps: however the loader named a file
// (a bare name found through an empty element of LD_LIBRARY_PATH, a path relative to where
// the run started) and whatever file the kernel started (the system's loader run by its own
// path, with the program as its argument), the mapping is the file.
#include "floor/LoadedFiles.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "floor/System.h"

namespace vxfloor {

namespace {

// An address inside the program's first loaded segment: the loader lists the program
// first, whichever file the kernel started.
int ProgramEntry(dl_phdr_info* info, size_t, void* data) {
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      *static_cast<uintptr_t*>(data) = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
      break;
    }
  return 1;
}

std::string Mappings() {
  std::string text;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[8192];
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) != 0;) {
    if (got < 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

bool LoadedFileAt(const HostFileIdentity& identity, LoadedFile* file) {
  uintptr_t program = 0;
  ::dl_iterate_phdr(ProgramEntry, &program);
  const std::string maps = Mappings();
  bool found = false;
  std::string lookedAt;
  bool lookedIsIt = false;
  for (size_t at = 0; at < maps.size();) {
    size_t end = maps.find('\n', at);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(at, end - at);
    at = end + 1;
    // "start-end perms offset major:minor inode   path"
    uintptr_t start = 0, stop = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;  // NOLINT(runtime/int): the kernel's %llu
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*x %x:%x %llu %n", &start, &stop, &major, &minor,
                    &inode, &pathAt) < 5 ||
        inode == 0)
      continue;
    const std::string path = pathAt > 0 ? line.substr(static_cast<size_t>(pathAt)) : std::string();
    // An overlay file system shows a mapping's file as the layer below holds it: its path,
    // looked at, is then the file (one look a file, its mappings being side by side).
    if (HostFileIdentity{makedev(major, minor), static_cast<ino_t>(inode)} != identity) {
      if (path.empty() || path[0] != '/') continue;
      if (path != lookedAt) {
        struct stat st {};
        lookedAt = path;
        lookedIsIt = Sys().Stat(path.c_str(), &st) == 0 && HostFileIdentity::Of(st) == identity;
      }
      if (!lookedIsIt) continue;
    }
    const bool isProgram = program >= start && program < stop;
    if (found && !isProgram) continue;  // the program's own mapping names it the program
    file->path = path;
    file->program = isProgram;
    found = true;
    if (isProgram) break;
  }
  return found;
}

}  // namespace vxfloor
