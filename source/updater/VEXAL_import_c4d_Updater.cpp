#include "VEXAL_import_c4d_Updater.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "VEXAL_import_c4d_IniReader.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_ToolCommand.h"
#include "VEXAL_import_c4d_UpdateDialog.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostFolders.h"
#include "host/HostHost.h"
#include "host/HostSystem.h"
#include "vexc4d_Console.h"
#include "vexc4d_StringUtf8.h"

namespace {

constexpr int32_t kMaxTimeoutMs = 600000;
constexpr int kVersionFileNameTries = 8;  // names of its own a check tries before it gives up
constexpr double kMaxPublishedVersion = 10000.0;
constexpr size_t kMaxVersionTextLength = 16;

std::vector<UpdateDialogRequest>& Recorded() {
  static std::vector<UpdateDialogRequest> recorded;
  return recorded;
}

bool RecordUpdateDialogRequest(const UpdateInfo& info) {
  Recorded().push_back({info.version.Utf8(), info.date.Utf8(), info.download.Utf8()});
  return true;
}

UpdateDialogPresenter g_presenter = RecordUpdateDialogRequest;

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// A whole decimal number of milliseconds within range, else the fallback.
int32_t TimeoutSetting(const char* name, int32_t fallback) {
  const char* text = Setting(name);
  if (!text) return fallback;
  const std::string_view s(text);
  int32_t ms = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), ms);
  if (ec != std::errc() || end != s.data() + s.size() || ms < 1 || ms > kMaxTimeoutMs) return fallback;
  return ms;
}

// Host name, IPv4 or bracketed IPv6 address, optional port: nothing that could add a
// user, a path or a query to the address.
bool IsPlainServer(std::string_view server) {
  if (server.empty()) return false;
  for (const char c : server) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// The server the check asks: the setting, else the published one.
const char* UpdateServer() {
  const char* server = Setting("VEXAL_UPDATE_SERVER");
  return server ? server : kUpdateServer;
}

// Why the check failed, in the console beside the box that says it did: the box is the
// user's, the line tells what to mend. What it echoes is escaped (ConsolePrintText).
void SayWhyTheCheckFailed(const std::string& why) { ConsolePrintText("update check failed: " + why); }

void StartCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct DownloadSink {
  int fd = -1;
  int64_t written = 0;
  int64_t maxBytes = 0;
  bool tooLarge = false;
  int writeError = 0;  // errno of a write that failed
};

// The transfer's write callback: appends the received bytes to the file. Returning
// fewer bytes than offered aborts the transfer, which is how the size cap and a write
// error end it.
size_t WriteDownloadData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t bytes = size * count;
  if (static_cast<int64_t>(bytes) > sink->maxBytes - sink->written) {
    sink->tooLarge = true;
    return 0;
  }
  for (size_t done = 0; done < bytes;) {
    const ssize_t wrote = ::write(sink->fd, data + done, bytes - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      sink->writeError = wrote < 0 ? errno : ENOSPC;
      return 0;
    }
    done += static_cast<size_t>(wrote);
  }
  sink->written += static_cast<int64_t>(bytes);
  return bytes;
}

// "5 s", "0.25 s": a time the settings give in milliseconds.
std::string Seconds(int32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
  return text;
}

// The time-out that ran out, in words that tell it apart: the connection's while the
// connection (its secure handshake among it) was not made and it is the shorter one, else
// the whole transfer's, which a server still sending also meets.
std::string TimeoutThatRanOut(CURL* curl, const UpdateTransfer& transfer) {
  curl_off_t secured = 0;
  curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &secured);
  if (secured == 0 && transfer.connectTimeoutMs <= transfer.totalTimeoutMs)
    return "the connection was not made within " + Seconds(transfer.connectTimeoutMs);
  return "the transfer did not end within " + Seconds(transfer.totalTimeoutMs);
}

// Why the transfer failed, in the programs' words: the system's reason where the
// connection or the file met one (UpdateSystemWords), else what the transfer met.
std::string TransferFailure(CURLcode result, CURL* curl, const UpdateTransfer& transfer, const DownloadSink& sink) {
  long systemError = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &systemError);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return TimeoutThatRanOut(curl, transfer);
    case CURLE_COULDNT_RESOLVE_HOST: return "the server's name is not known";
    case CURLE_COULDNT_CONNECT:
      return "the server cannot be reached" +
             (systemError != 0 ? ": " + UpdateSystemWords(static_cast<int>(systemError)) : std::string());
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate is not trusted";
    case CURLE_SSL_CONNECT_ERROR: return "no secure connection could be made with the server";
    case CURLE_SSL_CACERT_BADFILE:
      // The file was read; the library found no certificate in it.
      if (!transfer.caFile.empty()) return "the certificate file " + transfer.caFile + " holds no certificate";
      break;
    case CURLE_HTTP_RETURNED_ERROR: return "the server answered HTTP status " + std::to_string(status);
    case CURLE_FILESIZE_EXCEEDED:
      return "the version file is larger than " + std::to_string(transfer.maxBytes) + " bytes";
    case CURLE_WRITE_ERROR:
      if (sink.tooLarge) return "the version file is larger than " + std::to_string(transfer.maxBytes) + " bytes";
      break;
    case CURLE_OUT_OF_MEMORY: return "out of memory";
    default: break;
  }
  // What the transfer says of anything else, as a line of ours goes on.
  std::string words = curl_easy_strerror(result);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return "the transfer failed: " + words;
}

