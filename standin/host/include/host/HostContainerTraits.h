// What the plug-in's Vector and Map (Common/vexc4d_Vector.h, vexc4d_Map.h) take from the
// host: the framework allocator, its out-of-memory report, and hashing and equality of
// HostString keys. The containers' default traits; the material library, which runs
// without the host, plugs in traits of its own.
#pragma once

#include <cstdint>

#include "host/HostCore.h"
#include "host/HostString.h"

struct HostContainerTraits {
  static void* Alloc(int64_t bytes) { return KernelAlloc(bytes); }
  static void Free(void* p) {
    if (p) KernelFree(p);
  }
  static void OutOfMemory(const char* file, int32_t line) { NoteAllocationError(0, file, line); }

  // Hash of the key's 8-bit (host encoding 0) form, computed in place: every insertion
  // and lookup hashes, and a copy per hash was most of the cost of building a map.
  static uint64_t HashString(const HostString& key) { return HashXbitChars(key); }

  // Exact comparison; a missing key is empty.
  static bool StringKeysEqual(const HostString& searched, const HostString& stored) {
    return HostStringCompare(searched, stored) == 0 || KernelStringCompare(searched, stored, 2) == 0;
  }

 private:
  // The bytes HostStringToCString gives for encoding 0: one per character, '?' above
  // 255, ending at the first NUL; each taken as a signed value into h = h * 31 + c,
  // the text hash of every container traits (MapHashStep), so bucket orders agree.
  static uint64_t HashXbitChars(const HostString& key) {
    uint64_t h = 0;
    for (const char32_t c : key.Chars()) {
      if (c == 0) break;
      const char byte = c > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(c));
      h = h * 31u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(byte)));
    }
    return h;
  }
};
