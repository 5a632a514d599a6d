// Folders and whole-file operations over the POSIX file system.
#include "host/HostFolders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "HostInternal.h"
#include "floor/Placing.h"
#include "floor/ReplacingFile.h"
#include "floor/Stop.h"
#include "floor/StopList.h"
#include "host/HostSteps.h"
#include "host/HostTest.h"

namespace {

bool StatMode(const HostPath& p, mode_t* mode) {
  if (p.text.empty()) return false;
  struct stat st {};
  if (::stat(HostNativePath(p).c_str(), &st) != 0) return false;
  *mode = st.st_mode;
  return true;
}

constexpr mode_t kSharedFolder = 0777;    // narrowed by the user's umask
constexpr mode_t kPrivateFolder = 0700;   // what the XDG rules ask of a user's folders
constexpr const char* kHostFolderName = "vexal-host";

// `made`, when given, says whether this call made it (rather than finding it there).
// The folder made, or there already; false with errno. `went`: the folder was made or
// found and was gone at the look after it (another run took it back between the two).
bool MakeOne(const std::string& native, mode_t mode = kSharedFolder, bool* made = nullptr, bool* went = nullptr) {
  const bool isNew = vxfloor::Sys().MakeFolder(native.c_str(), mode) == 0;
  if (made) *made = isNew;
  if (isNew || errno == EEXIST) {
    struct stat st {};
    if (vxfloor::Sys().Stat(native.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      errno = EEXIST;  // something else has the name
    } else if (errno == ENOENT && vxfloor::Sys().LinkStat(native.c_str(), &st) != 0 && errno == ENOENT) {
      if (went) *went = true;  // nothing at the name now: not a link that leads nowhere
    } else {
      errno = EEXIST;
    }
  }
  return false;
}

// Why the folder `native` is not there after MakeOne failed with `error`: what has its
// name, or the folder in which it could not be made, or the system's reason.
std::string WhyNotMade(const std::string& native, int error) {
  struct stat st {};
  if (error == EEXIST) {
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return native + (::stat(native.c_str(), &st) == 0 ? " is a link to something that is not a folder"
                                                          : " is a link that leads nowhere");
    if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return native + " is a file, not a folder";
    return native + " is not a folder";
  }
  // The folder above refused the new entry.
  if (error == EACCES || error == EPERM || error == EROFS) {
    const size_t slash = native.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    return "no folder can be made in " + parent + ": " + vxfloor::SystemWords(error);
  }
  return native + " cannot be made: " + vxfloor::SystemWords(error);
}

// The folder and every missing parent, each made with `mode`; `why`, when given,
// receives the reason of a failure, and `madeHere` the folders this call made, each with
// what it was as it was made. A part whose folder went between its making or finding and
// the part's own making (another run took back a folder it had made), or that went itself
// between its making and the look at it, makes the path again from its start, a few
// times at most.
bool MakePath(std::string native, mode_t mode, std::string* why = nullptr,
              std::vector<HostMadeFolder>* madeHere = nullptr) {
  constexpr int kMostTries = 8;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  bool parentWent = false;
  auto made = [&](const std::string& part, bool hasParent) {
    bool isNew = false;
    bool went = false;
    // A stop waits from just before the making until the folder is on the stop list, which
    // it then takes back: one that came in between left it.
    std::optional<vxfloor::StopSignalsHeld> held;
    if (madeHere) held.emplace();
    if (MakeOne(part, mode, &isNew, &went)) {
      if (isNew && madeHere) HostReached(HostStep::FolderMade, part.c_str());
      struct stat st {};
      if (isNew && madeHere && vxfloor::Sys().LinkStat(part.c_str(), &st) == 0) {
        madeHere->push_back(HostMadeFolder{HostPath::Native(part), HostFileIdentity::Of(st)});
        // A stop takes it back, innermost first, while it is still empty and still the one
        // made, until the run has settled its folders itself (HostMadeFoldersSettled).
        vxfloor::StopList::AddFolder(part, HostFileIdentity::Of(st));
      }
      return true;
    }
    parentWent = (hasParent && errno == ENOENT) || went;
    if (why) *why = WhyNotMade(part, errno);
    return false;
  };
  auto makeAll = [&] {
    bool hasParent = false;
    // Every prefix that ends before a separator is a parent to make first.
    for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1)) {
      if (native[at - 1] == '/') continue;
      if (!made(native.substr(0, at), hasParent)) return false;
      hasParent = true;
    }
    return made(native, hasParent);
  };
  for (int tries = 1;; ++tries) {
    parentWent = false;
    if (makeAll()) return true;
    if (!parentWent || tries == kMostTries) return false;
  }
}

