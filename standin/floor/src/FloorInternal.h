// What the floor's own files share and the programs never call: the parts of a path, the
// way a link takes, what a file begins as, and the run's own files as a refusal names them.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "floor/FileBasics.h"
#include "floor/System.h"
#include "floor/Writers.h"

namespace vxfloor {

// The folder of a native path and the name in it.
std::pair<std::string, std::string> FolderAndName(const std::string& native);

// The way a link at the path takes, hop by hop to its end: the last name it comes to
// (the path itself when it is no link), and whether it passes through /proc, where a
// process's descriptor leads to whatever that process has open.
struct LinkWay {
  std::string end;
  bool throughProcesses = false;
};
LinkWay WayOf(const std::string& native);

// What the start of a file says: the scene files' mark, or no mark, or that it cannot be
// read to tell.
enum class Head { Other, Scene, Unreadable };
Head HeadOf(int fd);
// The same of the regular file at the path (Other also when there is none, or no regular
// file). A look only: the file does not become the run's.
Head HeadAt(const std::string& native, bool followLinks);

// Whether the file at `native` (links followed), or the name a file of the run has, is one
// of the run's, and in which words; `there` is what is at the path, where the caller looked.
WriteRefusal RunFileRefusalAt(const std::string& native, const struct stat* there);

inline WriteRefusal Refused(WriteRefusal::Kind kind, std::string why) { return WriteRefusal{kind, std::move(why)}; }

}  // namespace vxfloor

namespace vxfloor {

// The target as it is at the rename, never through a link: a file of the run, what is
// there, and whether a regular file there is of a kind the writer replaces. `native` is
// where the file is looked at, `shown` the path the words name.
WriteRefusal WhyNotReplaceableNow(const std::string& native, const std::string& shown, const Writer& writer);
// What may be said of a file that was put at the target (`shown`) between the look and
// the rename, looked at where it is now (`native`).
WriteRefusal ArrivedRefusal(const std::string& native, const std::string& shown, const Writer& writer);

}  // namespace vxfloor
