// The image paths of a document file, relative to its folder: lexical work on the
// system's own paths (on Windows, where the kit also runs, '\' separates and a drive
// makes a path absolute), UTF-8 on both sides.
#include "docfile/DocFileImagePaths.h"

#include <filesystem>
#include <system_error>

namespace docfile {

namespace {

namespace fs = std::filesystem;

// A path's own text is UTF-8 here; on Windows the system's is UTF-16, converted as such.
#if defined(_WIN32)
fs::path PathOf(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Text(const fs::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}
std::string GenericText(const fs::path& p) {
  const std::u8string text = p.generic_u8string();
  return std::string(text.begin(), text.end());
}
#else
fs::path PathOf(std::string_view utf8) { return fs::path(utf8); }
std::string Text(const fs::path& p) { return p.native(); }
std::string GenericText(const fs::path& p) { return p.native(); }
#endif

// `p` made absolute from the working folder; empty when that cannot be told.
fs::path Absolute(const fs::path& p) {
  if (p.is_absolute()) return p;
  std::error_code error;
  const fs::path working = fs::current_path(error);
  if (error || working.empty()) return {};
  return p.empty() ? working : working / p;
}

}  // namespace

std::string AbsoluteFolderOf(std::string_view file) {
  const fs::path folder = Absolute(PathOf(file).parent_path());
  if (folder.empty()) return {};
  fs::path normal = folder.lexically_normal();
  // "/a/b/" and "/a/b" are one folder; the root keeps its one separator.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return Text(normal);
}

std::string ImagePathToFile(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty()) return std::string(path);
  const fs::path absolute = Absolute(PathOf(path));
  if (absolute.empty()) return std::string(path);
  const fs::path normal = absolute.lexically_normal();
  const fs::path inside = normal.lexically_relative(PathOf(folder).lexically_normal());
  if (!inside.empty() && *inside.begin() != "..") return GenericText(inside);
  return Text(normal);
}

std::string ImagePathFromFile(std::string_view text, std::string_view folder) {
  const fs::path path = PathOf(text);
  if (text.empty() || folder.empty() || path.is_absolute()) return std::string(text);
  if (text == ".") return std::string(folder);  // the folder itself (a texture folder may be it)
  return Text(PathOf(folder) / path);
}

}  // namespace docfile
