// Shared pieces of the stand-in host's units: UTF-8 coding and the reset hooks
// that HostTestReset calls to give a fresh host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Malformed sequences decode to U+FFFD.
std::u32string HostDecodeUtf8(std::string_view bytes);
// Code points outside Unicode and lone surrogates encode as U+FFFD.
std::string HostEncodeUtf8(std::u32string_view chars);

struct HostPath;
// The path as the file system takes it: Windows separators become '/'.
std::string HostNativePath(const HostPath& p);

void HostConsoleReset();
void HostAllocReset();
void HostFileReset();
void HostResourcesReset();
void HostMessagesReset();
void HostPrefsReset();
