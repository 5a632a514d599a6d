// Folders and whole-file operations over the POSIX file system.
#include "host/HostFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "HostInternal.h"

namespace {

bool StatMode(const HostPath& p, mode_t* mode) {
  if (p.text.empty()) return false;
  struct stat st {};
  if (::stat(HostNativePath(p).c_str(), &st) != 0) return false;
  *mode = st.st_mode;
  return true;
}

bool MakeOne(const std::string& native) {
  if (::mkdir(native.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

std::map<int32_t, HostPath>& FolderOverrides() {
  static std::map<int32_t, HostPath> overrides;
  return overrides;
}

}  // namespace

bool HostPathIsFolder(const HostPath& p) {
  mode_t mode = 0;
  return StatMode(p, &mode) && S_ISDIR(mode);
}

bool HostPathIsFile(const HostPath& p) {
  mode_t mode = 0;
  return StatMode(p, &mode) && S_ISREG(mode);
}

bool HostFileCanOpenRead(const HostPath& p) {
  if (!HostPathIsFile(p)) return false;
  std::FILE* f = std::fopen(HostNativePath(p).c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool HostCreateFolder(const HostPath& p) {
  if (p.text.empty()) return false;
  std::string native = HostNativePath(p);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return MakeOne(native);
}

bool HostCreateFolderPath(const HostPath& p) {
  if (p.text.empty()) return false;
  std::string native = HostNativePath(p);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Every prefix that ends before a separator is a parent to make first.
  for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1)) {
    if (native[at - 1] == '/') continue;
    if (!MakeOne(native.substr(0, at))) return false;
  }
  return MakeOne(native);
}

bool HostRenameFile(const HostPath& from, const HostPath& to) {
  if (from.text.empty() || to.text.empty()) return false;
  return std::rename(HostNativePath(from).c_str(), HostNativePath(to).c_str()) == 0;
}

HostPath HostGetFolder(int32_t kind) {
  auto found = FolderOverrides().find(kind);
  if (found != FolderOverrides().end()) return found->second;
  if (kind != HOST_FOLDER_TEMP) return HostPath{};
  const char* tmp = std::getenv("TMPDIR");
  return HostPath{tmp && *tmp ? tmp : "/tmp"};
}

void HostTestSetFolder(int32_t kind, const HostPath& p) {
  if (p.text.empty())
    FolderOverrides().erase(kind);
  else
    FolderOverrides()[kind] = p;
}
