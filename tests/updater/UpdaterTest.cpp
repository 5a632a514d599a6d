// The update check without a network: settings, addresses, version parsing and the
// comparison over downloaded files.
#include <string>
#include <vector>

#include "UpdaterFixture.h"

namespace {

TEST_F(UpdaterTest, ParsePublishedVersionTakesOnlyPlainDecimalNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t hundredths;
  };
  const Case cases[] = {
      {"2.62", true, 262},   {"2.63", true, 263},      {"2.615", true, 261}, {"0", true, 0},
      {"10", true, 1000},    {"9999.99", true, 999999}, {".5", true, 50},
      {"", false, 0},        {"abc", false, 0},        {"2.62.1", false, 0}, {"2,62", false, 0},
      {"-1", false, 0},      {"+2.62", false, 0},      {"1e3", false, 0},    {"inf", false, 0},
      {"nan", false, 0},     {"0x1p3", false, 0},      {"10000", false, 0},  {"99999999999999999999", false, 0},
      {"1" "00000000000000000000000000000000000000000000000000", false, 0},  {".", false, 0},
      {"2.62 ", false, 0},   {"\xD9\xA2.62", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t hundredths = -7;
    EXPECT_EQ(ParsePublishedVersion(HostStringFromCString(c.text, HOST_ENC_UTF8), &hundredths), c.ok);
    EXPECT_EQ(hundredths, c.ok ? c.hundredths : -7);
  }
}

TEST_F(UpdaterTest, ReadVersionFileComparesWithTheRunningVersion) {
  struct Case {
    const char* file;
    UpdateCheckResult result;
    const char* line;   // console line, null for none
    const char* version;
    const char* download;
  };
  const Case cases[] = {
      {"name=VEXAL importer\ndate=2026-03-01\nversion=2.62", UPDATE_CHECK_CURRENT,
       "Network Version: You already have the newest version", "2.62", "UNKNOWN"},
      {" version = 2.63 \ndownload = https://www.vexal.example/get\n", UPDATE_CHECK_NEWER,
       "Network Version: You are running an OLD version, Updating...", "2.63", "https://www.vexal.example/get"},
      {"version=2.615\n", UPDATE_CHECK_OLDER, "Network Version: Bigger! Interesting", "2.615", "UNKNOWN"},
      // Without a usable version nothing is known: never "up to date".
      {"Version=2.63\n", UPDATE_CHECK_FAILED, nullptr, "", "UNKNOWN"},
      {"name=VEXAL importer\n", UPDATE_CHECK_FAILED, nullptr, "", "UNKNOWN"},
      {"<html><body>404 Not Found</body></html>\n", UPDATE_CHECK_FAILED, nullptr, "", "UNKNOWN"},
      {"version=1e400\n", UPDATE_CHECK_FAILED, nullptr, "1e400", "UNKNOWN"},
      {"version=99999999999\n", UPDATE_CHECK_FAILED, nullptr, "99999999999", "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HostTestClearConsole();
    WriteFile(VersionFilePath(), c.file);
    UpdateInfo info;
    EXPECT_EQ(ReadVersionFile(info), c.result);
    EXPECT_EQ(info.version.Utf8(), c.version);
    EXPECT_EQ(info.download.Utf8(), c.download);
    EXPECT_EQ(VersionLines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST_F(UpdaterTest, ReadVersionFileFillsEveryTextFromTheFile) {
  WriteFile(VersionFilePath(), "download=https://d.example/v\ndate=2026-04-01\nversion=2.70\nname=VEXAL\n");
  UpdateInfo info;
  EXPECT_EQ(ReadVersionFile(info), UPDATE_CHECK_NEWER);
  EXPECT_EQ(info.name.Utf8(), "VEXAL");
  EXPECT_EQ(info.date.Utf8(), "2026-04-01");
  EXPECT_EQ(info.download.Utf8(), "https://d.example/v");
}

TEST_F(UpdaterTest, AMissingDownloadFailsTheCheck) {
  UpdateInfo info;
  EXPECT_EQ(ReadVersionFile(info), UPDATE_CHECK_FAILED);
  EXPECT_TRUE(VersionLines().empty());
}

TEST_F(UpdaterTest, UpdateInfoTakesItsSettingsAndDeletesItsFile) {
  {
    UpdateInfo info;
    EXPECT_EQ(info.url, "https://update.vexal.example/files/updates/VEXAL_importer_for_C4D_R2026_version.ini");
    EXPECT_EQ(info.localPath.text, VersionFilePath());
    EXPECT_TRUE(info.transfer.caFile.empty());
    EXPECT_EQ(info.transfer.connectTimeoutMs, 10000);
    EXPECT_EQ(info.transfer.totalTimeoutMs, 30000);
    WriteFile(VersionFilePath(), "version=2.62\n");
  }
  EXPECT_FALSE(std::filesystem::exists(VersionFilePath()));

  setenv("VEXAL_UPDATE_SERVER", "127.0.0.1:4443", 1);
  setenv("VEXAL_UPDATE_CA_FILE", "/tmp/ca.pem", 1);
  setenv("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "250", 1);
  setenv("VEXAL_UPDATE_TIMEOUT_MS", "600000", 1);
  UpdateInfo info;
  EXPECT_EQ(info.url, "https://127.0.0.1:4443/files/updates/VEXAL_importer_for_C4D_R2026_version.ini");
  EXPECT_EQ(info.transfer.caFile, "/tmp/ca.pem");
  EXPECT_EQ(info.transfer.connectTimeoutMs, 250);
  EXPECT_EQ(info.transfer.totalTimeoutMs, 600000);
}

TEST_F(UpdaterTest, InvalidTimeoutsKeepTheDefaults) {
  for (const char* text : {"0", "-5", "600001", "abc", "10s", "99999999999999"}) {
    SCOPED_TRACE(text);
    setenv("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", text, 1);
    setenv("VEXAL_UPDATE_TIMEOUT_MS", text, 1);
    const UpdateTransfer transfer = ReadUpdateTransferSettings();
    EXPECT_EQ(transfer.connectTimeoutMs, 10000);
    EXPECT_EQ(transfer.totalTimeoutMs, 30000);
  }
}

TEST_F(UpdaterTest, MakeUpdateUrlRefusesServersThatAreNotPlainHosts) {
  EXPECT_EQ(MakeUpdateUrl("[::1]:443", 2026), "https://[::1]:443/files/updates/VEXAL_importer_for_C4D_R2026_version.ini");
  const std::string longest(kMaxUrlLength - MakeUpdateUrl("a", 2026).size() + 1, 'a');
  EXPECT_EQ(MakeUpdateUrl(longest, 2026).size(), kMaxUrlLength);
  for (const std::string& server : {std::string(), std::string("evil.example/x?"), std::string("user@host"),
                                   std::string("a b"), std::string("host#frag"), std::string("host\r\nX: y"),
                                   longest + "a"}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(MakeUpdateUrl(server, 2026), "");
  }
  setenv("VEXAL_UPDATE_SERVER", "user@127.0.0.1", 1);
  UpdateInfo info;
  EXPECT_EQ(info.url, "");
  EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_FAILED);
}

TEST_F(UpdaterTest, WithoutAHostFolderNothingIsWritten) {
  HostTestSetFolder(UPDATE_FOLDER_KIND, HostPath{});
  // The host's own preferences folder cannot be made below a plain file.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = config ? config : "";
  WriteFile(folder + "/file", "x");
  setenv("XDG_CONFIG_HOME", (folder + "/file").c_str(), 1);
  {
    UpdateInfo info;
    EXPECT_TRUE(info.localPath.text.empty());
    EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_FAILED);
  }
  if (config)
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(UpdaterTest, OnlyHttpAndHttpsAddressesAreOpened) {
  struct Case {
    const char* address;
    bool opened;
  };
  const Case cases[] = {
      {"https://www.vexal.example/download", true}, {"http://www.vexal.example/", true},
      {"HTTPS://WWW.VEXAL.EXAMPLE/", true},         {"UNKNOWN", false},
      {"", false},                                  {"https://", false},
      {"file:///etc/passwd", false},                {"javascript:alert(1)", false},
      {"ftp://www.vexal.example/", false},          {"httpx://www.vexal.example/", false},
      {" https://www.vexal.example/", false},       {"https://www.vexal.example/a b", false},
      {"https://www.vexal.example/\n", false},      {"smb://server/share", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    UpdateInfo info;
    info.download = HostStringFromCString(c.address, HOST_ENC_UTF8);
    EXPECT_EQ(OpenDownloadAddress(info), c.opened);
    if (c.opened) expected.push_back(c.address);
  }
  EXPECT_EQ(HostTestWebAddresses(), expected);
}

TEST_F(UpdaterTest, DownloadFileRefusesATargetItCannotMake) {
  const UpdateTransfer transfer;
  const std::string url = "https://127.0.0.1:1/files/updates/VEXAL_importer_for_C4D_R2026_version.ini";
  EXPECT_EQ(DownloadFile((folder + "/missing/v.ini").c_str(), url.c_str(), transfer), 0);
  // A link planted at the file's name is not followed.
  const std::string victim = folder + "/victim";
  WriteFile(victim, "keep");
  std::filesystem::create_symlink(victim, VersionFilePath());
  EXPECT_EQ(DownloadFile(VersionFilePath().c_str(), url.c_str(), transfer), 0);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_EQ(DownloadFile(nullptr, url.c_str(), transfer), 0);
  EXPECT_EQ(DownloadFile(VersionFilePath().c_str(), "", transfer), 0);
}

}  // namespace
