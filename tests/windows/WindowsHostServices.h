// The Windows test program's side of the host services (WindowsHostServices.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace windows_test {

// The folder HostGetPluginFolder answers, as UTF-8 text.
void SetPluginFolder(const std::string& utf8);
// The console lines since the last ClearConsole.
const std::vector<std::string>& Console();
void ClearConsole();

// UTF-8 text to a path of the system and back (UTF-16 on Windows).
std::filesystem::path FromUtf8(const std::string& utf8);
std::string ToUtf8(const std::filesystem::path& path);

}  // namespace windows_test