// ".<process id>.<16 hex digits>": a name no other check, in this process or another,
// is about to take.
std::string OwnSuffix() {
  std::random_device random;
  const uint64_t high = random();
  const uint64_t bits = (high << 32) ^ random();
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(bits));
  return suffix;
}

// The most a file of certificate authorities may hold: the system's whole bundle is a
// fraction of it.
constexpr int64_t kMaxAuthoritiesBytes = int64_t{16} << 20;

// The authorities the setting names, read through the host's one open (a regular file
// only, never waited on); false with the host's words for why not.
bool ReadAuthorities(const std::string& path, std::string* bytes, std::string* why) {
  HostFile* file = HostFileAlloc();
  if (!file) {
    *why = "out of memory";
    return false;
  }
  bool read = HostFileOpenRead(file, HostPath::Native(path.c_str()));
  if (!read) *why = HostFileOpenFailure(file);
  const int64_t length = read ? HostFileGetLength(file) : 0;
  if (read && (length <= 0 || length > kMaxAuthoritiesBytes)) {
    *why = length <= 0 ? "it is empty" : "it is larger than a file of authorities can be";
    read = false;
  }
  if (read) {
    bytes->resize(static_cast<size_t>(length));
    read = HostFileReadBytes(file, bytes->data(), length) == length;
    if (!read) *why = "it cannot be read";
  }
  HostFileFree(file);
  return read;
}

bool ConfigureTransfer(CURL* curl, const char* url, const UpdateTransfer& transfer, DownloadSink* sink,
                       const std::string& authorities) {
  bool ok = curl_easy_setopt(curl, CURLOPT_URL, url) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK;
  if (!transfer.caFile.empty()) {
    // Handed over as bytes: the library would open the file itself, and wait on a FIFO.
    curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_COPY};
    ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.connectTimeoutMs)) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer.totalTimeoutMs)) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBytes)) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteDownloadData) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink) == CURLE_OK;
  return ok;
}

