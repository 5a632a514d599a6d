// The fixture of the table tests of each definition version: a quiet host, a database
// built with every version the way the library builds it, lookups of one parameter by
// the name the tables write, a set's values as lines, and a version's trace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DefinitionDump.h"
#include "DefinitionTrace.h"
#include "DefinitionXmlMapSink.h"
#include "VEXAL_import_XmlMap.h"
#include "VEXAL_import_XmlText.h"
#include "host/HostTest.h"

class DefinitionTablesTest : public ::testing::Test {
 protected:
  using T = HostXmlTraits;

  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  static HostString S(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }
  static std::unique_ptr<XmlMap> Build(double lengthScale) {
    auto map = std::make_unique<XmlMap>(lengthScale);
    BuildAllDefinitions(*map);
    return map;
  }
  static const XmlParam* TypeParam(const XmlMap& map, const char* label, const char* type, const char* name) {
    const ShaderType* t = map.FindShaderTypeByName(S(label), S(type));
    const auto* p = t ? t->params.Find(XmlText<T>::Upper(S(name))) : nullptr;
    return p ? &p->value : nullptr;
  }
  static const XmlParam* ChannelParam(const XmlMap& map, const char* label, const char* channel, const char* name) {
    const auto* c = map.FindChannel(S(label), S(channel));
    const auto* p = c ? c->params.Find(XmlText<T>::Upper(S(name))) : nullptr;
    return p ? &p->value : nullptr;
  }
  // A set's values as "NAME c4dId code value", in registration order.
  static std::vector<std::string> SetValues(const DefaultValues* set) {
    std::vector<std::string> values;
    for (int32_t i = 0; set && i < set->values.Count(); ++i) {
      const DefaultParam& v = set->values[i];
      values.push_back(v.name.Utf8() + " " + std::to_string(v.c4dId) + " " + std::to_string(v.typeCode) + " " +
                       DumpDefinitionValue<T>(v.value));
    }
    return values;
  }
  // What `vexal-tables --trace LABEL` prints, one entry per line, run through the
  // program's own entry.
  static std::vector<std::string> Trace(const char* label) {
    const char* const argv[] = {"vexal-tables", "--trace", label};
    std::ostringstream out, err;
    EXPECT_EQ(VexalTablesMain(3, argv, out, err), 0) << label;
    EXPECT_EQ(err.str(), "") << label;
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The first line where two traces part, or "" when they are equal.
  static std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
      const std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
      if (x != y) return "line " + std::to_string(i) + ": " + x + " / " + y;
    }
    return "";
  }
};
