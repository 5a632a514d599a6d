// The files the process has loaded, asked of the system's loader (dl_iterate_phdr) and of
// /proc/self/exe for the program itself.
#include "floor/LoadedFiles.h"

#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "floor/System.h"

namespace vxfloor {

namespace {

bool IsThe(const char* path, const struct stat& identity) {
  struct stat st {};
  return Sys().Stat(path, &st) == 0 && st.st_dev == identity.st_dev && st.st_ino == identity.st_ino;
}

// One look through the loader's list. The callback runs under the loader's lock, so it
// allocates nothing and throws nothing: the name is copied out as it is found.
struct Search {
  const struct stat* identity;
  char path[PATH_MAX];
};

int LookAt(dl_phdr_info* info, size_t, void* data) {
  Search* search = static_cast<Search*>(data);
  const char* name = info->dlpi_name;
  // The program's own entry has an empty name and the vdso a bare one: no file the loader
  // opened. Every file it did open it names with a '/' (a path it was given, or the one
  // its search found).
  if (!name || !std::strchr(name, '/') || std::strlen(name) >= sizeof search->path) return 0;
  if (!IsThe(name, *search->identity)) return 0;
  std::strcpy(search->path, name);
  return 1;
}

}  // namespace

bool LoadedFileAt(const struct stat& identity, LoadedFile* file) {
  constexpr const char* kProgram = "/proc/self/exe";
  if (IsThe(kProgram, identity)) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(kProgram, path, sizeof path);
    file->path = length > 0 && static_cast<size_t>(length) < sizeof path
                     ? std::string(path, static_cast<size_t>(length))
                     : std::string(kProgram);
    file->program = true;
    return true;
  }
  Search search{&identity, {}};
  if (::dl_iterate_phdr(LookAt, &search) == 0) return false;
  file->path = search.path;
  file->program = false;
  return true;
}

}  // namespace vxfloor
