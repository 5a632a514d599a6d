// The update check without a network: settings, addresses, version parsing and the
// comparison over downloaded files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "UpdaterFixture.h"
#include "floor/System.h"
#include "vexc4d_StringUtf8.h"

namespace {

// The number comes back in hundredths, cut and not rounded: "2.615" gives 261. The highest text
// accepted here is "9999.99", as 999999; "10000" is refused.
TEST_F(UpdaterTest, ParsePublishedVersionTakesOnlyPlainDecimalNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t hundredths;
  };
  // The refused rows include texts that a general number parser might take in whole or in part:
  // signs, exponents, hex, inf, nan, a trailing blank, a second dot. The last one starts with a
  // digit two that is not ASCII.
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
    // A value no row expects, so that a refused text is seen to leave the output alone.
    int32_t hundredths = -7;
    EXPECT_EQ(ParsePublishedVersion(HostStringFromCString(c.text, HOST_ENC_UTF8), &hundredths), c.ok);
    EXPECT_EQ(hundredths, c.ok ? c.hundredths : -7);
  }
}

// The running version counts as 262 here: "2.62" is equal, "2.63" gives 263 and is newer, and
// "2.615" is cut to 261 and is older. An unusable version fails the check but its text stays in
// info.version, as with "1e400". A file without a download address gives "UNKNOWN".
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
    // Declared inside the loop so that each case has a file of its own, deleted with the info at
    // the end of the pass.
    UpdateInfo info;
    FillOwnFile(info, c.file);
    EXPECT_EQ(ReadVersionFile(info), c.result);
    EXPECT_EQ(info.version.Utf8(), c.version);
    EXPECT_EQ(info.download.Utf8(), c.download);
    EXPECT_EQ(VersionLines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST_F(UpdaterTest, ReadVersionFileFillsEveryTextFromTheFile) {
  UpdateInfo info;
  // The version stands after the address and the date here, and the name comes last: the order of
  // the keys in the file must not matter.
  FillOwnFile(info, "download=https://d.example/v\ndate=2026-04-01\nversion=2.70\nname=VEXAL\n");
  EXPECT_EQ(ReadVersionFile(info), UPDATE_CHECK_NEWER);
  EXPECT_EQ(info.name.Utf8(), "VEXAL");
  EXPECT_EQ(info.date.Utf8(), "2026-04-01");
  EXPECT_EQ(info.download.Utf8(), "https://d.example/v");
}

TEST_F(UpdaterTest, AMissingDownloadFailsTheCheck) {
  // No file is made for this info, so there is nothing to read; the check fails and prints no
  // version line.
  UpdateInfo info;
  EXPECT_EQ(ReadVersionFile(info), UPDATE_CHECK_FAILED);
  EXPECT_TRUE(VersionLines().empty());
}

TEST_F(UpdaterTest, UpdateInfoTakesItsSettingsAndDeletesItsFile) {
  {
    // The inner scope ends this info before the settings change, and its destructor is what
    // removes the file counted inside.
    UpdateInfo info;
    EXPECT_EQ(info.url, "https://update.vexal.example/files/updates/VEXAL_importer_for_C4D_R2026_version.ini");
    EXPECT_EQ(info.folder.text, folder);
    EXPECT_TRUE(info.file.Path().text.empty()) << "made by the check, not before";
    EXPECT_TRUE(info.transfer.caFile.empty());
    EXPECT_EQ(info.transfer.connectTimeoutMs, 10000);
    EXPECT_EQ(info.transfer.totalTimeoutMs, 30000);
    FillOwnFile(info, "version=2.62\n");
    EXPECT_EQ(VersionFilesLeft().size(), 1u);
  }
  EXPECT_EQ(VersionFilesLeft(), std::vector<std::string>{});

  // Set before the next info is constructed, since construction reads the settings. The 600000 is
  // taken as it stands, while 600001 is refused in the next test.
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

// An unusable text gives the default; it is neither clamped nor read in part. "600001" gives 10000
// and 30000, not 600000, and "10s" is not read as 10.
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
  // The address around the server takes 63 characters, so "a" gives 64, and kMaxUrlLength - 64 + 1
  // leaves a server that fills the limit exactly. One character more, the last server in the list
  // below, is refused.
  const std::string longest(kMaxUrlLength - MakeUpdateUrl("a", 2026).size() + 1, 'a');
  EXPECT_EQ(MakeUpdateUrl(longest, 2026).size(), kMaxUrlLength);
  // Apart from the empty and the overlong one, each of these holds a character that has no place
  // in a plain host and port. The answer is an empty address, not a repaired one.
  for (const std::string& server : {std::string(), std::string("evil.example/x?"), std::string("user@host"),
                                   std::string("a b"), std::string("host#frag"), std::string("host\r\nX: y"),
                                   longest + "a"}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(MakeUpdateUrl(server, 2026), "");
  }
  // Unlike a bad time-out, a bad server does not fall back to the default: the address stays empty
  // and the check fails.
  setenv("VEXAL_UPDATE_SERVER", "user@127.0.0.1", 1);
  UpdateInfo info;
  EXPECT_EQ(info.url, "");
  EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_FAILED);
}

