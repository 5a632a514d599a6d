// Shared pieces of the parameter-database tests: the library's dialect over the host's
// types (so the material library's side of the shared source is exercised too),
// parameter records as the reader leaves them, and console helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "VEXAL_import_XmlMap.h"
#include "host/HostTest.h"

// The library's texts and type numbers with the host's strings and values.
struct LibraryDialectTraits : HostXmlTraits {
  static constexpr XmlDialect kDialect = XmlDialect::Library;
};
using LibMap = XmlMapT<LibraryDialectTraits>;
using LibTree = DefaultTreeT<LibraryDialectTraits>;
using LibContext = TreeBuildContextT<LibraryDialectTraits>;
using LibValues = SharedValueContextT<LibraryDialectTraits>;
using LibGroups = ParamGroupMapT<LibraryDialectTraits>;
using LibNode = ShaderNodeT<LibraryDialectTraits>;
using LibDataContext = ShaderDataContextT<LibraryDialectTraits>;

inline HostString S(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }
inline HostValue IntV(int32_t v) { return HostXmlTraits::MakeInt(v); }
inline HostValue FloatV(double v) { return HostXmlTraits::MakeFloat(v); }
inline HostValue VecV(double x, double y, double z) { return HostXmlTraits::MakeVector(x, y, z); }
inline HostValue StrV(const char* utf8) { return HostXmlTraits::MakeString(S(utf8)); }
inline std::string Utf8(const HostValue& v) { return v.GetString().Utf8(); }

// Parameter records named like "C4D_GEN_TYPE" or "C4D_SHIMAGE_FILE_3" (the fourth
// part is the shader index). The records keep their addresses.
class Records {
 public:
  const ParamRecord& Number(const char* name, double value) {
    ParamRecord& r = Add(name, PARAM_NUMBER);
    r.number = value;
    return r;
  }
  const ParamRecord& Text(const char* name, const char* text) {
    ParamRecord& r = Add(name, PARAM_TEXT);
    std::strncpy(r.text, text, sizeof r.text - 1);
    return r;
  }
  const ParamRecord& Cells(const char* name, int32_t rows, int32_t columns, std::vector<double> values) {
    ParamRecord& r = Add(name, PARAM_NUMBER_CELLS);
    r.rows = rows;
    r.columns = columns;
    std::vector<ParamCell>& cells = cells_.emplace_back(values.size());
    for (size_t i = 0; i < values.size(); ++i) cells[i].number = values[i];
    r.cells = cells.data();
    return r;
  }

 private:
  ParamRecord& Add(const char* name, int32_t kind) {
    ParamRecord& r = records_.emplace_back();
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.rawName, name, sizeof r.rawName - 1);
    std::vector<std::string> parts(1);
    for (const char* c = name; *c; ++c) {
      if (*c == '_') {
        parts.emplace_back();
      } else {
        parts.back() += *c;
      }
    }
    parts.resize(std::max<size_t>(parts.size(), 3));
    std::strncpy(r.parsed.part0, parts[0].c_str(), sizeof r.parsed.part0 - 1);
    std::strncpy(r.parsed.part1, parts[1].c_str(), sizeof r.parsed.part1 - 1);
    std::strncpy(r.parsed.part2, parts[2].c_str(), sizeof r.parsed.part2 - 1);
    const std::string id = parts[0] + "_" + parts[1] + "_" + parts[2];
    std::strncpy(r.parsed.id, id.c_str(), sizeof r.parsed.id - 1);
    r.parsed.channel = parts.size() > 3 ? std::atoi(parts[3].c_str()) : 0;
    r.parsed.valid = 1;
    r.kind = kind;
    return r;
  }

  std::deque<ParamRecord> records_;
  std::deque<std::vector<ParamCell>> cells_;
};

inline const std::vector<std::string>& Console() { return HostTestConsole(); }
inline bool Printed(const std::string& line) {
  return std::find(Console().begin(), Console().end(), line) != Console().end();
}
inline int32_t CountPrefix(const std::string& prefix) {
  return static_cast<int32_t>(std::count_if(Console().begin(), Console().end(),
                                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// A small version "1_12" in the library's numbering: enumerations with presets, two
// channels, a shader chain SimpleShader <- BlendBaseShader <- BaseShader, a noise
// shader, reflectance structures, gradients, splines and their knots, and presets.
void BuildMiniLibrary(LibMap& map);

// One record's tree as a builder makes it: group the records, add a channel node
// per group, fill and merge each channel.
template <class T>
struct TreeHarness {
  TreeHarness(const XmlMapT<T>* map, double lengthScale, const char* version) {
    values.map = map;
    values.lengthScale = lengthScale;
    values.textureFolder = S("tex");
    context.SetXmlVersionName(S(version));
  }
  void Add(const ParamRecord& record) {
    if (record.parsed.channel != 0) {
      context.AddParamToChannelEnum(record);
    } else {
      context.AddParamToGroup(record);
    }
  }
  void Build() {
    for (const auto& group : groups) AddToDefaultTree(context, tree, group.key);
    for (auto& channel : tree.channels) AddXmlParamToChannel(context, tree, channel.value);
  }
  const XmlParamT<T>* ChannelParam(const char* channel, const char* name) const {
    const auto* c = tree.channels.Find(S(channel));
    const auto* p = c ? c->value.params.Find(S(name)) : nullptr;
    return p ? &p->value : nullptr;
  }
  const ShaderNodeT<T>* Node(const char* reference) const {
    const auto* n = tree.shaders.Find(S(reference));
    return n ? &n->value : nullptr;
  }

  SharedValueContextT<T> values;
  ParamGroupMapT<T> groups, shaderGroups;
  XmlTreeCounters counters;
  TreeBuildContextT<T> context{&values, &counters, &groups, &shaderGroups};
  DefaultTreeT<T> tree;
  Records records;
};

struct MiniLibrary {
  explicit MiniLibrary(double lengthScale) : map(lengthScale) { BuildMiniLibrary(map); }
  LibMap map;
};

// A record's tree over the small version "1_12".
struct LibRun : MiniLibrary, TreeHarness<LibraryDialectTraits> {
  explicit LibRun(double lengthScale = 0.01) : MiniLibrary(lengthScale), TreeHarness(&map, lengthScale, "1_12") {}
};

// Every test starts with a fresh, quiet host.
class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
};
