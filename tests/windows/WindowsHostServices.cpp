// The few host services the Windows binding calls, for the Windows test program, over
// the Windows file system: the plug-in folder (set by the test), host strings and paths,
// the existence test and the console (kept for the test to read). The scene model and
// the options are the plug-in's, without the reader and the preferences around them.
#include "WindowsHostServices.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostCore.h"
#include "host/HostFolders.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"
#include "vexc4d_StringUtf8.h"

namespace {

HostPath pluginFolder;
std::vector<std::string> console;

}  // namespace

namespace windows_test {

void SetPluginFolder(const std::string& utf8) { pluginFolder = HostPath::Native(utf8); }
const std::vector<std::string>& Console() { return console; }
void ClearConsole() { console.clear(); }

std::filesystem::path FromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace windows_test

// --- strings and paths ---------------------------------------------------------------------
HostString::HostString(std::u32string chars) : data_(std::make_shared<const std::u32string>(std::move(chars))) {}
HostString HostString::Empty() { return HostString(std::u32string()); }
const std::u32string& HostString::Chars() const {
  static const std::u32string empty;
  return data_ ? *data_ : empty;
}
std::string HostString::Utf8() const { return EncodeUtf8(Chars()); }
HostString operator+(const HostString& a, const HostString& b) { return HostString(a.Chars() + b.Chars()); }

HostPath HostPathFromString(const HostString& s, HostPathSpelling spelling) {
  return HostPath::Spelled(spelling, s.Utf8());
}
HostString HostPathToString(const HostPath& p) { return HostString(DecodeUtf8(p.text)); }

bool HostPathIsFile(const HostPath& p) {
  std::error_code error;
  return !p.text.empty() && std::filesystem::is_regular_file(windows_test::FromUtf8(p.text), error);
}

HostPath HostGetPluginFolder() { return pluginFolder; }

HostString StringFromText(const char* text) {
  std::u32string chars;
  for (const char* c = text; c && *c; ++c) chars.push_back(static_cast<unsigned char>(*c));   // Latin-1
  return HostString(std::move(chars));
}
HostString NumberToString(int32_t number) { return StringFromText(std::to_string(number).c_str()); }
bool IsEmptyString(const HostString& text) { return text.Length() == 0; }

CStringHolder::CStringHolder(const HostString& source) : text(source) {
  const std::string utf8 = source.Utf8();
  if (utf8.empty()) return;
  copy = static_cast<char*>(KernelAlloc(static_cast<int64_t>(utf8.size()) + 1));
  if (copy) std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
}
CStringHolder::~CStringHolder() { KernelFree(copy); }

// --- memory and console -----------------------------------------------------------------------
void* KernelAlloc(int64_t size) { return size > 0 ? std::calloc(1, static_cast<size_t>(size)) : nullptr; }
void KernelFree(void* p) { std::free(p); }

void ConsolePrint(const char* format, ...) {
  char line[kConsoleBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string text(line);
  std::erase(text, '\n');
  console.push_back(text);
}

// --- the plug-in's scene model and options, empty -------------------------------------------------
// The test fills the material table; the records' parameters are its own.
SceneModel::SceneModel() = default;
SceneModel::~SceneModel() = default;
ImportOptions::ImportOptions() = default;
