// The update check: downloads the small version file that the maker's update server
// publishes, reads the published version from it and compares it with this plug-in's
// version 2.62.
//
// One check lives for one call: download into a file of its own in the host's user
// folder, read it back, compare, show the outcome, and delete the file again when the
// UpdateInfo goes. It runs on the host's main thread and blocks it for the transfer,
// which is why every transfer is bounded: a connect time-out, a total time-out and a
// size cap.
//
// Settings, read from the environment when an UpdateInfo is made (unset or invalid
// values keep the built-in defaults):
//   VEXAL_UPDATE_SERVER              host name or address of the update server, with an
//                                    optional ":port" (default kUpdateServer). The
//                                    address is always https; a value with any other
//                                    character than letters, digits, '.', '-', ':', '[',
//                                    ']' is refused and the check fails.
//   VEXAL_UPDATE_CA_FILE             a PEM file of certificate authorities trusted in
//                                    place of the system's (for tests against a local
//                                    server with a certificate of their own), read
//                                    through the host's one open: anything but a regular
//                                    file fails the check, never waited on.
//   VEXAL_UPDATE_CONNECT_TIMEOUT_MS  connect time-out, 1 to 600000 ms (default 10000).
//   VEXAL_UPDATE_TIMEOUT_MS          time-out of the whole transfer, 1 to 600000 ms
//                                    (default 30000).
// Certificates are always verified, peer and host name alike; no setting turns that off.
//
// The update dialog (dialog 21500) is shown through a replaceable presenter, so that
// the dialog can be connected where the host's dialog toolkit lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_Version.h"
#include "host/HostFolders.h"
#include "host/HostPlugins.h"
#include "host/HostString.h"

// --- ids --------------------------------------------------------------------------
constexpr int32_t UPDATER_PLUGIN_ID = 1028635;
constexpr int32_t IDS_UPDATERNAME = 21000;
constexpr int32_t IDS_UPDATERSTATUS = 21001;
constexpr int32_t IDS_UPDATE_FAILED = 21002;      // error box after a failed check
constexpr int32_t IDS_UPDATE_NOT_NEWER = 21003;   // information box: nothing newer published
constexpr int32_t DLG_UPDATE = 21500;
constexpr int32_t IDC_UPDATE_LOGO = 21501;
constexpr int32_t IDC_UPDATE_RUNNING_VERSION = 21502;
constexpr int32_t IDC_UPDATE_PUBLISHED_VERSION = 21503;
constexpr int32_t IDC_UPDATE_DATE = 21504;
constexpr int32_t IDC_UPDATE_WEBLINK = 21505;
constexpr int32_t IDC_UPDATE_CLOSE = 21506;
constexpr int32_t IDC_UPDATE_DOWNLOAD = 21507;

// --- what is compared and where it comes from ---------------------------------------
constexpr int32_t HOST_RELEASE = 2026;
constexpr const char* kUpdateServer = "update.vexal.example";
constexpr const char* kUpdatePathFormat = "/files/updates/VEXAL_importer_for_C4D_R%d_version.ini";
constexpr const char* kVersionFileName = "VEXAL_importer_for_C4D_version.ini";
constexpr int32_t UPDATE_FOLDER_KIND = HOST_FOLDER_PREFS;  // the host folder the file is downloaded to
constexpr size_t kMaxUrlLength = 255;
constexpr const char* kVexalChangeLogAddress = "https://www.vexal.example/changelog.html";
constexpr const char* kUnknownDownload = "UNKNOWN";

// Bounds of one transfer.
struct UpdateTransfer {
  std::string caFile;               // empty: the system's authorities
  int32_t connectTimeoutMs = 10000;
  int32_t totalTimeoutMs = 30000;
  int64_t maxBytes = 64 * 1024;     // a version file is a few lines; more is refused
};

// Outcome of CheckNetworkVersion.
enum UpdateCheckResult : int32_t {
  UPDATE_CHECK_FAILED = 0,    // download, file, or no valid version in it
  UPDATE_CHECK_CURRENT = 1,   // the published version is 2.62
  UPDATE_CHECK_NEWER = 2,     // a newer version is published
  UPDATE_CHECK_OLDER = 3,     // the published version is older
};

// The check's own file for the download, beside the name the version file is published
// under: that name with a suffix of the run's own (".<process id>.<random>"), so that
// checks at once, in one process or in several sharing one preferences folder, never
// meet in one file. Held as a temporary of the run before it is made, made new (never
// over anything there, never through a link), read back through its own descriptor,
// and removed by the check that made it, never by another.
class VersionFile {
 public:
  VersionFile() = default;
  ~VersionFile() { Remove(); }
  VersionFile(const VersionFile&) = delete;
  VersionFile& operator=(const VersionFile&) = delete;

  // Makes a new file of this check's own in `folder`, open for reading and writing;
  // false with why not, in the programs' words, in `why`. What checks that ended without
  // removing theirs left there goes first (RemoveVersionFilesOfEndedChecks).
  bool Make(const HostPath& folder, std::string* why);
  // Closes and deletes the file this check made; nothing when it has none.
  void Remove();

