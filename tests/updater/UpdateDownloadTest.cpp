// The update check against a local HTTPS server with certificates made for the test:
// verified downloads, bounded transfers, and what the user is shown.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "TlsTestServer.h"
#include "UpdaterFixture.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"

namespace {

constexpr const char* kRequestLine = "GET /files/updates/VEXAL_importer_for_C4D_R2026_version.ini HTTP/1.1";
constexpr const char* kNewer = "name=VEXAL importer\nversion=2.70\ndate=2026-06-01\ndownload=https://www.vexal.example/get\n";

class UpdateDownloadTest : public WithTestCertificates<UpdaterTest> {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    ASSERT_TRUE(certError.empty()) << certError;
    HostTestSetResourceString(IDS_UPDATE_FAILED, "update check failed");
    HostTestSetResourceString(IDS_UPDATE_NOT_NEWER, "no newer version");
  }

  enum class Cert { Trusted, WrongName, Untrusted };

  // A server with the chosen certificate, which the check is pointed at and trusts
  // through the test authority; short time-outs keep every failure quick.
  std::unique_ptr<TlsTestServer> StartServer(Cert cert = Cert::Trusted) {
    const std::string& file = cert == Cert::Trusted     ? certs.serverCert
                              : cert == Cert::WrongName ? certs.wrongNameCert
                                                        : certs.untrustedCert;
    const std::string& key = cert == Cert::Trusted     ? certs.serverKey
                             : cert == Cert::WrongName ? certs.wrongNameKey
                                                       : certs.untrustedKey;
    auto server = std::make_unique<TlsTestServer>(file, key);
    EXPECT_TRUE(server->ok());
    setenv("VEXAL_UPDATE_SERVER", server->Address().c_str(), 1);
    setenv("VEXAL_UPDATE_CA_FILE", certs.caFile.c_str(), 1);
    setenv("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", "3000", 1);
    setenv("VEXAL_UPDATE_TIMEOUT_MS", "5000", 1);
    return server;
  }
};


TEST_F(UpdateDownloadTest, CheckNetworkVersionDownloadsTheFileOverVerifiedHttps) {
  auto server = StartServer();
  server->Serve(kNewer);
  {
    UpdateInfo info;
    EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_NEWER);
    EXPECT_EQ(info.name.Utf8(), "VEXAL importer");
    EXPECT_EQ(info.version.Utf8(), "2.70");
    EXPECT_EQ(info.date.Utf8(), "2026-06-01");
    EXPECT_EQ(info.download.Utf8(), "https://www.vexal.example/get");
    const std::string first = info.file.Path().text;
    EXPECT_TRUE(first.starts_with(VersionFilePath() + ".")) << first;
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(VersionFilePath())) << "never the published name itself";
    // A second check downloads again, into a new file of its own.
    server->Serve("version=2.62\n");
    EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_CURRENT);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(VersionFilesLeft().size(), 1u);
  }
  EXPECT_EQ(server->Requests(), (std::vector<std::string>{kRequestLine, kRequestLine}));
  EXPECT_EQ(VersionFilesLeft(), std::vector<std::string>{});
}

