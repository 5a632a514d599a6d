// The folders a GLB save takes a document's images from, and the open that keeps to
// them. A document is someone's file: the images it names go into the GLB (and the page
// made of it) whole, so only those where the document's images live are taken, whatever
// path reaches them. Where a file lies is judged by what was opened, never by the path
// that named it: an absolute path, a "..", a link leading out of a folder are one case.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/HostObjects.h"

namespace vxgltf {

class ImageFolders {
 public:
  // The document's own folder (one loaded from a file), the texture folder each import
  // recorded on its root's import tag where one of this user's imports used it
  // (HostTextureFolderIsUsers: the tag is a value in someone's file), and the folders the
  // user names (`named`), each with what lies below it. Each folder by its real place;
  // one that is not there counts for nothing.
  ImageFolders(const HostDocument& doc, const std::vector<HostPath>& named);

  // The file at `native` opened through the floor's one open for reading
  // (vxfloor::OpenRegular: it becomes the run's, so no save goes there), `st` what was opened. -1 when it cannot be opened, and also, with
  // *outside set, when what was opened lies in none of the folders (it is closed again,
  // nothing read). *unknownFolder: where it lies in a texture folder an import tag names
  // that none of this user's imports used, that folder, the first time only; else empty.
  // *why: the system's words for a file that cannot be opened ("no such file").
  int Open(const std::string& native, struct stat* st, bool* outside, std::string* unknownFolder, std::string* why);

 private:
  static bool Within(const std::vector<std::string>& folders, const std::string& real);

  std::vector<std::string> folders_;  // real paths, without a separator at their end ("/" aside)
  std::vector<std::string> unknown_;  // the recorded folders not taken, as folders_
  std::vector<std::string> named_;    // those of unknown_ said already
};

}  // namespace vxgltf
