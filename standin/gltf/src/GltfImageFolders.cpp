#include "GltfImageFolders.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "GltfModel.h"
#include "floor/RunFiles.h"
#include "host/HostData.h"
#include "vocabulary/HostFileIdentity.h"

namespace vxgltf {

namespace {

// Where `native` really is, every link followed; empty when it cannot be told.
std::string RealPath(const std::string& native) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(native.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

// Where the open file `fd` lies now: what the system says of its descriptor, else the
// path it was opened by, followed; either only when that place holds the very file
// opened (`st`), so that no file moved into place meanwhile is taken for it.
std::string PlaceOfOpenFile(int fd, const struct stat& st, const std::string& native) {
  const auto holdsIt = [&](const std::string& place) {
    struct stat there {};
    return !place.empty() && place[0] == '/' && ::stat(place.c_str(), &there) == 0 &&
           HostFileIdentity::Of(there) == HostFileIdentity::Of(st);
  };
  char link[PATH_MAX];
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(descriptor.c_str(), link, sizeof link - 1);
  if (n > 0) {
    const std::string place(link, static_cast<size_t>(n));
    if (holdsIt(place)) return place;
  }
  const std::string followed = RealPath(native);
  return holdsIt(followed) ? followed : std::string();
}

}  // namespace

ImageFolders::ImageFolders(const HostDocument& doc, const std::vector<HostPath>& named) {
  const auto add = [&](const HostPath& folder) {
    const std::string native = HostNativePath(folder);
    if (native.empty()) return;
    if (std::string real = RealPath(native); !real.empty()) folders_.push_back(std::move(real));
  };
  add(doc.folder);
  HostForEachRecordedTextureFolder(doc, [&](const HostPath& folder) {
    const std::string native = HostNativePath(folder);
    if (native.empty()) return;
    std::string real = RealPath(native);
    if (real.empty()) return;
    (HostTextureFolderIsUsers(real) ? folders_ : unknown_).push_back(std::move(real));
  });
  for (const HostPath& folder : named) add(folder);
}

int ImageFolders::Open(const std::string& native, struct stat* st, bool* outside, std::string* unknownFolder,
                       std::string* why) {
  *outside = false;
  unknownFolder->clear();
  vxfloor::OpenFailure failure;
  const int fd = vxfloor::OpenRegular(native, st, &failure);
  if (fd < 0) {
    *why = failure.why;
    return -1;
  }
  const std::string place = PlaceOfOpenFile(fd, *st, native);
  if (Within(folders_, place)) return fd;
  ::close(fd);
  *outside = true;
  for (const std::string& folder : unknown_)
    if (Within({folder}, place) && std::find(named_.begin(), named_.end(), folder) == named_.end()) {
      named_.push_back(folder);
      *unknownFolder = folder;
      break;
    }
  return -1;
}

bool ImageFolders::Within(const std::vector<std::string>& folders, const std::string& real) {
  if (real.empty()) return false;
  for (const std::string& folder : folders) {
    if (folder == "/") return true;
    if (real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/')
      return true;
  }
  return false;
}

}  // namespace vxgltf
