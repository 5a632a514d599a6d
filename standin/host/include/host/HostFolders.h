// Folders and whole-file operations of the host: testing what a path names,
// making folders, renaming files, and the host's well-known folders.
#pragma once

#include <cstdint>

#include "host/HostString.h"

// What a path names. An empty path names nothing.
bool HostPathIsFolder(const HostPath& p);
bool HostPathIsFile(const HostPath& p);
// True when the file opens for reading (what the host's file object would do).
bool HostFileCanOpenRead(const HostPath& p);

// Makes one folder whose parent exists; true when it exists afterwards.
bool HostCreateFolder(const HostPath& p);
// Makes the folder and every missing parent; true when it exists afterwards.
bool HostCreateFolderPath(const HostPath& p);

// Renames a file, replacing a file at the new name (atomic within one file system).
bool HostRenameFile(const HostPath& from, const HostPath& to);

// Well-known folders of the host, placed as the platform's conventions place them:
//   preferences  $XDG_CONFIG_HOME/vexal-host (an absolute XDG_CONFIG_HOME only), else
//                $HOME/.config/vexal-host (the account's home when HOME is unset or
//                relative). Made on first use, with any missing parent, private to the
//                user (0700); a folder that is there already is taken as it is.
//   temporary    vexal-host-<user id> in $TMPDIR when set, else in /tmp: the user's own
//                folder, made on first use private to the user (0700). One that is there
//                already is returned as it is; callers that keep anything in it check it
//                with HostCheckPrivateFolder first, since another user may have made it.
enum HostFolderKind : int32_t {
  HOST_FOLDER_PREFS = 1,   // the user's preferences of the host and its plug-ins
  HOST_FOLDER_TEMP = 9,    // a folder for temporary files of the user
};
// The folder of that kind, without a trailing separator; empty for a kind the host
// does not know and for a preferences folder that cannot be made.
HostPath HostGetFolder(int32_t kind);
// Tests point a kind at a folder of their own; an empty path restores the host's.
void HostTestSetFolder(int32_t kind, const HostPath& p);

// Whether a folder is the user's alone, so that nobody else can read, plant, replace
// or redirect what is kept in it. Only the folder itself is looked at (its parents are
// the caller's concern); a link is never followed.
enum HostFolderPrivacy : int32_t {
  HOST_FOLDER_PRIVATE = 0,   // a folder owned by the user, no access for group or others
  HOST_FOLDER_ABSENT,        // nothing the user can see has that name (or the path is empty)
  HOST_FOLDER_NOT_FOLDER,    // something else has that name
  HOST_FOLDER_LINK,          // a link, wherever it points
  HOST_FOLDER_FOREIGN,       // a folder of another user
  HOST_FOLDER_OPEN,          // the user's folder, but group or others have access
};
HostFolderPrivacy HostCheckPrivateFolder(const HostPath& p);
// Makes one folder whose parent exists, private to the user (0700); a folder or
// anything else already at that name is left as it is. True when a folder (or a link
// to one) is there afterwards: check it with HostCheckPrivateFolder before use.
bool HostCreatePrivateFolder(const HostPath& p);
// Tests stand in for another user: ownership is judged against this user id from now
// on; less than 0 restores the process's own.
void HostTestSetUserId(int64_t uid);
