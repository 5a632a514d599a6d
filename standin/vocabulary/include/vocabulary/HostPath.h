// A path as the host and its programs hold it: UTF-8 text and the spelling it is written
// in, which says what separates its folders. A path always says its spelling; there is no
// default (LLVM's sys::path takes an explicit style the same way).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class HostPathSpelling : uint8_t {
  // This system's own: on Linux only '/' separates and '\' is a character of a name; on
  // Windows both separate. What the user, the command line, a script, a dialog, the
  // environment, the loader or a plug-in's folder gives.
  Native,
  // A scene file's: '/' and '\' both separate, on every system, as the exporter writes
  // the texture and light-file paths a scene names.
  Scene,
};

class HostPath {
 public:
  // No path: empty text that names no file. Native, as nothing of a scene's is in it.
  HostPath() = default;

  static HostPath Native(std::string utf8) { return HostPath(std::move(utf8), HostPathSpelling::Native); }
  static HostPath Native(const char* utf8) { return Native(std::string(utf8 ? utf8 : "")); }
  static HostPath OfScene(std::string utf8) { return HostPath(std::move(utf8), HostPathSpelling::Scene); }
  static HostPath OfScene(const char* utf8) { return OfScene(std::string(utf8 ? utf8 : "")); }
  static HostPath Spelled(HostPathSpelling spelling, std::string utf8) { return HostPath(std::move(utf8), spelling); }

  HostPathSpelling Spelling() const { return spelling_; }
  bool IsNative() const { return spelling_ == HostPathSpelling::Native; }
  // Another text in this path's spelling: what a path made from this one keeps.
  HostPath WithText(std::string utf8) const { return HostPath(std::move(utf8), spelling_); }

  bool Separates(char c) const {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/' || (spelling_ == HostPathSpelling::Scene && c == '\\');
#endif
  }
  // The characters that separate, for find_last_of.
  const char* Separators() const {
#ifdef _WIN32
    return "/\\";
#else
    return spelling_ == HostPathSpelling::Scene ? "/\\" : "/";
#endif
  }

  // The text may change (a suffix set or cleared); its spelling stays.
  std::string text;  // UTF-8

 private:
  HostPath(std::string utf8, HostPathSpelling spelling) : text(std::move(utf8)), spelling_(spelling) {}

  HostPathSpelling spelling_ = HostPathSpelling::Native;
};

// The path as the file system takes it: a scene's '\' becomes '/'; a native path is its
// text.
inline std::string HostNativePath(const HostPath& p) {
  if (p.IsNative()) return p.text;
  std::string native = p.text;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}
