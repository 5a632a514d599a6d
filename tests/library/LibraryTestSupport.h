// Shared pieces of the material library's tests: material records as the plug-in's
// reader hands them over, a scratch folder, the saved document read back as JSON, and
// the library's console lines caught through its test sink.
#pragma once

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

#include "VEXAL_import_c4d_MaterialRecordLayout.h"
#include "VEXAL_melange_Console.h"
#include "docfile/DocFile.h"
#include "kit/KitTest.h"

// One material record under construction: parameters named like "C4D_CHCOL_COLOR" or
// "C4D_SHCOLOR_COLOR_3" (a fourth part is the shader index).
class RecordBuilder {
 public:
  RecordBuilder& Number(const char* name, double value) {
    Add(name, PARAM_NUMBER).number = value;
    return *this;
  }
  RecordBuilder& Text(const char* name, const char* text) {
    std::strncpy(Add(name, PARAM_TEXT).text, text, kParamTextField - 1);
    return *this;
  }
  RecordBuilder& Vector(const char* name, double x, double y, double z) {
    ParamRecord& r = Add(name, PARAM_NUMBER_CELLS);
    r.rows = 3;
    r.columns = 1;
    std::vector<ParamCell>& cells = cells_.emplace_back(3);
    cells[0].number = x, cells[1].number = y, cells[2].number = z;
    r.cells = cells.data();
    return *this;
  }
  // A parameter whose name did not parse (valid 0), as the reader leaves it.
  RecordBuilder& Unparsed(const char* name) {
    ParamRecord& r = params_.emplace_back();
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.rawName, name, kParamNameField - 1);
    r.kind = PARAM_NUMBER;
    return *this;
  }
  RecordBuilder& Version(int main, int sub) { return Number("C4D_VER_MAIN", main).Number("C4D_VER_SUB", sub); }

  // The record; its parameter array lives as long as this builder.
  MaterialRecord Record(const char* name = "Brick") {
    MaterialRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.name, name, kMaterialNameField - 1);
    array_.assign(params_.begin(), params_.end());
    record.paramCount = static_cast<int32_t>(array_.size());
    record.params = array_.empty() ? nullptr : array_.data();
    record.validCount = static_cast<int32_t>(
        std::count_if(array_.begin(), array_.end(), [](const ParamRecord& p) { return p.parsed.valid != 0; }));
    return record;
  }

 private:
  ParamRecord& Add(const char* name, int32_t kind) {
    ParamRecord& r = params_.emplace_back();
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.rawName, name, kParamNameField - 1);
    std::vector<std::string> parts(1);
    for (const char* c = name; *c; ++c) {
      if (*c == '_') {
        parts.emplace_back();
      } else {
        parts.back() += *c;
      }
    }
    parts.resize(std::max<size_t>(parts.size(), 3));
    std::strncpy(r.parsed.part0, parts[0].c_str(), kParamNameField - 1);
    std::strncpy(r.parsed.part1, parts[1].c_str(), kParamNameField - 1);
    std::strncpy(r.parsed.part2, parts[2].c_str(), kParamNameField - 1);
    const std::string id = parts[0] + "_" + parts[1] + "_" + parts[2];
    std::strncpy(r.parsed.id, id.c_str(), kParamNameField - 1);
    r.parsed.channel = parts.size() > 3 ? std::atoi(parts[3].c_str()) : 0;
    r.parsed.valid = 1;
    r.kind = kind;
    return r;
  }

  std::deque<ParamRecord> params_;
  std::deque<std::vector<ParamCell>> cells_;
  std::vector<ParamRecord> array_;
};

// A fresh scratch folder per test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("vexal_lib_") + info->test_suite_name() + "_" + info->name();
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
