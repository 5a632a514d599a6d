// Image paths in a document file. A document names its images (the paths in its
// materials and shaders, the texture folder an import used) relative to the folder the
// file lies in, so that it reads the same whoever opens it from wherever, and its folder
// can move whole. In memory, a relative path is the working folder's, as a path the user
// types is. Both writers of the format (the host and the kit) and its one reader go
// through this pair, so that a file means the same whoever wrote it.
//
// The paths are file system paths of this system, UTF-8; the work is lexical (no link
// is followed, no file looked at): where an image really lies is judged where it is
// opened.
#pragma once

#include <string>
#include <string_view>

namespace docfile {

// The folder the file at `file` lies in, absolute: a relative one is taken from the
// working folder. Empty when the working folder cannot be told (it was removed).
std::string AbsoluteFolderOf(std::string_view file);

// `path` as the file in `folder` (absolute, as AbsoluteFolderOf gives it) writes it:
// made absolute from the working folder when it is relative, its "." and ".." worked
// out, then relative to `folder` where it lies inside it (with '/' between names and
// never a ".."), else absolute.
// An empty path stays empty; with no folder (or no working folder) it is written as it is.
std::string ImagePathToFile(std::string_view path, std::string_view folder);

// What the file in `folder` names, as memory holds it: a relative one joined to the
// folder, an absolute one as it is. With no folder (a text that came from no file) it is
// taken as it is.
std::string ImagePathFromFile(std::string_view text, std::string_view folder);

}  // namespace docfile