  int Descriptor() const { return fd_; }
  const HostPath& Path() const { return path_; }

 private:
  int fd_ = -1;
  HostPath path_;
};

// Removes from `folder` every file a check that no longer runs left behind (SIGKILL, a
// crash, a power cut): a name that is exactly the version file's, ".", the process id
// in decimal, "." and 16 lowercase hex digits, where no process of that id runs on this
// machine. A running check's file stays, and so does every other name. The folder is
// kept as clean as a check that removed the one file before its download kept it.
void RemoveVersionFilesOfEndedChecks(const HostPath& folder);

// One check. The constructor fills url, folder and transfer from the settings;
// CheckNetworkVersion makes the file and fills the texts. Destroying it deletes the file.
class UpdateInfo {
 public:
  UpdateInfo();
  ~UpdateInfo() = default;
  UpdateInfo(const UpdateInfo&) = delete;
  UpdateInfo& operator=(const UpdateInfo&) = delete;

  HostString name;
  HostString version;
  HostString date;
  HostString download;
  std::string url;      // empty when the server setting is refused or the address too long
  HostPath folder;      // where the file goes; empty when the host has no folder for it
  VersionFile file;     // the check's own download
  UpdateTransfer transfer;
};

// The settings above as they stand in the environment now.
UpdateTransfer ReadUpdateTransferSettings();
// "https://<server>/files/updates/VEXAL_importer_for_C4D_R<release>_version.ini", or
// empty for a server text that is not a plain host[:port] or an address over 255 bytes.
std::string MakeUpdateUrl(const std::string& server, int32_t release);

// Downloads `url` into the open, empty file `fd`, which `name` names in what is said.
// 1 on success; 0 when the file cannot be written, the transfer fails or times out, the
// answer is not HTTP 200, or it is larger than transfer.maxBytes. A failure is said in
// the console as every failure of the check is, "update check failed: " and the reason in
// the programs' words ("the transfer did not end within 10 s"). The file may
// be left partly written on failure.
int32_t DownloadFile(int fd, const std::string& name, const char* url, const UpdateTransfer& transfer);

// The system's words for an errno value as a line of the check goes on, the words every
// program of the host uses ("no space left on the device", "no such file", "permission
// denied"), a folder called "a folder".
std::string UpdateSystemWords(int error);

// The published version as hundredths: decimal digits with at most one point, less than
// 10000, truncated after adding 0.0001 (2.615 gives 261). False for anything else.
bool ParsePublishedVersion(const HostString& text, int32_t* hundredths);

// Reads the check's downloaded file (info.file, through its descriptor) into the texts
// of info and compares the published version with the running one, printing the outcome
// to the console.
UpdateCheckResult ReadVersionFile(UpdateInfo& info);
// Removes the check's earlier file, makes a new one, downloads, then ReadVersionFile.
UpdateCheckResult CheckNetworkVersion(UpdateInfo& info);

// Runs the check with the host busy, then tells the user: an error box for a failed
// check, an information box when nothing newer is published, the update dialog when a
// newer version is. False only when the update dialog cannot be shown.
bool RunUpdateCheck(UpdateInfo& info);
// A whole check with an UpdateInfo of its own, deleted again afterwards.
bool RunUpdateCheckOnce();

// True for an http or https address without blanks or control characters: the only
// addresses that the update dialog hands to the browser.
bool IsWebAddress(const HostString& address);
// Opens info.download in the browser when it is such an address; else says on standard
// error that it is not one, naming it, and opens nothing.
bool OpenDownloadAddress(const UpdateInfo& info);

// --- the update dialog ----------------------------------------------------------------
// Shows the dialog for a newer version; false when it cannot be created or opened.
using UpdateDialogPresenter = bool (*)(const UpdateInfo& info);
// Null restores the default presenter, which only records the request (below).
void SetUpdateDialogPresenter(UpdateDialogPresenter presenter);
// Shows the dialog through the current presenter.
bool ShowUpdateDialog(const UpdateInfo& info);

struct UpdateDialogRequest {
  std::string version;
  std::string date;
  std::string download;
};
// Requests the default presenter received since the last clear.
const std::vector<UpdateDialogRequest>& RecordedUpdateDialogRequests();
void ClearRecordedUpdateDialogRequests();

// --- the update command (plug-in 1028635) ----------------------------------------------------
// Always enabled; a run is one whole check shown to the user.
class Updater final : public HostCommandData {
 public:
  bool Execute(HostDocument* doc) override { return Run(doc); }
  int32_t GetState(HostDocument*) override { return HOST_CMD_ENABLED; }
  // Asks the host to redraw, then RunUpdateCheckOnce: false only when the update dialog
  // could not be shown.
  bool Run(HostDocument* doc);
};

// Registers the command (name 21000, help 21001, icon "Vexal_update.tif") and makes
// the update dialog the check's presenter. The host's registration result.
bool RegisterUpdater();