const char* AbsoluteSetting(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

std::string HomeFolder() {
  if (const char* home = AbsoluteSetting("HOME")) return home;
  const passwd* account = ::getpwuid(::getuid());
  return account && account->pw_dir && account->pw_dir[0] == '/' ? account->pw_dir : "";
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A setting given as a relative path is passed over, as the XDG rules ask; the user hears
// of it once in a run, with where the preferences are instead (`folder`, empty without a
// home).
void SayRelativeSettingsOnce(const std::string& folder) {
  static std::atomic<bool> said{false};
  const auto relative = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    return value && *value && *value != '/' ? value : nullptr;
  };
  const char* xdg = relative("XDG_CONFIG_HOME");
  const char* home = relative("HOME");
  if ((!xdg && !home) || said.exchange(true)) return;
  const auto echo = [](const char* value) { return "\"" + EscapeControls(vxfloor::CutEcho(value)) + "\""; };
  std::string line = "vexal-host: ";
  if (xdg) line += "XDG_CONFIG_HOME " + echo(xdg);
  if (xdg && home) line += " and ";
  if (home) line += "HOME " + echo(home);
  line +=
      xdg && home ? " are not absolute paths and are passed over: " : " is not an absolute path and is passed over: ";
  line += folder.empty() ? "there is no home folder to hold the preferences"
                         : "the preferences are in " + EscapeControls(folder);
  vxfloor::WriteWhole(STDERR_FILENO, {line, "\n"});
}

// Where the preferences folder is, made or not; empty without a home.
std::string PreferencesFolderName() {
  std::string config;
  if (const char* xdg = AbsoluteSetting("XDG_CONFIG_HOME")) {
    config = xdg;
  } else {
    const std::string home = HomeFolder();
    const std::string folder = home.empty() ? "" : WithoutTrailingSeparators(home) + "/.config/" + kHostFolderName;
    SayRelativeSettingsOnce(folder);
    return folder;
  }
  return WithoutTrailingSeparators(config) + "/" + kHostFolderName;
}

HostPath PreferencesFolder() {
  const std::string folder = PreferencesFolderName();
  if (folder.empty() || !MakePath(folder, kPrivateFolder)) return HostPath{};
  return HostPath::Native(folder);
}

// The shared temporary folder holds one folder per user, as the platform's own
// per-user temporary folders are kept: what one user's host writes there is not
// another's to read, plant or replace. A TMPDIR that names no folder is passed over
// for /tmp, as most programs do: the host makes its own folder and nothing above it.
HostPath TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  struct stat st {};
  const bool named = tmp && *tmp && ::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode);
  const std::string shared = named ? WithoutTrailingSeparators(tmp) : "/tmp";
  const std::string folder = (shared == "/" ? "" : shared) + "/" + kHostFolderName + "-" + std::to_string(::geteuid());
  // What stands in the way is the caller's to judge and to name: a file planted at the
  // folder's name is refused as what it is, a folder that cannot be made with the reason.
  MakeOne(folder, kPrivateFolder);
  return HostPath::Native(folder);
}

int64_t g_testUserId = -1;

bool IsTheUser(uid_t owner) {
  return g_testUserId >= 0 ? static_cast<int64_t>(owner) == g_testUserId : owner == ::geteuid();
}

// The folders above an absolute path, nearest first, as the path names them.
std::vector<std::string> FoldersAbove(std::string path) {
  std::vector<std::string> above;
  while (path.size() > 1) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    path.resize(slash == 0 ? 1 : slash);
    path = WithoutTrailingSeparators(path);
    above.push_back(path);
  }
  return above;
}

// A folder above a kept one is safe when nobody but root and the user can replace or
// rename what it holds. A link there is judged by the folder that holds it and by where
// it leads (the resolved path is walked as well).
bool SafeAbove(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && !IsTheUser(st.st_uid)) return false;
  return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Every folder above `path`, as named and as its links resolve; the first unsafe one
// goes to `exposed`.
bool SafePathAbove(const std::string& path, std::string* exposed) {
  std::string absolute = path;
  if (absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    absolute = WithoutTrailingSeparators(cwd) + "/" + absolute;
  }
  std::vector<std::string> folders = FoldersAbove(absolute);
  if (folders.empty()) return true;
  char resolved[PATH_MAX];
  if (!::realpath(folders.front().c_str(), resolved)) {
    *exposed = folders.front();
    return false;
  }
  folders.push_back(resolved);
  for (std::string& above : FoldersAbove(resolved)) folders.push_back(std::move(above));
  for (const std::string& folder : folders) {
    if (!SafeAbove(folder)) {
      *exposed = folder;
      return false;
    }
  }
  return true;
}

