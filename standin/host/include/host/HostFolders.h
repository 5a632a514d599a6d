// Folders and whole-file operations of the host: testing what a path names,
// making folders, renaming files, and the host's well-known folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/HostString.h"
#include "vocabulary/HostFileIdentity.h"

// What a path names. An empty path names nothing.
bool HostPathIsFolder(const HostPath& p);
bool HostPathIsFile(const HostPath& p);

// Makes one folder whose parent exists; true when it exists afterwards.
bool HostCreateFolder(const HostPath& p);
// A folder this process made, known by what it is (its device and inode as it was made),
// not by its name alone: another may have its name by the time it is taken back.
struct HostMadeFolder {
  HostPath path;
  HostFileIdentity identity;
};
// Makes the folder and every missing parent; true when it exists afterwards. Else
// `reason`, when given, says why not: what has the name of a part ("… is a file, not a
// folder", "… is a link that leads nowhere"), the folder that refused a new entry ("no
// folder can be made in …: permission denied"), or the system's reason for the part
// ("… cannot be made: file name too long"). `made`, when given, receives the folders
// this call made, in the order of the path's parts (also those made before a part
// failed), so that a caller can take back what it made and left unused. Each part is one
// the path's spelling passes through: `a/../tx` makes `a`, and `tx` is reached through it.
bool HostCreateFolderPath(const HostPath& p, HostString* reason = nullptr,
                          std::vector<HostMadeFolder>* made = nullptr);
// Removes a folder this process made, where it is still that folder (device and inode,
// compared just before the removal) and empty; true when it was removed. A folder that
// holds anything, one put at its name since (a user's, another run's), or anything else
// there is left as it is.
bool HostRemoveMadeFolder(const HostMadeFolder& folder);
// The folders made so far (HostCreateFolderPath) are kept or taken back by the run
// itself now: a stop leaves them. Until then a stop takes back, as the end of a run does,
// those still empty and still the ones made.
void HostMadeFoldersSettled();

// What a file a plug-in writes beside its name and renames into place is: each is judged
// by what its kind may replace.
enum class HostFileRole { Texture, MaterialFile };

// Renames a file written beside its name into place, in one step (atomic within one
// file system): onto a new name, or over a regular file there (a link to one or to
// nothing is replaced itself). Anything else there, or a file put there meanwhile that
// is not one a file of its role may replace, is left as it is. The file at the new name
// is the run's from then on. On failure `reason`, when given, receives the words for it.
bool HostRenameFile(const HostPath& from, const HostPath& to, HostFileRole role, HostString* reason = nullptr);
// Whether a file of its role written beside `target` may then be renamed over it
// (HostRenameFile): else `reason`, when given, says what is there ("tex/brick.bmp is a pipe").
bool HostFileMayBeReplaced(const HostPath& target, HostFileRole role, HostString* reason = nullptr);

// Writes `size` bytes as the whole file at `target`, for a file of its role: beside it
// under a temporary name created afresh (never an existing file, never through a link),
// then put in place as HostRenameFile does; the path keeps what it held unless the whole
// file is there. A temporary left by a stop is removed. Which step failed, None when the
// file is in place; `reason`, when given, the system's words for it or what is at the
// target that the file may not replace. A create that finds the folder gone fails as
// Create: the caller that made the folder may make it again and write once more.
enum class HostReplaceStep { None, Create, Write, Rename, Memory };
HostReplaceStep HostReplaceFile(const HostPath& target, HostFileRole role, const void* data, size_t size,
                                HostString* reason = nullptr);

// The names of a folder's entries (never "." or ".."), one at a time in no particular
// order. Open gives null when the folder cannot be read; Next gives false at the end.
struct HostFolderBrowser;
HostFolderBrowser* HostFolderBrowseOpen(const HostPath& folder);
bool HostFolderBrowseNext(HostFolderBrowser* browser, HostPath* name);
void HostFolderBrowseClose(HostFolderBrowser* browser);

// Well-known folders of the host, placed as the platform's conventions place them:
//   preferences  $XDG_CONFIG_HOME/vexal-host (an absolute XDG_CONFIG_HOME only), else
//                $HOME/.config/vexal-host (the account's home when HOME is unset or
//                relative). Made on first use, with any missing parent, private to the
//                user (0700); a folder that is there already is taken as it is.
//   temporary    vexal-host-<user id> in $TMPDIR when it names a folder, else in /tmp:
//                the user's own folder, made on first use private to the user (0700);
//                no folder above it is ever made. The path is returned whatever is there
//                already, a folder, a file or nothing that could be made; callers that
//                keep anything in it check it with HostCheckPrivateFolder first, since
//                another user may have put it there.
enum HostFolderKind : int32_t {
  HOST_FOLDER_PREFS = 1,   // the user's preferences of the host and its plug-ins
  HOST_FOLDER_TEMP = 9,    // a folder for temporary files of the user
};
// The folder of that kind, without a trailing separator; empty for a kind the host
// does not know and for a preferences folder that cannot be made.
HostPath HostGetFolder(int32_t kind);
// Tests point a kind at a folder of their own; an empty path restores the host's.
void HostTestSetFolder(int32_t kind, const HostPath& p);

// Whether a folder is the user's, so that nobody else can plant, replace or redirect
// what is kept in it, and by the closed rule not even read it. A link at the path is
// never followed. The folders above it count too, both as the path names them and as
// its links resolve: each must belong to root or the user, and a folder that group or
// others may write must have the sticky bit (so that nobody renames away what is not
// theirs). Then nobody else can swap any part of the path between the check and a use.
enum HostFolderRule : int32_t {
  HOST_FOLDER_CLOSED = 0,  // group and others have no access at all (0700)
  HOST_FOLDER_UNWRITABLE,  // group and others may look in, never write
};
enum HostFolderPrivacy : int32_t {
  HOST_FOLDER_PRIVATE = 0,  // a folder owned by the user that keeps the rule, below safe folders
  HOST_FOLDER_ABSENT,       // nothing the user can see has that name (or the path is empty)
  HOST_FOLDER_NOT_FOLDER,   // something else has that name
  HOST_FOLDER_LINK,         // a link, wherever it points
  HOST_FOLDER_FOREIGN,      // a folder of another user
  HOST_FOLDER_OPEN,         // the user's folder, but group or others have access the rule denies
  HOST_FOLDER_EXPOSED,      // a folder above it is another user's, or others may change it
};
// `exposedBy`, when given, receives the folder above that makes the path EXPOSED.
HostFolderPrivacy HostCheckPrivateFolder(const HostPath& p, HostFolderRule rule = HOST_FOLDER_CLOSED,
                                         HostPath* exposedBy = nullptr);
// Makes one folder whose parent exists, private to the user (0700); a folder or
// anything else already at that name is left as it is. True when a folder (or a link
// to one) is there afterwards: check it with HostCheckPrivateFolder before use. Else
// `reason`, when given, receives the system's words for why not.
bool HostCreatePrivateFolder(const HostPath& p, HostString* reason = nullptr);
// Tests stand in for another user: ownership is judged against this user id from now
// on; less than 0 restores the process's own.
void HostTestSetUserId(int64_t uid);