UpdateCheckResult Compare(int32_t published) {
  if (published == RUNNING_VERSION) {
    ConsolePrint("Network Version: You already have the newest version");
    return UPDATE_CHECK_CURRENT;
  }
  if (published > RUNNING_VERSION) {
    ConsolePrint("Network Version: You are running an OLD version, Updating...");
    return UPDATE_CHECK_NEWER;
  }
  ConsolePrint("Network Version: Bigger! Interesting");
  return UPDATE_CHECK_OLDER;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

UpdateTransfer ReadUpdateTransferSettings() {
  UpdateTransfer transfer;
  if (const char* ca = Setting("VEXAL_UPDATE_CA_FILE")) transfer.caFile = ca;
  transfer.connectTimeoutMs = TimeoutSetting("VEXAL_UPDATE_CONNECT_TIMEOUT_MS", transfer.connectTimeoutMs);
  transfer.totalTimeoutMs = TimeoutSetting("VEXAL_UPDATE_TIMEOUT_MS", transfer.totalTimeoutMs);
  return transfer;
}

std::string MakeUpdateUrl(const std::string& server, int32_t release) {
  if (!IsPlainServer(server)) return {};
  char path[kMaxUrlLength + 1];
  std::snprintf(path, sizeof path, kUpdatePathFormat, release);
  std::string url = "https://" + server + path;
  // A cut address would ask the server for some other file.
  if (url.size() > kMaxUrlLength) return {};
  return url;
}

UpdateInfo::UpdateInfo() : transfer(ReadUpdateTransferSettings()) {
  url = MakeUpdateUrl(UpdateServer(), HOST_RELEASE);
  // Without a host folder the file would land wherever the process happens to be.
  folder = HostGetFolder(UPDATE_FOLDER_KIND);
}

std::string UpdateSystemWords(int error) {
  if (error == ENOSPC) return "no space left on the device";
  // A missing part of the path reads as the host says it when it opens a file.
  if (error == ENOENT || error == ENOTDIR) return "no such file";
  // As every refusal of the host calls one.
  if (error == EISDIR) return "a folder";
  std::string words = std::strerror(error);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

namespace {

// The process id of a name that is the version file's and a check's suffix exactly, as
// OwnSuffix makes it; 0 for any other name.
pid_t CheckOfName(std::string_view name) {
  const std::string_view published = kVersionFileName;
  if (!name.starts_with(published) || name.size() <= published.size() || name[published.size()] != '.') return 0;
  name.remove_prefix(published.size() + 1);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || name[0] == '0') return 0;
  long pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dot, pid);
  if (ec != std::errc() || end != name.data() + dot || pid <= 0 || pid > INT32_MAX) return 0;
  const std::string_view random = name.substr(dot + 1);
  constexpr size_t kRandomDigits = 16;
  if (random.size() != kRandomDigits) return 0;
  for (const char c : random)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

void RemoveVersionFilesOfEndedChecks(const HostPath& folder) {
  const int at = ::open(folder.text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return;
  DIR* entries = ::fdopendir(at);
  if (!entries) {
    ::close(at);
    return;
  }
  std::vector<std::string> ended;
  while (const dirent* entry = ::readdir(entries)) {
    const pid_t pid = CheckOfName(entry->d_name);
    if (pid != 0 && ::kill(pid, 0) == -1 && errno == ESRCH) ended.emplace_back(entry->d_name);
  }
  // A check makes its file regular, and new: a name of that form that is anything else
  // is not one a check left.
  for (const std::string& name : ended) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(at, name.c_str(), 0);
  }
  ::closedir(entries);
}

bool VersionFile::Make(const HostPath& folder, std::string* why) {
  Remove();
  RemoveVersionFilesOfEndedChecks(folder);
  const std::string published = HostPathJoin(folder, HostStringFromCString(kVersionFileName, HOST_ENC_TEXT)).text;
  for (int tries = 0; tries < kVersionFileNameTries; ++tries) {
    const HostPath path = folder.WithText(published + OwnSuffix());
    // Held for removal before it is made: a stop during the check leaves none.
    HostHoldTemporaryFile(path);
    const int fd = ::open(path.text.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      path_ = path;
      return true;
    }
    const int error = errno;
    // Whatever has the name is not this check's to remove.
    HostLetGoTemporaryFile(path);
    if (error != EEXIST) {
      *why = "the version file cannot be written to " + path.text + ": " + UpdateSystemWords(error);
      return false;
    }
  }
  *why = "the version file cannot be written in " + folder.text + ": every name of its own tried there is taken";
  return false;
}

void VersionFile::Remove() {
  // Only the file this check made goes: whatever has taken its name since stays.
  struct stat made {};
  struct stat named {};
  const bool ours = fd_ >= 0 && ::fstat(fd_, &made) == 0 && ::lstat(path_.text.c_str(), &named) == 0 &&
                    made.st_dev == named.st_dev && made.st_ino == named.st_ino;
  if (ours) HostFileDelete(path_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  HostLetGoTemporaryFile(path_);
  path_ = HostPath{};
}

int32_t DownloadFile(int fd, const std::string& name, const char* url, const UpdateTransfer& transfer) {
  if (fd < 0 || !url || !*url) return 0;
  StartCurlOnce();
  std::string authorities;
  std::string unread;
  if (!transfer.caFile.empty() && !ReadAuthorities(transfer.caFile, &authorities, &unread)) {
    SayWhyTheCheckFailed("the certificate file " + transfer.caFile + " cannot be read: " + unread);
    return 0;
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return 0;

  DownloadSink sink{fd, 0, transfer.maxBytes};
  CURLcode result = CURLE_FAILED_INIT;
  long status = 0;
  std::string failure;
  if (ConfigureTransfer(curl.get(), url, transfer, &sink, authorities)) {
    result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  }
  if (sink.writeError != 0)
    failure = "the version file cannot be written to " + name + ": " + UpdateSystemWords(sink.writeError);
  else if (result != CURLE_OK)
    failure = TransferFailure(result, curl.get(), transfer, sink);
  // A redirect or an empty answer is not the version file either.
  if (failure.empty() && status != 200) failure = "the server answered HTTP status " + std::to_string(status);
  if (!failure.empty()) {
    SayWhyTheCheckFailed(failure);
    return 0;
  }
  return 1;
}

bool ParsePublishedVersion(const HostString& text, int32_t* hundredths) {
  const std::string utf8 = text.Utf8();
  if (utf8.empty() || utf8.size() > kMaxVersionTextLength) return false;
  size_t digits = 0;
  size_t points = 0;
  for (const char c : utf8) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else
      return false;
  }
  if (digits == 0 || points > 1) return false;
  bool error = false;
  const double value = HostStringToFloat(text, &error);
  // The range check keeps the conversion to an integer defined.
  if (error || !(value >= 0.0 && value < kMaxPublishedVersion)) return false;
  *hundredths = static_cast<int32_t>(value * 100.0 + 0.0001);
  return true;
}

UpdateCheckResult ReadVersionFile(UpdateInfo& info) {
  IniReader reader(info.file.Descriptor());
  if (reader.Error() != 0) {
    SayWhyTheCheckFailed("the downloaded version file cannot be read");
    return UPDATE_CHECK_FAILED;
  }
  info.name = reader.GetString("name", HostString::Empty());
  info.version = reader.GetString("version", HostString::Empty());
  info.date = reader.GetString("date", HostString::Empty());
  info.download = reader.GetString("download", HostStringFromCString(kUnknownDownload, HOST_ENC_TEXT));
  reader.Close();

  // An error page or a file without a usable version proves nothing about being
  // up to date.
  int32_t published = 0;
  if (!ParsePublishedVersion(info.version, &published)) {
    SayWhyTheCheckFailed(info.version.Length() == 0
                             ? std::string("the version file holds no version")
                             : "the version file holds no usable version (\"" + info.version.Utf8() + "\")");
    return UPDATE_CHECK_FAILED;
  }
  return Compare(published);
}

UpdateCheckResult CheckNetworkVersion(UpdateInfo& info) {
  if (info.url.empty()) {
    const std::string server = UpdateServer();
    SayWhyTheCheckFailed("the update server \"" + server + "\" is refused: " +
                         (IsPlainServer(server) ? "the address would be too long"
                                                : "a host name or address and a port are taken, nothing else"));
    return UPDATE_CHECK_FAILED;
  }
  if (info.folder.text.empty()) {
    SayWhyTheCheckFailed("there is no folder to put the version file in");
    return UPDATE_CHECK_FAILED;
  }
  std::string why;
  if (!info.file.Make(info.folder, &why)) {
    SayWhyTheCheckFailed(why);
    return UPDATE_CHECK_FAILED;
  }
  if (!DownloadFile(info.file.Descriptor(), info.file.Path().text, info.url.c_str(), info.transfer))
    return UPDATE_CHECK_FAILED;
  return ReadVersionFile(info);
}

bool RunUpdateCheck(UpdateInfo& info) {
  HostSetBusyState(BUSY_WORKING);
  const UpdateCheckResult result = CheckNetworkVersion(info);
  HostSetBusyState(BUSY_IDLE);
  switch (result) {
    case UPDATE_CHECK_FAILED:
      HostErrorDialog(HostGetResourceString(IDS_UPDATE_FAILED));
      return true;
    case UPDATE_CHECK_NEWER:
      return ShowUpdateDialog(info);
    case UPDATE_CHECK_CURRENT:
    case UPDATE_CHECK_OLDER:
      break;
  }
  HostInfoDialog(HostGetResourceString(IDS_UPDATE_NOT_NEWER));
  return true;
}

bool RunUpdateCheckOnce() {
  UpdateInfo info;
  return RunUpdateCheck(info);
}

bool IsWebAddress(const HostString& address) {
  const std::string text = address.Utf8();
  std::string_view rest;
  if (StartsWithNoCase(text, "https://"))
    rest = std::string_view(text).substr(8);
  else if (StartsWithNoCase(text, "http://"))
    rest = std::string_view(text).substr(7);
  else
    return false;
  if (rest.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool OpenDownloadAddress(const UpdateInfo& info) {
  if (IsWebAddress(info.download)) return HostOpenWebAddress(info.download);
  ConsolePrintText("update check: the download address \"" + info.download.Utf8() +
                   "\" is not a web address; nothing is opened");
  return false;
}

void SetUpdateDialogPresenter(UpdateDialogPresenter presenter) {
  g_presenter = presenter ? presenter : RecordUpdateDialogRequest;
}

bool ShowUpdateDialog(const UpdateInfo& info) { return g_presenter(info); }

const std::vector<UpdateDialogRequest>& RecordedUpdateDialogRequests() { return Recorded(); }

void ClearRecordedUpdateDialogRequests() { Recorded().clear(); }

// --- the update command -----------------------------------------------------------------------

bool Updater::Run(HostDocument*) {
  HostRequestRedraw();
  return RunUpdateCheckOnce();
}

bool RegisterUpdater() {
  SetUpdateDialogPresenter(PresentUpdateDialog);
  return RegisterToolCommand(UPDATER_PLUGIN_ID, IDS_UPDATERNAME, "IDS_UPDATERNAME", IDS_UPDATERSTATUS,
                             "IDS_UPDATERSTATUS", "Vexal_update.tif",
                             std::unique_ptr<HostCommandData>(new (std::nothrow) Updater()));
}
