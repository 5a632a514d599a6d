// What the Linux and the Windows side of the Windows binding's test share: the material
// records of a scene as a file, and the arguments of the one call whose documents they
// compare. The Linux reader reads the example scene and writes its records here, with the
// document the Linux library writes for them; the Windows test program reads the records
// back and hands them, through the binding, to the DLL.
//
// The file holds the records as they cross the library boundary (the layout is pinned in
// VEXAL_import_c4d_MaterialRecordLayout.h and the same on both systems), pointers zeroed:
//   int32 count, then per material its 2072 bytes and per parameter its 616 bytes,
//   an int32 cell count and the 264-byte cells.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"

namespace record_file {

// The call both sides make; the document depends on each of them.
inline constexpr const char* kExampleScene = "examples/house-shader-trees.VEXAL";
// The texture folder, beside the document on each side: a document names the images in
// its own folder relative to itself, so both write the same text wherever they lie.
inline constexpr const char* kTextureFolderName = "Textures";
inline constexpr double kLengthScale = 0.01;
inline constexpr double kUnitScale = 1.0;
inline constexpr int32_t kUnit = 3;
inline constexpr const char* kRecordsName = "records.bin";
inline constexpr const char* kDocumentName = "linux-library.c4d";

// Cells a parameter owns: rows x max(columns, 1) for the cell kinds, when it has any.
inline int32_t CellCount(const ParamRecord& p) {
  if (!p.cells || (p.kind != PARAM_NUMBER_CELLS && p.kind != PARAM_TEXT_CELLS)) return 0;
  return p.rows * (p.columns < 1 ? 1 : p.columns);
}

template <class T>
void PutPlain(std::ofstream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

inline bool Write(const std::string& path, const MaterialRecord* records, int32_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  PutPlain(out, count);
  for (int32_t i = 0; i < count; ++i) {
    MaterialRecord material = records[i];
    material.params = nullptr;
    PutPlain(out, material);
    for (int32_t k = 0; k < records[i].paramCount; ++k) {
      ParamRecord param = records[i].params[k];
      param.cells = nullptr;
      PutPlain(out, param);
      const int32_t cells = CellCount(records[i].params[k]);
      PutPlain(out, cells);
      out.write(reinterpret_cast<const char*>(records[i].params[k].cells), static_cast<std::streamsize>(cells) * sizeof(ParamCell));
    }
  }
  return static_cast<bool>(out.flush());
}

// The records read back, their pointers into storage of their own.
struct Records {
  std::vector<MaterialRecord> materials;
  std::vector<std::vector<ParamRecord>> params;
  std::vector<std::vector<std::vector<ParamCell>>> cells;
};

template <class T>
bool GetPlain(std::ifstream& in, T* value) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(value), sizeof *value));
}

// False for a file that is missing, short or not of this form.
inline bool Read(const std::string& path, Records* out) {
  std::ifstream in(path, std::ios::binary);
  int32_t count = 0;
  if (!GetPlain(in, &count) || count < 0) return false;
  out->materials.resize(static_cast<size_t>(count));
  out->params.resize(static_cast<size_t>(count));
  out->cells.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out->materials.size(); ++i) {
    MaterialRecord& material = out->materials[i];
    if (!GetPlain(in, &material) || material.paramCount < 0) return false;
    out->params[i].resize(static_cast<size_t>(material.paramCount));
    out->cells[i].resize(static_cast<size_t>(material.paramCount));
    for (size_t k = 0; k < out->params[i].size(); ++k) {
      int32_t cells = 0;
      if (!GetPlain(in, &out->params[i][k]) || !GetPlain(in, &cells) || cells < 0) return false;
      out->cells[i][k].resize(static_cast<size_t>(cells));
      for (ParamCell& cell : out->cells[i][k])
        if (!GetPlain(in, &cell)) return false;
      out->params[i][k].cells = cells ? out->cells[i][k].data() : nullptr;
    }
    material.params = material.paramCount ? out->params[i].data() : nullptr;
  }
  return in.peek() == std::ifstream::traits_type::eof();
}

}  // namespace record_file
