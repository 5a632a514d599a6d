// The one target check of the programs' writers: what is at a path, whether it is the
// run's, and whether its folder takes the file.
#include "floor/Writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "FloorInternal.h"
#include "floor/Lines.h"

namespace vxfloor {

namespace {

// A path as a refusal echoes it: cut as every echoed word of a call is (CutEcho).
std::string Echo(const std::string& path) { return CutEcho(path); }

// The words for what a program's file must not replace; empty for what it may (nothing, a
// regular file, a link).
std::string NotAFile(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  const std::string kind = KindWords(st);
  return kind == "something" ? "not a regular file" : "not a regular file (" + kind + ")";
}

// Whether the file begins "ply", as every PLY file does, or "glTF", as every GLB file does.
bool BeginsAs(const std::string& native, bool followLinks, Writer::Replaces kind) {
  struct stat st {};
  const int fd = OpenRegularToLook(native, &st, nullptr, followLinks);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t got = 0;
  do got = Sys().ReadAt(fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  Sys().Close(fd);
  if (got != static_cast<ssize_t>(sizeof head)) return false;
  if (kind == Writer::Replaces::Glb) return std::memcmp(head, "glTF", 4) == 0;
  return std::memcmp(head, "ply", 3) == 0 && (head[3] == '\n' || head[3] == '\r');
}

// A regular file there that begins as a scene file, or that cannot be read to tell
// (another user's, say): it may be one, so it is never replaced.
WriteRefusal SceneRefusal(const std::string& native, bool followLinks) {
  const Head head = HeadAt(native, followLinks);
  if (head == Head::Scene) return Refused(WriteRefusal::Kind::SceneFile, "it is a scene file");
  if (head == Head::Unreadable)
    return Refused(WriteRefusal::Kind::SceneFile, "it cannot be read, so it may be a scene file");
  return {};
}

// A writer of one kind of file (scenes, PLY files, GLB files) replaces only a file of that kind, its
// own earlier output: any other regular file there is refused as what it is. `shown` is
// the path the words name (the file may be judged under another name).
WriteRefusal OtherKindRefusal(const std::string& native, const std::string& shown, bool followLinks,
                              const Writer& writer) {
  System& system = Sys();
  struct stat st {};
  if ((followLinks ? system.Stat(native.c_str(), &st) : system.LinkStat(native.c_str(), &st)) != 0 ||
      !S_ISREG(st.st_mode))
    return {};
  const bool scenes = writer.replaces == Writer::Replaces::Scene;
  const Head head = HeadAt(native, followLinks);
  if (head == Head::Unreadable)
    return Refused(WriteRefusal::Kind::NotAFile, Echo(shown) + " cannot be read to tell that it is " + writer.kind);
  if (scenes ? head == Head::Scene : BeginsAs(native, followLinks, writer.replaces)) return {};
  const bool link = system.LinkStat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const FileKind kind = head == Head::Scene ? FileKind::Scene : KindOfFile(HostPath::Native(native));
  const char* what = kind == FileKind::Scene      ? "a scene file"
                     : kind == FileKind::Document ? "a document"
                     : kind == FileKind::Glb      ? "a binary glTF file"
                                                  : nullptr;
  std::string words = Echo(shown) + (link ? " leads to " : " is ");
  if (what)
    words += std::string(what) + ", not " + writer.kind;
  else
    words = Echo(shown) + (link ? " leads to a file that is not " : " is not ") + writer.kind;
  return Refused(head == Head::Scene ? WriteRefusal::Kind::SceneFile : WriteRefusal::Kind::NotAFile, std::move(words));
}

// The regular file at the path, judged by the kinds the writer replaces.
WriteRefusal KindRefusal(const std::string& native, const std::string& shown, bool followLinks, const Writer& writer) {
  switch (writer.replaces) {
    case Writer::Replaces::AnyButScene: return SceneRefusal(native, followLinks);
    case Writer::Replaces::Scene:
    case Writer::Replaces::Ply:
    case Writer::Replaces::Glb: return OtherKindRefusal(native, shown, followLinks, writer);
    case Writer::Replaces::Regular: break;
  }
  return {};
}

// A link at the path, judged by what it leads to: a regular file or nothing may be
// replaced (the link, its target kept); anything else is refused as that thing. A way
// through /proc (/dev/stdout, /proc/self/fd/1) leads to whatever a process has open,
// so it is refused whatever that is now. Followed hop by hop to see the way it takes.
WriteRefusal LinkRefusal(const std::string& native, const std::string& shown) {
  struct stat end {};
  const char* kind = Sys().Stat(native.c_str(), &end) == 0 ? KindWords(end) : nullptr;
  if (!kind && WayOf(native).throughProcesses) kind = "a process's descriptor in /proc";
  if (!kind) return {};
  return Refused(WriteRefusal::Kind::NotAFile, Echo(shown) + " leads to " + kind + ", not a regular file");
}

// What the target is, never opened: no file, a regular file, a link that may be
// replaced (nothing refused), or the refusal of anything else.
WriteRefusal WhatIsThere(const std::string& native, const std::string& shown, const struct stat& st,
                         const Writer& writer) {
  if (S_ISLNK(st.st_mode)) return LinkRefusal(native, shown);
  const std::string why = NotAFile(st);
  if (why.empty()) return {};
  if (!writer.namesPath) return Refused(WriteRefusal::Kind::NotAFile, why);
  // The kind alone, after the path: "tex/brick.bmp is a pipe".
  const std::string kind = KindWords(st);
  return Refused(WriteRefusal::Kind::NotAFile,
                 Echo(shown) + " is " + (kind == "something" ? "not a regular file" : kind));
}

// Why the folder of the target cannot take the file (it is written beside its target,
// then renamed), in the system's words; empty when it can.
std::string WhyTheFolderCannotTake(const std::string& native) {
  const auto [folder, file] = FolderAndName(native);
  struct stat st {};
  if (Sys().Stat(folder.c_str(), &st) != 0) return "its folder " + Echo(folder) + ": " + SystemWords(errno);
  if (!S_ISDIR(st.st_mode)) return "its folder " + Echo(folder) + " is not a folder";
  // A read-only file system is said as such: root, whom the bits do not hold, meets it too.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "its folder " + Echo(folder) + ": " + SystemWords(errno);
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && file.size() > static_cast<size_t>(longest)) return "file name too long";
  return "";
}

}  // namespace

WriteRefusal WhyNotReplaceableNow(const std::string& native, const std::string& shown, const Writer& writer) {
  struct stat st {};
  if (Sys().LinkStat(native.c_str(), &st) != 0)
    return writer.keepsRunFile ? WriteRefusal{} : RunFileRefusalAt(shown, nullptr);
  if (!writer.keepsRunFile)
    if (WriteRefusal refusal = RunFileRefusalAt(native, S_ISLNK(st.st_mode) ? nullptr : &st)) return refusal;
  if (WriteRefusal refusal = WhatIsThere(native, shown, st, writer)) return refusal;
  return KindRefusal(native, shown, false, writer);
}

WriteRefusal ArrivedRefusal(const std::string& native, const std::string& shown, const Writer& writer) {
  if (WriteRefusal refusal = WhyNotReplaceableNow(native, shown, writer)) return refusal;
  return Refused(WriteRefusal::Kind::Moved, Echo(shown) + " was put there by another program meanwhile");
}

WriteRefusal WhyNotReplaceable(const HostPath& path, const Writer& writer) {
  const std::string native = HostNativePath(path);
  if (native.empty()) return {};
  struct stat st {};
  const bool there = Sys().LinkStat(native.c_str(), &st) == 0;
  if (!writer.keepsRunFile)
    if (WriteRefusal refusal = RunFileRefusalAt(native, nullptr)) return refusal;
  if (!there) return {};
  if (WriteRefusal refusal = WhatIsThere(native, native, st, writer)) return refusal;
  // Through the host's one open: a link to what is no regular file is never opened.
  return KindRefusal(native, native, true, writer);
}

WriteRefusal WhyNotWritable(const HostPath& path, const Writer& writer) {
  if (WriteRefusal refusal = WhyNotReplaceable(path, writer)) return refusal;
  const std::string native = HostNativePath(path);
  if (native.empty()) return {};
  if (std::string why = WhyTheFolderCannotTake(native); !why.empty())
    return Refused(WriteRefusal::Kind::Folder, std::move(why));
  return {};
}

}  // namespace vxfloor
