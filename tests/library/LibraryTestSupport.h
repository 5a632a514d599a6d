// Shared pieces of the material library's tests: material records as the plug-in's
// reader hands them over, a scratch folder, the saved document read back as JSON, and
// the library's console lines caught through its test sink.
#pragma once

#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RecordBuilder.h"
#include "VEXAL_melange_Console.h"
#include "docfile/DocFile.h"
#include "kit/KitTest.h"

// A fresh scratch folder per test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("vexal_lib_") + info->test_suite_name() + "_" + info->name() + "-" +
                       std::to_string(::getpid());
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return (path_ / name).string(); }
  std::string Folder() const { return path_.string(); }
  // Every entry of the folder (to see that nothing, not even a temporary, was left).
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  std::filesystem::path path_;
};

// The saved document as JSON; a null JSON when the file is missing or unreadable.
inline docfile::Json LoadDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return docfile::Json();
  std::stringstream text;
  text << in.rdbuf();
  docfile::Json json;
  std::string error;
  if (!docfile::Parse(text.str(), &json, &error)) return docfile::Json();
  return json;
}

inline std::vector<std::string> MaterialNames(const docfile::Json& document) {
  std::vector<std::string> names;
  for (const auto& material : document.at("materials")) names.push_back(material.at("name").get<std::string>());
  return names;
}

// The entry of a container (its JSON form) with that id, or null.
inline const docfile::Json* ContainerEntry(const docfile::Json& container, int32_t id) {
  for (const auto& entry : container.at("entries")) {
    if (entry.at("id").get<int32_t>() == id) return &entry;
  }
  return nullptr;
}

// Catches the library's console lines for the length of a test.
class ConsoleCapture {
 public:
  ConsoleCapture() { SetConsoleSinkForTesting(&Catch, this); }
  ~ConsoleCapture() { SetConsoleSinkForTesting(nullptr, nullptr); }
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Has(const std::string& line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  void Clear() { lines_.clear(); }

 private:
  static void Catch(const char* line, void* self) { static_cast<ConsoleCapture*>(self)->lines_.emplace_back(line); }
  std::vector<std::string> lines_;
};

// Every library test starts with the kit disarmed and checks that it gave back
// every block it took.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KitTestReset();
    liveBlocks_ = KitTestLiveBlocks();
  }
  void TearDown() override {
    KitTestReset();
    EXPECT_EQ(KitTestLiveBlocks(), liveBlocks_) << "kit blocks left behind";
  }

 private:
  int64_t liveBlocks_ = 0;
};
