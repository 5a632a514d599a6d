// The process's loaded files, asked of the system's loader.
#include "programs/HostLoadedFiles.h"

#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>

#include "programs/HostSystem.h"

namespace {

// Finds whether a file is loaded in this process by device and inode, not by name. The program
// itself is tried first through /proc/self/exe; then VisitObject checks the loader's objects, with
// Search carrying the wanted identity in and the name out.
struct Search {
  const struct stat* wanted;
  std::string found;
};

int VisitObject(dl_phdr_info* info, size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  // The program's own entry has no name, and the kernel's vdso no file.
  if (!info->dlpi_name || info->dlpi_name[0] == '\0') return 0;
  struct stat st {};
  if (HostSys().Stat(info->dlpi_name, &st) != 0) return 0;
  if (st.st_dev != search.wanted->st_dev || st.st_ino != search.wanted->st_ino) return 0;
  search.found = info->dlpi_name;
  // Non-zero ends the walk and becomes dl_iterate_phdr's result, so the caller sees 0 only without
  // a match.
  return 1;
}

}  // namespace

bool HostLoadedFileAt(const struct stat& st, std::string* path, bool* program) {
  struct stat self {};
  if (HostSys().Stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino) {
    char name[PATH_MAX];
    // A result that fills the buffer may be cut, so the /proc name is used instead.
    const ssize_t length = HostSys().ReadLink("/proc/self/exe", name, sizeof name);
    *path = length > 0 && static_cast<size_t>(length) < sizeof name ? std::string(name, static_cast<size_t>(length))
                                                                      : std::string("/proc/self/exe");
    *program = true;
    return true;
  }
  Search search{&st, {}};
  if (::dl_iterate_phdr(VisitObject, &search) == 0) return false;
  *path = search.found;
  *program = false;
  return true;
}