TEST_F(UpdateDownloadTest, EveryFailedTransferFailsTheCheck) {
  // Each body below would read as a newer version if it were taken.
  const std::string body = "version=2.70\n";
  struct Case {
    const char* what;
    Cert cert;
    std::string response;
  };
  const Case cases[] = {
      {"certificate of an unknown authority", Cert::Untrusted, HttpResponse("200 OK", body)},
      {"certificate for another host name", Cert::WrongName, HttpResponse("200 OK", body)},
      {"HTTP error page", Cert::Trusted, HttpResponse("404 Not Found", body)},
      {"server error", Cert::Trusted, HttpResponse("500 Internal Server Error", body)},
      {"redirect", Cert::Trusted, HttpResponse("302 Found", body, "Location: https://127.0.0.1:1/x\r\n")},
      {"no content", Cert::Trusted, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
      {"body over the size cap", Cert::Trusted, HttpResponse("200 OK", body + std::string(64 * 1024, '#'))},
      {"unannounced length over the cap", Cert::Trusted,
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body + std::string(64 * 1024, '#')},
      {"announced length over the cap", Cert::Trusted,
       "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\nConnection: close\r\n\r\n" + body},
      {"answer cut short", Cert::Trusted, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTestClearConsole();
    auto server = StartServer(c.cert);
    server->Respond(c.response);
    UpdateInfo info;
    EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_FAILED);
    EXPECT_TRUE(VersionLines().empty());
  }
}

TEST_F(UpdateDownloadTest, TheSameAnswerIsTakenWhenItIsValid) {
  // The counterpart of the table above: trusted certificate, status 200, body at the cap.
  const std::string body = "version=2.70\n";
  auto server = StartServer();
  server->Serve(body + std::string(64 * 1024 - body.size(), '#'));
  UpdateInfo info;
  EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_NEWER);
}

// A stalled server ends the check at the time-out that ran out, and the line names that
// one: the connection's where it is the shorter, else the whole transfer's. Before, the
// connection's was named whenever the connection was not made, "within 3 s" said after
// 0.3 s.
TEST_F(UpdateDownloadTest, AStalledServerEndsAtTheTimeout) {
  struct Case {
    const char* connectMs;
    const char* totalMs;
    const char* said;
  };
  const Case cases[] = {
      {"200", "300", "update check failed: the connection was not made within 0.2 s\n"},
      {"3000", "300", "update check failed: the transfer did not end within 0.3 s\n"},
  };
  auto server = StartServer();
  server->Stall();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    HostTestClearMessages();
    setenv("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", c.connectMs, 1);
    setenv("VEXAL_UPDATE_TIMEOUT_MS", c.totalMs, 1);
    UpdateInfo info;
    HostTestClearConsole();
    EXPECT_EQ(RunUpdateCheck(info), true);
    // The reason in the programs' words. Before, the line named the library's function:
    // "curl_easy_perform() failed: Timeout was reached".
    EXPECT_EQ(ConsoleSaid(), c.said);
    ASSERT_EQ(HostTestMessages().size(), 1u);
    EXPECT_EQ(HostTestMessages()[0].text, "update check failed");
    EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_ERROR);
    EXPECT_EQ(HostGetBusyState(), 2);
  }
}

// A certificate file that holds no certificate is said in the programs' words, naming
// the file. Before: "the transfer failed: problem with the SSL CA cert (path? access
// rights?)".
TEST_F(UpdateDownloadTest, ACertificateFileWithoutACertificateIsSaid) {
  auto server = StartServer();
  server->Serve(kNewer);
  const std::string noCertificate = folder + "/authorities.pem";
  const std::string texts[] = {"not a certificate\n",
                               "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteFile(noCertificate, text);
    setenv("VEXAL_UPDATE_CA_FILE", noCertificate.c_str(), 1);
    UpdateInfo info;
    HostTestClearConsole();
    EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_FAILED);
    EXPECT_EQ(ConsoleSaid(), "update check failed: the certificate file " + noCertificate + " holds no certificate\n");
  }
}

TEST_F(UpdateDownloadTest, AFileThatCannotBeWrittenFailsTheCheck) {
  auto server = StartServer();
  server->Serve(kNewer);
  UpdateInfo info;
  // Writes into /dev/full fail, said with the system's reason in the programs' words.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  HostTestClearConsole();
  EXPECT_EQ(DownloadFile(full, "/dev/full", info.url.c_str(), info.transfer), 0);
  EXPECT_EQ(ConsoleSaid(),
            "update check failed: the version file cannot be written to /dev/full: no space left on the device\n");
  ::close(full);

  // A folder at the published name is nothing to the check, which writes beside it.
  std::filesystem::create_directory(VersionFilePath());
  EXPECT_EQ(CheckNetworkVersion(info), UPDATE_CHECK_NEWER);
  EXPECT_TRUE(std::filesystem::is_directory(VersionFilePath()));
}