TEST_F(UpdaterTest, WithoutAHostFolderNothingIsWritten) {
  // Takes back the folder the fixture set, so that the host has to look for its own.
  HostTestSetFolder(UPDATE_FOLDER_KIND, HostPath{});
  // The host's own preferences folder cannot be made below a plain file.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv below may invalidate the pointer from getenv. After that, config
  // only tells whether the variable was set.
  const std::string savedConfig = config ? config : "";
  WriteFile(folder + "/file", "x");
  setenv("XDG_CONFIG_HOME", (folder + "/file").c_str(), 1);
  {
    UpdateInfo info;
    EXPECT_TRUE(info.folder.text.empty());
    EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_FAILED);
  }
  // Puts the variable back for later tests in this process, and unsets it if it was unset, which
  // is not the same as empty.
  if (config)
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// An address that is no web address opens nothing and is named in one line, echoed with
// its control characters escaped. Before, pressing Download did nothing and said nothing.
TEST_F(UpdaterTest, OnlyHttpAndHttpsAddressesAreOpened) {
  struct Case {
    const char* address;
    bool opened;
  };
  // The scheme is compared without regard to case, and a host must follow it. Blanks and line ends
  // are refused, not trimmed.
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
    // Only one capture of stderr can be open at a time, so each pass ends its own with
    // GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenDownloadAddress(info), c.opened);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.opened) {
      expected.push_back(c.address);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said, "update check: the download address \"" + EscapeControls(c.address) +
                          "\" is not a web address; nothing is opened\n");
    }
  }
  // Comparing the whole list after the loop shows that accepted addresses arrive unchanged and in
  // order, and that no refused one was passed on.
  EXPECT_EQ(HostTestWebAddresses(), expected);
}

// Each check makes a file of its own beside the published name: new, private, never over
// what is there (a file, a link, a folder at the published name or anywhere), removed by
// the check that made it alone.
TEST_F(UpdaterTest, EachCheckMakesAFileOfItsOwn) {
  const std::string victim = folder + "/victim";
  WriteFile(victim, "keep");
  // A write through the published name would follow this link and change the victim's text, which
  // is read back below.
  std::filesystem::create_symlink(victim, VersionFilePath());
  UpdateInfo first;
  UpdateInfo second;
  std::string why;
  ASSERT_TRUE(first.file.Make(HostPath{folder}, &why)) << why;
  ASSERT_TRUE(second.file.Make(HostPath{folder}, &why)) << why;
  // Escapes the dots of the path so that they match only dots, then adds the process id and 16 hex
  // digits, as in version.ini.4711.0123456789abcdef.
  const std::regex own(std::regex_replace(VersionFilePath(), std::regex(R"([.])"), R"(\.)") + "\\." +
                       std::to_string(::getpid()) + "\\.[0-9a-f]{16}");
  for (const UpdateInfo* info : {&first, &second}) {
    EXPECT_TRUE(std::regex_match(info->file.Path().text, own)) << info->file.Path().text;
    // Asked of the descriptor, not the name: the open file itself must be empty, and readable and
    // writable by its owner alone.
    struct stat st {};
    ASSERT_EQ(::fstat(info->file.Descriptor(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  // Copied, as the names are still needed after Remove.
  const std::string firstPath = first.file.Path().text;
  const std::string secondPath = second.file.Path().text;
  EXPECT_NE(firstPath, secondPath);

  first.file.Remove();
  EXPECT_FALSE(std::filesystem::exists(firstPath));
  EXPECT_TRUE(std::filesystem::exists(secondPath));
  second.file.Remove();
  EXPECT_FALSE(std::filesystem::exists(secondPath));
  EXPECT_EQ(VersionFilesLeft(), std::vector<std::string>{kVersionFileName}) << "the planted link stays";
  EXPECT_TRUE(std::filesystem::is_symlink(VersionFilePath()));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");

  // A folder that is not there: nothing is made, and the line names the file and why.
  EXPECT_FALSE(first.file.Make(HostPath{folder + "/missing"}, &why));
  EXPECT_TRUE(std::regex_match(why, std::regex("the version file cannot be written to " + folder +
                                               "/missing/VEXAL_importer_for_C4D_version\\.ini\\.[0-9]+\\.[0-9a-f]{16}: "
                                               "no such file")))
      << why;
  // After a failed Make the object holds neither a descriptor nor a path, so there is nothing for
  // a later Remove to act on.
  EXPECT_EQ(first.file.Descriptor(), -1);
  EXPECT_TRUE(first.file.Path().text.empty());

  // A file put at the check's name since it made it is another's, and stays.
  ASSERT_TRUE(second.file.Make(HostPath{folder}, &why)) << why;
  const std::string taken = second.file.Path().text;
  // The rename puts a different file at the name after the check made its own there. Remove must
  // therefore know its file by more than the name.
  WriteFile(folder + "/theirs", "theirs");
  std::filesystem::rename(folder + "/theirs", taken);
  second.file.Remove();
  std::ifstream theirs(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");

  const std::string url = "https://127.0.0.1:1/files/updates/VEXAL_importer_for_C4D_R2026_version.ini";
  // Each call lacks one thing: first a usable descriptor, with a good address, then the address,
  // empty or null, with a good descriptor. All three must answer 0, the result for a failed
  // download.
  EXPECT_EQ(DownloadFile(-1, "v.ini", url.c_str(), UpdateTransfer{}), 0);
  EXPECT_EQ(DownloadFile(STDOUT_FILENO, "v.ini", "", UpdateTransfer{}), 0);
  EXPECT_EQ(DownloadFile(STDOUT_FILENO, "v.ini", nullptr, UpdateTransfer{}), 0);
}

// The check words the system's reasons itself, as every program of the host does, a
// folder called "a folder" as every refusal calls it (the system's "is a directory").
TEST_F(UpdaterTest, TheCheckWordsTheSystemsReasonsAsTheHostDoes) {
  // Runs over the error numbers 1 to 133. EISDIR is the one with a wording of the check's own; the
  // others must match the shared wording exactly, whether or not the system gives the number a
  // meaning.
  for (int error = 1; error < 134; ++error) {
    SCOPED_TRACE(error);
    EXPECT_EQ(UpdateSystemWords(error), error == EISDIR ? "a folder" : vxfloor::SystemWords(error));
  }
}

}  // namespace
