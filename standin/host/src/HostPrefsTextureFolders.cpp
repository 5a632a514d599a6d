// The texture folders this user's imports used: those this run's imports recorded, and
// the list in the preferences folder that keeps them from one run to the next. A GLB
// save takes a loaded document's images from the texture folder its import tags name
// only when the folder is one of these: the tag is a value in someone's file.
//
// Layout: { "format": "vexal-host-texture-folders", "version": 1,
//           "folders": [ "<real path>", ... ] }   the oldest first, at most kTextureFoldersKept.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "HostImportTag.h"
#include "HostInternal.h"
#include "HostPrefsInternal.h"
#include "docfile/DocFile.h"
#include "host/HostData.h"
#include "host/HostFolders.h"
#include "host/HostObjects.h"
#include "vexc4d_StringUtf8.h"

namespace {

constexpr const char* kFileName = "texture-folders.json";
constexpr const char* kFormatName = "vexal-host-texture-folders";
constexpr int32_t kFormatVersion = 1;
constexpr const char* kFolders = "folders";
// Each folder's text, its quotes and its line, and the rest of the file: a longer file is
// none this host wrote.
constexpr size_t kMostFileBytes = kTextureFoldersKept * (PATH_MAX + 8) + 4096;

struct FoldersState {
  std::vector<std::string> known;  // the list as read, then this run's: the oldest first
  std::vector<std::string> noted;  // this run's, in the order noted
};

FoldersState& Folders() {
  static FoldersState folders;
  return folders;
}

// Whether `text` is a path as the system gives a real one: absolute, no "." or ".."
// or empty part, no '/' at its end ("/" aside), and a text the list can keep as it is.
bool IsRealPathText(std::string_view text) {
  if (text.empty() || text[0] != '/' || text.size() >= PATH_MAX || text.find('\0') != std::string_view::npos)
    return false;
  if (text == "/") return true;
  if (text.back() == '/') return false;
  for (size_t at = 1; at <= text.size();) {
    const size_t end = std::min(text.find('/', at), text.size());
    const std::string_view part = text.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return EncodeUtf8(DecodeUtf8(text)) == text;
}

std::string RealPlace(const std::string& native) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(native.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

// Puts `folder` last (the most recent), once.
void Touch(std::vector<std::string>* list, const std::string& folder) {
  list->erase(std::remove(list->begin(), list->end(), folder), list->end());
  list->push_back(folder);
}

// The list and the preferences file whose lock it shares; both empty when there is no
// preferences folder (it is made here).
struct Files {
  std::string list;
  std::string preferences;
};
Files FilesOfTheList() {
  const HostPath folder = HostGetFolder(HOST_FOLDER_PREFS);
  if (folder.text.empty()) return {};
  const std::string native = HostNativePath(folder);
  return {HostTextureFoldersFileIn(native), HostPreferencesFileIn(native)};
}

enum class Read { Absent, Read, Damaged };

// The list at `path` into *folders; Damaged with `why` when it is none.
Read ReadList(const std::string& path, std::vector<std::string>* folders, std::string* why) {
  HostFileChunks file(path);
  if (!file.Opened()) {
    *why = file.OpenFailure().why;
    return file.OpenFailure().error == ENOENT ? Read::Absent : Read::Damaged;
  }
  std::string text;
  for (std::string_view piece = file.Next(); !piece.empty(); piece = file.Next()) {
    if (piece.size() > kMostFileBytes - text.size()) {
      *why = "it is longer than a list of " + std::to_string(kTextureFoldersKept) + " folders";
      return Read::Damaged;
    }
    text.append(piece);
  }
  if (file.Failed()) {
    *why = "it cannot be read whole";
    return Read::Damaged;
  }
  docfile::Json root;
  if (!docfile::Parse(text, &root, why)) return Read::Damaged;
  docfile::Reader reader;
  const docfile::Where top;
  std::string format;
  int32_t version = 0;
  docfile::Members(reader, root, top).String(docfile::key::format, &format).Int32(docfile::key::version, &version);
  if (!reader.Failed() && format != kFormatName)
    reader.Fail(top.At(docfile::key::format), "not " + std::string(kFormatName));
  if (!reader.Failed() && version != kFormatVersion) reader.Fail(top.At(docfile::key::version), "an unknown version");
  const docfile::Json* list = reader.Failed() ? nullptr : reader.Member(root, kFolders, top);
  const docfile::Where at = top.At(kFolders);
  if (list && reader.Array(*list, at) && list->size() > kTextureFoldersKept)
    reader.Fail(at, "more than " + std::to_string(kTextureFoldersKept) + " folders");
  if (list && !reader.Failed())
    reader.Each(*list, at, [&](const docfile::Json& entry, const docfile::Where& where) {
      std::string folder;
      if (!reader.String(entry, where, &folder)) return false;
      if (!IsRealPathText(folder)) return reader.Fail(where, "not a folder's real path");
      Touch(folders, folder);
      return true;
    });
  docfile::Release(root);
  if (!reader.Failed()) return Read::Read;
  folders->clear();
  *why = reader.Error();
  return Read::Damaged;
}

std::string Damaged(const std::string& path, const std::string& why, const std::string& aside) {
  return "Warning: the list of texture folders " + path + " cannot be used (" + why + ")" +
         (aside.empty() ? std::string() : "; it is moved to " + aside) +
         ": a texture folder a document names counts only where this run's import used it";
}

// Moves a damaged list aside, under the lock; the note says so.
void MoveAsideSaying(const std::string& path, const std::string& why, std::vector<std::string>* notes) {
  std::string whyNot;
  const std::string aside = hostprefs::MoveAside(path, &whyNot);
  notes->push_back(Damaged(path, why, aside));
}

std::string Text(const std::vector<std::string>& folders) {
  std::string text;
  docfile::StringSink sink(&text);
  docfile::Printer p(sink);
  p.BeginObject();
  p.Key(docfile::key::format);
  p.String(kFormatName);
  p.Key(docfile::key::version);
  p.Int(kFormatVersion);
  p.Key(kFolders);
  p.BeginArray(docfile::Printer::Layout::Block);
  const size_t first = folders.size() > kTextureFoldersKept ? folders.size() - kTextureFoldersKept : 0;
  for (size_t i = first; i < folders.size(); ++i) p.String(folders[i]);
  p.EndArray();
  p.EndObject();
  p.Finish();
  return text;
}

hostprefs::Written SaveUnderLock(const Files& files, const std::string& cannot, std::vector<std::string>* notes) {
  const std::string& path = files.list;
  const hostprefs::Lock lock(files.preferences);
  if (!lock.Held()) {
    notes->push_back(cannot + ": " + lock.Why());
    return hostprefs::Written::No;
  }
  std::vector<std::string> folders;
  std::string why;
  if (ReadList(path, &folders, &why) == Read::Damaged) MoveAsideSaying(path, why, notes);
  for (const std::string& folder : Folders().noted) Touch(&folders, folder);
  why.clear();
  const hostprefs::Written written = hostprefs::WriteWhole(path, Text(folders), lock, &why);
  if (written == hostprefs::Written::No) notes->push_back(why.empty() ? cannot : cannot + ": " + why);
  return written;
}

}  // namespace

void HostTextureFoldersReset() { Folders() = FoldersState(); }

std::string HostTextureFoldersFileIn(const std::string& folder) { return folder + "/" + kFileName; }

void HostLoadTextureFolders(std::vector<std::string>* notes) {
  FoldersState& s = Folders();
  s.known.clear();
  const Files files = FilesOfTheList();
  const std::string& path = files.list;
  if (path.empty()) return;
  try {
    // Under the lock, so that a damaged list moved aside is the one read; a folder that
    // takes no lock (read-only) still has its list read.
    const hostprefs::Lock lock(files.preferences);
    std::string why;
    if (ReadList(path, &s.known, &why) != Read::Damaged) return;
    if (lock.Held())
      MoveAsideSaying(path, why, notes);
    else
      notes->push_back(Damaged(path, why, ""));
  } catch (const std::bad_alloc&) {
    s.known.clear();
    notes->push_back(Damaged(path, "out of memory", ""));
  }
}

bool HostSaveTextureFolders(std::vector<std::string>* notes) {
  if (Folders().noted.empty()) return true;
  const Files files = FilesOfTheList();
  const std::string& path = files.list;
  const std::string cannot = "Warning: the list of texture folders cannot be saved to " + path;
  if (path.empty()) {
    notes->push_back("the list of texture folders cannot be saved: " + HostWhyNoPreferencesFolder());
    return false;
  }
  try {
    return hostprefs::SaveWhileLockHolds(cannot, notes, [&] { return SaveUnderLock(files, cannot, notes); }) ==
           hostprefs::Written::Yes;
  } catch (const std::bad_alloc&) {
    notes->push_back(cannot + ": out of memory");
    return false;
  }
}

bool HostTextureFolderIsUsers(const std::string& real) {
  const std::vector<std::string>& known = Folders().known;
  return !real.empty() && std::find(known.begin(), known.end(), real) != known.end();
}

void HostForEachRecordedTextureFolder(const HostDocument& doc, const std::function<void(const HostPath&)>& each) {
  if (!doc.objects) return;
  HostForEachObject(doc.objects->firstChild, [&](const HostObject& o) {
    for (const HostTag* t = o.firstTag; t; t = HostTagGetNext(t)) {
      if (t->Type() != hostimport::kTag) continue;
      const HostValue* used = HostContainerGetValue(&t->data, hostimport::kTextureFolderUsed);
      if (used && used->Type() == HostValueType::Path) each(used->GetPath());
    }
  });
}

namespace {

// Each folder the open documents' import tags name: its native text, then its real place
// (empty where it is not there).
void ForEachNamedFolder(const std::function<void(const std::string&, const std::string&)>& each) {
  for (const HostDocument* doc = HostGetFirstDocument(); doc; doc = HostGetNextDocument(doc))
    HostForEachRecordedTextureFolder(*doc, [&](const HostPath& folder) {
      const std::string native = HostNativePath(folder);
      if (!native.empty()) each(native, RealPlace(native));
    });
}

}  // namespace

HostImportFolders::HostImportFolders() {
  ForEachNamedFolder([&](const std::string& native, const std::string& real) {
    before_.push_back(native);
    if (!real.empty()) before_.push_back(real);
  });
  std::sort(before_.begin(), before_.end());
}

void HostImportFolders::NoteNewOnes() const {
  FoldersState& s = Folders();
  const auto before = [&](const std::string& text) { return std::binary_search(before_.begin(), before_.end(), text); };
  ForEachNamedFolder([&](const std::string& native, const std::string& real) {
    if (before(native) || real.empty() || before(real) || !IsRealPathText(real)) return;
    Touch(&s.known, real);
    Touch(&s.noted, real);
  });
}
