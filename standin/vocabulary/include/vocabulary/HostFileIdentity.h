// A file's identity: its device and inode, which name one file whatever path, link or
// hard link reaches it. Every "is it still the one" and "is it the same file" compares
// this, never names.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>

struct HostFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  static HostFileIdentity Of(const struct stat& st) noexcept { return HostFileIdentity{st.st_dev, st.st_ino}; }

  friend bool operator==(const HostFileIdentity&, const HostFileIdentity&) = default;
  // An order, so that identities can key a map or a set.
  friend auto operator<=>(const HostFileIdentity&, const HostFileIdentity&) = default;
};
