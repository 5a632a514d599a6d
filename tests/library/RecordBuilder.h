// Material records as the plug-in's reader hands them to the library, built by
// parameter name; shared by the library's tests and benchmarks.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"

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