std::map<int32_t, HostPath>& FolderOverrides() {
  static std::map<int32_t, HostPath> overrides;
  return overrides;
}

}  // namespace

bool HostPathIsFolder(const HostPath& p) {
  mode_t mode = 0;
  return StatMode(p, &mode) && S_ISDIR(mode);
}

bool HostPathIsFile(const HostPath& p) {
  mode_t mode = 0;
  return StatMode(p, &mode) && S_ISREG(mode);
}

bool HostCreateFolder(const HostPath& p) {
  if (p.text.empty()) return false;
  std::string native = HostNativePath(p);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return MakeOne(native);
}

bool HostCreateFolderPath(const HostPath& p, HostString* reason, std::vector<HostMadeFolder>* made) {
  std::string why = "no folder is named";
  const bool there = !p.text.empty() && MakePath(HostNativePath(p), kSharedFolder, &why, made);
  if (there) return true;
  if (reason) *reason = HostStringFromCString(why.c_str(), HOST_ENC_UTF8);
  return false;
}

void HostMadeFoldersSettled() { vxfloor::StopList::ForgetFolders(); }

// The system removes a folder by its name only; what has the name is compared with what
// the run made as close before as it can be, so that a folder put there since is kept.
bool HostRemoveMadeFolder(const HostMadeFolder& folder) {
  if (folder.path.text.empty()) return false;
  const std::string native = WithoutTrailingSeparators(HostNativePath(folder.path));
  vxfloor::System& system = vxfloor::Sys();
  HostReached(HostStep::FolderTakeBack, native.c_str());
  struct stat st {};
  if (system.LinkStat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || HostFileIdentity::Of(st) != folder.identity)
    return false;
  return system.RemoveFolder(native.c_str()) == 0;
}

namespace {

const vxfloor::Writer& WriterOf(HostFileRole role) {
  return role == HostFileRole::MaterialFile ? vxfloor::kMaterialFileWriter : vxfloor::kTextureWriter;
}

}  // namespace

bool HostRenameFile(const HostPath& from, const HostPath& to, HostFileRole role, HostString* reason) {
  int error = ENOENT;
  vxfloor::WriteRefusal refusal;
  if (!from.text.empty() && !to.text.empty()) {
    const std::string native = HostNativePath(from);
    const std::string target = HostNativePath(to);
    try {
      error = vxfloor::PlaceFile(native, target, WriterOf(role), &refusal);
    } catch (const std::bad_alloc&) {
      error = ENOMEM;  // the words of a refusal: nothing was renamed
    }
    if (error == 0) {
      vxfloor::StopList::Forget(native);  // a new file is finished once it has its name
      try {
        vxfloor::RunFileAt(target, "the file", vxfloor::RunUse::Writes);
      } catch (const std::bad_alloc&) {
        // In place all the same; only no save is kept from it.
      }
      return true;
    }
  }
  if (reason)
    *reason = HostStringFromCString(refusal ? refusal.why.c_str() : vxfloor::SystemWords(error).c_str(), HOST_ENC_UTF8);
  return false;
}

HostReplaceStep HostReplaceFile(const HostPath& target, HostFileRole role, const void* data, size_t size,
                                HostString* reason) {
  HostReplaceStep step = HostReplaceStep::None;
  std::string why;
  const auto words = [](int error) { return error != 0 ? vxfloor::SystemWords(error) : std::string(); };
  try {
    const std::string native = target.text.empty() ? std::string() : HostNativePath(target);
    const std::string_view bytes(static_cast<const char*>(data), size);
    const vxfloor::WholeFile file =
        vxfloor::WriteWholeFile(native, WriterOf(role), [bytes](const vxfloor::WriteBytes& put) { return put(bytes); });
    using Stopped = vxfloor::WholeFile::Stopped;
    if (file.Placed()) {
      try {
        vxfloor::RunFileAt(native, "the file", vxfloor::RunUse::Writes);
      } catch (const std::bad_alloc&) {
        // In place all the same; only no save is kept from it.
      }
    } else {
      // Write: the bytes, or the close.
      step = file.stopped == Stopped::kCreate   ? HostReplaceStep::Create
             : file.stopped == Stopped::kRename ? HostReplaceStep::Rename
                                                : HostReplaceStep::Write;
      why = file.refusal ? file.refusal.why : words(file.systemError);
    }
  } catch (const std::bad_alloc&) {
    step = HostReplaceStep::Memory;
    why.clear();
  }
  if (step != HostReplaceStep::None && reason) *reason = HostStringFromCString(why.c_str(), HOST_ENC_UTF8);
  return step;
}

