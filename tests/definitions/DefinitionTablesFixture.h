// The fixture of the table tests of each definition version: a quiet host, a database
// built with every version the way the library builds it, and lookups of one
// parameter by the name the tables write.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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
};
