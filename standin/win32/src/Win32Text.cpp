// UTF-8 to UTF-16 as Windows converts it, and LoadLibraryW over LoadLibraryA: the
// system's own loader takes UTF-8 paths.
#include <cstring>
#include <string>

#include "vexc4d_StringUtf8.h"
#include "windows.h"

namespace {

void AppendUtf16(std::u16string* out, char32_t c) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// False for a lone or misordered surrogate.
bool DecodeUtf16(LPCWSTR text, std::u32string* out) {
  for (size_t i = 0; text[i]; ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto low = static_cast<char32_t>(text[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      out->push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    } else {
      out->push_back(unit);
    }
  }
  return true;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units) {
  if (codePage != CP_UTF8 || !text || bytes == 0 || bytes < -1 || units < 0 || (units > 0 && !wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string_view source(text, bytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(bytes));
  const std::u32string chars = DecodeUtf8(source);
  // The decoder replaces what is malformed; text that does not come back as it was held some.
  if ((flags & MB_ERR_INVALID_CHARS) && EncodeUtf8(chars) != source) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  std::u16string utf16;
  for (char32_t c : chars) AppendUtf16(&utf16, c);
  const int needed = static_cast<int>(utf16.size());
  if (units == 0) return needed;
  if (units < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < needed; ++i) wide[i] = static_cast<WCHAR>(utf16[static_cast<size_t>(i)]);
  return needed;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) return LoadLibraryA(nullptr);
  std::u32string chars;
  if (!DecodeUtf16(fileName, &chars)) {
    // Windows would look for a file under the broken name and not find it.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryA(EncodeUtf8(chars).c_str());
}
