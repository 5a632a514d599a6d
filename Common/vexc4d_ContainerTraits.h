// What Vector and Map need from their platform: raw memory, the out-of-memory
// report, and hashing and equality of text keys.
//
// The plug-in uses HostContainerTraits (framework allocator, HostString keys), which
// the host provides (host/HostContainerTraits.h) and which is the containers' default.
// The material library plugs in its own traits (C allocator, the kit's string type) and
// gets the same containers with the same order of buckets and elements; this header
// names no platform, so the library builds without the host.
//
// A traits class provides:
//   static void* Alloc(int64_t bytes);        zero-filling not required; null on failure
//   static void Free(void* p);                 null allowed
//   static void OutOfMemory(const char* file, int32_t line);
//   static uint64_t HashString(const S& key);  for every text key type S it supports
//   static bool StringKeysEqual(const S& searched, const S& stored);
#pragma once

#include <cstdint>

struct HostContainerTraits;

// One step of the text hash over the 8-bit form of a key: h = h * 31 + c from h = 0,
// each byte taken as a signed value, wrapping in 64 bits. The bucket order of every
// text-keyed map follows from it.
inline uint64_t MapHashStep(uint64_t h, char byte) {
  return h * 31u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(byte)));
}

// Integer hash: k as unsigned 32 bits, b = k ^ (k >> 12) ^ (k >> 20), h = b ^ (b >> 4) ^ (b >> 7).
inline uint64_t MapHashInt(int32_t key) {
  const uint32_t k = static_cast<uint32_t>(key);
  const uint32_t b = k ^ (k >> 12) ^ (k >> 20);
  return b ^ (b >> 4) ^ (b >> 7);
}
