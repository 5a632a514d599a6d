// The containers the host keeps for plug-ins, by plug-in id, and the file in the
// preferences folder that keeps them from one run to the next.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "HostDocFileInternal.h"
#include "HostInternal.h"
#include "docfile/DocFile.h"
#include "docfile/DocFileContainer.h"
#include "host/HostData.h"
#include "host/HostFolders.h"

namespace {

using PrefsMap = std::map<int32_t, std::unique_ptr<HostContainer>>;

PrefsMap& Prefs() {
  static PrefsMap prefs;
  return prefs;
}

constexpr const char* kFileName = "preferences.json";
constexpr const char* kAsideSuffix = ".damaged";
constexpr const char* kFormatName = "vexal-host-preferences";
constexpr int32_t kFormatVersion = 1;
constexpr const char* kPlugins = "plugins";
constexpr mode_t kPrivateFile = 0600;

bool g_saidFolderOpen = false;

// The preferences file, or empty when there is no preferences folder. A folder that
// others may enter is the user's choice and used as it is; the user hears of it once.
std::string PrefsFile(std::vector<std::string>* notes) {
  const HostPath folder = HostGetFolder(HOST_FOLDER_PREFS);
  if (folder.text.empty()) return "";
  const std::string native = HostNativePath(folder);
  struct stat st {};
  if (!g_saidFolderOpen && HostCheckPrivateFolder(folder) == HOST_FOLDER_OPEN && ::stat(native.c_str(), &st) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    notes->push_back("the preferences folder " + native + " is open to others (mode " + mode +
                     "); it is used as it is");
    g_saidFolderOpen = true;
  }
  return native + "/" + kFileName;
}

enum class ReadState { Absent, Read, Failed };

ReadState ReadWhole(const std::string& path, std::string* text, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadState::Absent;
    *why = std::strerror(errno);
    return ReadState::Failed;
  }
  struct stat st {};
  ReadState state = ReadState::Read;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    state = ReadState::Failed;
  }
  char buffer[65536];
  while (state == ReadState::Read) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      state = ReadState::Failed;
    }
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return state;
}

// The containers of a preferences text; false and why when it is not one.
bool ParsePrefs(const std::string& text, PrefsMap* out, std::string* why) {
  docfile::Json doc;
  if (!docfile::Parse(text, &doc, why)) return false;
  docfile::Reader reader;
  const docfile::Where top;
  std::string format;
  int32_t version = 0;
  docfile::Members(reader, doc, top).String(docfile::key::format, &format).Int32(docfile::key::version, &version);
  if (!reader.Failed() && format != kFormatName)
    reader.Fail(top.At(docfile::key::format), "not " + std::string(kFormatName));
  if (!reader.Failed() && version != kFormatVersion) reader.Fail(top.At(docfile::key::version), "an unknown version");
  const docfile::Json* plugins = reader.Failed() ? nullptr : reader.Member(doc, kPlugins, top);
  if (plugins) {
    const docfile::Where at = top.At(kPlugins);
    reader.Each(*plugins, at, [&](const docfile::Json& entry, const docfile::Where& where) {
      int32_t id = 0;
      if (!docfile::Members(reader, entry, where).Int32(docfile::key::id, &id).Ok()) return false;
      const docfile::Json* data = reader.Member(entry, docfile::key::data, where);
      const docfile::Where dataAt = where.At(docfile::key::data);
      docfile::Container container;
      auto prefs = std::make_unique<HostContainer>();
      if (!data || !docfile::ReadContainer(reader, *data, dataAt, &container) ||
          !hostdoc::FromFile(container, {}, reader, dataAt, prefs.get()))
        return false;
      if (out->count(id)) return reader.Fail(where.At(docfile::key::id), "the id is there twice");
      (*out)[id] = std::move(prefs);
      return true;
    });
  }
  if (reader.Failed()) *why = reader.Error();
  return !reader.Failed();
}

}  // namespace

void HostPrefsReset() { Prefs().clear(); }

HostContainer* HostGetPluginPrefs(int32_t pluginId) {
  auto it = Prefs().find(pluginId);
  return it == Prefs().end() ? nullptr : it->second.get();
}

void HostSetPluginPrefs(int32_t pluginId, const HostContainer* prefs) {
  if (!prefs) {
    Prefs().erase(pluginId);
    return;
  }
  // Copy before replacing: prefs may be the container stored now.
  auto copy = std::make_unique<HostContainer>(*prefs);
  Prefs()[pluginId] = std::move(copy);
}

void HostLoadPreferences(std::vector<std::string>* notes) {
  const std::string path = PrefsFile(notes);
  if (path.empty()) return;
  std::string text, why;
  const ReadState state = ReadWhole(path, &text, &why);
  if (state == ReadState::Absent) return;
  PrefsMap loaded;
  if (state == ReadState::Read && ParsePrefs(text, &loaded, &why)) {
    Prefs() = std::move(loaded);
    return;
  }
  // Kept for the user to look at; the next save writes a sound file in its place.
  const std::string aside = path + kAsideSuffix;
  const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
  notes->push_back(
      "Warning: the preferences file " + path + " cannot be used (" + why + "); " +
      (moved ? "it is moved to " + aside : "it cannot be moved aside (" + std::string(std::strerror(errno)) + ")") +
      " and the defaults are used");
}

bool HostSavePreferences(std::vector<std::string>* notes) {
  const std::string path = PrefsFile(notes);
  if (path.empty()) {
    notes->push_back("the preferences cannot be saved: there is no preferences folder");
    return false;
  }
  bool written = false;
  try {
    docfile::Json doc = docfile::Json::object();
    doc[docfile::key::format] = kFormatName;
    doc[docfile::key::version] = kFormatVersion;
    docfile::Json& plugins = doc[kPlugins] = docfile::Json::array();
    for (const auto& [id, prefs] : Prefs()) {
      docfile::Json entry = docfile::Json::object();
      entry[docfile::key::id] = id;
      // Links name nodes of this run only: they are kept as null.
      entry[docfile::key::data] = docfile::WriteContainer(hostdoc::ToFile(*prefs, hostdoc::NodeNumbers()));
      plugins.push_back(std::move(entry));
    }
    written = docfile::WriteFileReplacing(path, docfile::Dump(doc), kPrivateFile);
  } catch (const std::exception&) {
    written = false;  // out of memory
  }
  if (!written) notes->push_back("Warning: the preferences cannot be saved to " + path);
  return written;
}
