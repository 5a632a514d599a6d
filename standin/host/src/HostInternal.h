// Shared pieces of the stand-in host's units: text files, the node
// tree's linking, and the reset hooks that HostTestReset calls to give a fresh host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "floor/FileBasics.h"
#include "floor/Floor.h"
#include "host/HostCore.h"
#include "vexc4d_StringUtf8.h"

// The host's public classes, named before the private part below: a class first named
// inside it would be hidden, and with it every function of the interface that takes it.
class HostBitmap;
class HostNode;
class HostObject;
class HostTag;
class HostTagData;

// Declared for the host's own files only: none of it is the host's interface, so none of
// it is exported, whatever its name (hoststandin.map exports the public headers' names).
#pragma GCC visibility push(hidden)

void HostConsoleReset();
void HostAllocReset();
void HostFileReset();
void HostResourcesReset();
void HostMessagesReset();
void HostPrefsReset();
void HostTextureFoldersReset();  // the texture folders known to be the user's
void HostDocumentsReset();  // frees the host's open documents
void HostNodeAllocReset();  // clears node failure injection
void HostModelingReset();   // modelling command runs and failure injection
void HostDialogsReset();    // scripts, recorded runs and messages, icons, test layouts

// The names of a folder's entries (never "." or ".."), in the order the system lists
// them; none when the folder cannot be read. Running out of memory throws std::bad_alloc
// (the standard library's folder iterators end the program instead).
std::vector<std::string> HostFolderNames(const std::string& nativeFolder);

// Text files of the res folder, scripts and the like: the whole file; false when it
// cannot be read whole (HostFileChunks) or does not fit in memory.
bool HostReadTextFile(const HostPath& path, std::string* content);
// The dialog layouts of the plug-in folder (res/dialogs/*.json), read with its strings
// when the plug-in loads its resources, so that they are the run's from the start: each
// file's path and text, in the folder's order. Null when no resources were loaded from
// `pluginFolder`.
struct HostLayoutFile {
  std::string path;
  std::string text;
};
const std::vector<HostLayoutFile>* HostPluginLayoutFiles(const HostPath& pluginFolder);
// Whether a file in a plug-in's res/dialogs is a dialog layout: a name before ".json".
bool HostIsLayoutFileName(const std::string& name);

// The preferences folder HostGetFolder gives, without making it.
HostPath HostPreferencesFolderUnmade();
// Why HostGetFolder gives no preferences folder: the folder and what stands in the way of
// making it (a file at a name in its path, the system's reason), or that there is no
// home folder.
std::string HostWhyNoPreferencesFolder();
// The preferences file in the preferences folder `folder` (native), which the texture
// folders' list shares its lock with.
std::string HostPreferencesFileIn(const std::string& folder);
// The texture folders' list in the preferences folder `folder` (native).
std::string HostTextureFoldersFileIn(const std::string& folder);

// A file read from its start to its end in chunks, for texts that are taken as they
// come (documents, the preferences) or whole (HostReadTextFile); opened by the host's
// one open. Failed() once the file cannot be opened (OpenFailure says why) or read, or
// when it ends before the size it had when it was opened (a short read): what was read
// then is not the file. Opening may throw std::bad_alloc (the chunk buffer). The class is
// a field of the document reader's own classes, so its type keeps the default visibility;
// its functions are hidden one by one.
#pragma GCC visibility pop
class HostFileChunks {
 public:
  [[gnu::visibility("hidden")]] explicit HostFileChunks(const HostPath& path);
  [[gnu::visibility("hidden")]] explicit HostFileChunks(const std::string& native);
  [[gnu::visibility("hidden")]] ~HostFileChunks();
  HostFileChunks(const HostFileChunks&) = delete;
  HostFileChunks& operator=(const HostFileChunks&) = delete;

  // The next bytes, valid until the next call; empty at the end or on failure.
  [[gnu::visibility("hidden")]] std::string_view Next();
  bool Failed() const { return failed_; }
  bool Opened() const { return fd_ >= 0; }
  const vxfloor::OpenFailure& OpenFailure() const { return openFailure_; }
  // The file's size when it was opened.
  int64_t SizeAtOpen() const { return size_; }

 private:
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  int64_t bufferSize_ = 0;
  int64_t size_ = 0;
  int64_t offset_ = 0;
  bool failed_ = false;
  bool ended_ = false;
  vxfloor::OpenFailure openFailure_;
};
#pragma GCC visibility push(hidden)
// Calls `line` for every line that is neither blank nor a '#' comment, with the
// leading blanks, a UTF-8 mark and a trailing CR taken off; stops at the first false.
bool HostForEachContentLine(const std::string& content, const std::function<bool(std::string_view, int)>& line);
void HostSkipBlanks(std::string_view& s);
// Takes a decimal id and the blanks after it (at least one) off the front of s.
bool HostTakeLeadingId(std::string_view& s, int32_t* id);

// The symbol the loaded string table gives an id; empty for none.
std::string HostResourceSymbol(int32_t id);

// --- node trees -------------------------------------------------------------------------
// True when the node sits in a child list or a tag list.
bool HostNodeInTree(const HostNode* node);
// Links a free node into parent's children after `pred` (null: first).
void HostLinkChild(HostNode* parent, HostNode* pred, HostNode* node);
// Links a free tag into the object's tag list after `pred` (null: first).
void HostLinkTag(HostObject* object, HostTag* pred, HostTag* tag);
// The head of the host's list of open documents.
HostNode* HostDocumentListHead();

// Registered tag plug-ins: whether the id is one, and its node data made by its
// allocator (null when it is none or the allocator fails).
bool HostPluginTagRegistered(int32_t type);
std::unique_ptr<HostTagData> HostMakePluginTagData(int32_t type);

#pragma GCC visibility pop