bool HostFileMayBeReplaced(const HostPath& target, HostFileRole role, HostString* reason) {
  const vxfloor::WriteRefusal refusal = vxfloor::WhyNotReplaceable(target, WriterOf(role));
  if (refusal && reason) *reason = HostStringFromCString(refusal.why.c_str(), HOST_ENC_UTF8);
  return !refusal;
}

std::vector<std::string> HostFolderNames(const std::string& nativeFolder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(nativeFolder.c_str()), ::closedir);
  if (!dir) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get()))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  return names;
}

struct HostFolderBrowser {
  DIR* dir = nullptr;
};

HostFolderBrowser* HostFolderBrowseOpen(const HostPath& folder) {
  if (folder.text.empty()) return nullptr;
  DIR* dir = ::opendir(HostNativePath(folder).c_str());
  if (!dir) return nullptr;
  auto* browser = new (std::nothrow) HostFolderBrowser{dir};
  if (!browser) ::closedir(dir);
  return browser;
}

bool HostFolderBrowseNext(HostFolderBrowser* browser, HostPath* name) {
  if (!browser || !name) return false;
  while (const dirent* entry = ::readdir(browser->dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    try {
      name->text = entry->d_name;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  return false;
}

void HostFolderBrowseClose(HostFolderBrowser* browser) {
  if (!browser) return;
  ::closedir(browser->dir);
  delete browser;
}

HostFolderPrivacy HostCheckPrivateFolder(const HostPath& p, HostFolderRule rule, HostPath* exposedBy) {
  if (p.text.empty()) return HOST_FOLDER_ABSENT;
  const std::string native = WithoutTrailingSeparators(HostNativePath(p));
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return HOST_FOLDER_ABSENT;
  if (S_ISLNK(st.st_mode)) return HOST_FOLDER_LINK;
  if (!S_ISDIR(st.st_mode)) return HOST_FOLDER_NOT_FOLDER;
  if (!IsTheUser(st.st_uid)) return HOST_FOLDER_FOREIGN;
  const mode_t denied = rule == HOST_FOLDER_CLOSED ? 077 : 022;
  if ((st.st_mode & denied) != 0) return HOST_FOLDER_OPEN;
  std::string exposed;
  if (!SafePathAbove(native, &exposed)) {
    if (exposedBy) exposedBy->text = exposed;
    return HOST_FOLDER_EXPOSED;
  }
  return HOST_FOLDER_PRIVATE;
}

bool HostCreatePrivateFolder(const HostPath& p, HostString* reason) {
  errno = ENOENT;
  if (!p.text.empty() && MakeOne(WithoutTrailingSeparators(HostNativePath(p)), kPrivateFolder)) return true;
  if (reason)
    *reason =
        HostStringFromCString(errno == EEXIST ? "not a folder" : vxfloor::SystemWords(errno).c_str(), HOST_ENC_UTF8);
  return false;
}


void HostTestSetUserId(int64_t uid) { g_testUserId = uid < 0 ? -1 : uid; }

HostPath HostPreferencesFolderUnmade() {
  auto found = FolderOverrides().find(HOST_FOLDER_PREFS);
  return found != FolderOverrides().end() ? found->second : HostPath::Native(PreferencesFolderName());
}

std::string HostWhyNoPreferencesFolder() {
  const std::string folder = PreferencesFolderName();
  if (folder.empty()) return "there is no home folder to hold the preferences folder";
  std::string why;
  if (MakePath(folder, kPrivateFolder, &why)) return "";
  return "the preferences folder " + folder + " cannot be made: " + why;
}

HostPath HostGetFolder(int32_t kind) {
  auto found = FolderOverrides().find(kind);
  if (found != FolderOverrides().end()) return found->second;
  switch (kind) {
    case HOST_FOLDER_PREFS: return PreferencesFolder();
    case HOST_FOLDER_TEMP: return TemporaryFolder();
    default: return HostPath{};
  }
}

void HostTestSetFolder(int32_t kind, const HostPath& p) {
  if (p.text.empty())
    FolderOverrides().erase(kind);
  else
    FolderOverrides()[kind] = p;
}
