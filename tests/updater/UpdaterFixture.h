// A fresh host with a user folder of its own for each update-check test, and the
// update settings of the environment cleared before and after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VEXAL_import_c4d_Updater.h"
#include "host/HostFolders.h"
#include "host/HostSystem.h"
#include "host/HostTest.h"

inline void ClearUpdateSettings() {
  for (const char* name : {"VEXAL_UPDATE_SERVER", "VEXAL_UPDATE_CA_FILE", "VEXAL_UPDATE_CONNECT_TIMEOUT_MS",
                           "VEXAL_UPDATE_TIMEOUT_MS"})
    unsetenv(name);
}

class UpdaterTest : public ::testing::Test {
 protected:
  std::string folder;

  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    HostTestClearWebAddresses();
    ClearUpdateSettings();
    SetUpdateDialogPresenter(nullptr);
    ClearRecordedUpdateDialogRequests();
    char tmpl[] = "/tmp/vexal-updater-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    HostTestSetFolder(UPDATE_FOLDER_KIND, HostPath{folder});
  }

  void TearDown() override {
    HostTestSetFolder(UPDATE_FOLDER_KIND, HostPath{});
    ClearUpdateSettings();
    SetUpdateDialogPresenter(nullptr);
    ClearRecordedUpdateDialogRequests();
    HostTestClearWebAddresses();
    HostTestReset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string VersionFilePath() const { return folder + "/" + kVersionFileName; }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Console lines the check printed about the versions.
  static std::vector<std::string> VersionLines() {
    std::vector<std::string> lines;
    for (const std::string& line : HostTestConsole())
      if (line.rfind("Network Version:", 0) == 0) lines.push_back(line);
    return lines;
  }
};
