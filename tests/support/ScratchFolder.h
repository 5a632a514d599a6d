// The tests' scratch folders: each new and empty, made under TMPDIR (else /tmp) as every
// program of the system makes its temporaries, so that a run of the tests can be pointed
// at a file system of its choice and leaves nothing elsewhere.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A new folder named after `what`, made private to the user; empty, after a test failure
// that says why, where none can be made.
inline std::string MakeScratchFolder(std::string_view what) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/" + std::string(what) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "no scratch folder in " << base << ": " << std::strerror(errno);
    return {};
  }
  return name.data();
}

// A scratch folder for the life of a fixture or a test: removed with all it holds at its
// end.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view what = "vexal-test") : path_(MakeScratchFolder(what)) {}
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The process's working folder moved to `folder` for the life of the object, and back at
// its end: where a relative path the test names (as a user types one) is taken from.
class InWorkingFolder {
 public:
  explicit InWorkingFolder(const std::filesystem::path& folder) : was_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InWorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(was_, ignored);
  }
  InWorkingFolder(const InWorkingFolder&) = delete;
  InWorkingFolder& operator=(const InWorkingFolder&) = delete;

 private:
  std::filesystem::path was_;
};