bool g_presenterAnswer = true;
int g_presented = 0;
bool CountingPresenter(const UpdateInfo& info) {
  ++g_presented;
  EXPECT_EQ(info.version.Utf8(), "2.70");
  return g_presenterAnswer;
}

TEST_F(UpdateDownloadTest, RunUpdateCheckTellsTheUserTheOutcome) {
  struct Case {
    const char* what;
    std::string response;
    const char* message;   // null: the update dialog instead of a box
    int32_t style;
  };
  const Case cases[] = {
      {"same version", HttpResponse("200 OK", "version=2.62\n"), "no newer version", HOST_MSG_INFO},
      {"older version", HttpResponse("200 OK", "version=2.50\n"), "no newer version", HOST_MSG_INFO},
      {"no version", HttpResponse("200 OK", "name=VEXAL\n"), "update check failed", HOST_MSG_ERROR},
      {"error page", HttpResponse("404 Not Found", "version=2.62\n"), "update check failed", HOST_MSG_ERROR},
      {"newer version", HttpResponse("200 OK", kNewer), nullptr, 0},
  };
  auto server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTestClearMessages();
    ClearRecordedUpdateDialogRequests();
    server->Respond(c.response);
    UpdateInfo info;
    EXPECT_TRUE(RunUpdateCheck(info));
    EXPECT_EQ(HostGetBusyState(), 2);
    if (c.message) {
      ASSERT_EQ(HostTestMessages().size(), 1u);
      EXPECT_EQ(HostTestMessages()[0].text, c.message);
      EXPECT_EQ(HostTestMessages()[0].style, c.style);
      EXPECT_TRUE(RecordedUpdateDialogRequests().empty());
    } else {
      EXPECT_TRUE(HostTestMessages().empty());
      ASSERT_EQ(RecordedUpdateDialogRequests().size(), 1u);
      const UpdateDialogRequest& shown = RecordedUpdateDialogRequests()[0];
      EXPECT_EQ(shown.version, "2.70");
      EXPECT_EQ(shown.date, "2026-06-01");
      EXPECT_EQ(shown.download, "https://www.vexal.example/get");
    }
  }
  EXPECT_TRUE(HostTestWebAddresses().empty());

  // A dialog that cannot be shown is the one way the check answers false.
  server->Serve(kNewer);
  SetUpdateDialogPresenter(CountingPresenter);
  for (const bool answer : {true, false}) {
    g_presenterAnswer = answer;
    UpdateInfo info;
    EXPECT_EQ(RunUpdateCheck(info), answer);
  }
  EXPECT_EQ(g_presented, 2);
}

TEST_F(UpdateDownloadTest, OnlyAnUnknownFileVersionStartsTheCheck) {
  auto server = StartServer();
  server->Serve(kNewer);
  HostTestSetResourceString(RESULT_VERSION_UNKNOWN, "unknown version");
  for (const int32_t code : {RESULT_VERSION_TOO_OLD, RESULT_NOT_A_SCENE_FILE, RESULT_CANCELED, -1})
    EXPECT_TRUE(ReportImportResult(code));
  EXPECT_TRUE(server->Requests().empty());
  HostTestClearMessages();

  EXPECT_TRUE(ReportImportResult(RESULT_VERSION_UNKNOWN));
  // The reason first, then the check, whose file is gone again.
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].text, "unknown version");
  EXPECT_EQ(server->Requests(), std::vector<std::string>{kRequestLine});
  ASSERT_EQ(RecordedUpdateDialogRequests().size(), 1u);
  EXPECT_EQ(RecordedUpdateDialogRequests()[0].version, "2.70");
  EXPECT_EQ(VersionFilesLeft(), std::vector<std::string>{});
}

}  // namespace
