// A fresh host with a user folder of its own for each update-check test, and the
// update settings of the environment cleared before and after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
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
    folder = MakeScratchFolder("vexal-updater");
    ASSERT_FALSE(folder.empty());
    HostTestSetFolder(UPDATE_FOLDER_KIND, HostPath::Native(folder));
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

  // The console's entries since it was last cleared, a line each; cleared again.
  static std::string ConsoleSaid() {
    std::string said;
    for (const std::string& entry : HostTestConsole()) said += entry + "\n";
    HostTestClearConsole();
    return said;
  }

  // The name the version file is published under, in the test's folder: what a check
  // never writes, its own file is beside it.
  std::string VersionFilePath() const { return folder + "/" + kVersionFileName; }

  // The names in the test's folder that begin with the version file's.
  std::vector<std::string> VersionFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind(kVersionFileName, 0) == 0) left.push_back(entry.path().filename());
    return left;
  }

  // Makes the check's own file and puts `bytes` in it, as a download would.
  void FillOwnFile(UpdateInfo& info, const std::string& bytes) const {
    std::string why;
    ASSERT_TRUE(info.file.Make(HostPath::Native(folder), &why)) << why;
    ASSERT_EQ(::write(info.file.Descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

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
