// A fresh host for the plug-in's own units, with the built plug-in folder's resources
// when a test asks for them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPaths.h"
#include "VEXAL_import_c4d_Main.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

inline const std::string kPluginModulePath = std::string(test_paths::PluginDir()) + "/VEXAL_import_2026.so";

inline HostString Utf8Text(const char* s) { return HostStringFromCString(s, HOST_ENC_UTF8); }

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestClearPlugins();
    HostTestResetServices();
    HostSetMainThread();
    HostTestSetConsoleEcho(false);
  }
  void TearDown() override {
    HostEndModules();
    while (references_ > 0) Release();
    HostTestClearPlugins();
    HostTestResetServices();
    HostTestReset();
  }
  // The host's prepare call with the built module's path, then the resources message.
  void PrepareModule() {
    HostModuleRecord record{HOST_INTERFACE_VERSION, kPluginModulePath.c_str()};
    ASSERT_EQ(c4d_main(HOST_MODULE_PREPARE, nullptr, nullptr, &record), 1);
    ++references_;
    ASSERT_EQ(SendMessage(HOST_PLUGINMSG_RESOURCES, nullptr), 1) << "the plug-in folder's res is not built";
  }
  void Release() {
    c4d_main(HOST_MODULE_END, nullptr, nullptr, nullptr);
    --references_;
  }
  static int32_t SendMessage(int32_t id, void* data) {
    return c4d_main(HOST_MODULE_MESSAGE, reinterpret_cast<void*>(static_cast<intptr_t>(id)), data, nullptr);
  }
  static std::vector<std::string> Console() { return HostTestConsole(); }

  int references_ = 0;
};
