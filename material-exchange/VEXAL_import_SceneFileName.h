// The one rule by which a text of the scene file that names an image or a photometric
// file becomes a name in the texture folder, for the plug-in (the files it extracts and
// finds there, its lights) and the material library (the bitmaps of its document) alike.
// A scene comes from anyone: what it names may only ever be a file of the texture folder.
#pragma once

#include <string>

// Scene texts are written on Windows as often as not: `\` and a drive's or stream's `:`
// separate as `/` does.
constexpr bool IsSceneFileSeparator(char32_t c) { return c == U'/' || c == U'\\' || c == U':'; }

// The text's last component, nothing of its folders, drive or stream names kept. Empty
// when nothing usable is left: "", ".", "..", any name of dots alone, a text ending in a
// separator, a name holding a control character.
inline std::u32string SceneFileName(const std::u32string& text) {
  size_t start = text.size();
  while (start > 0 && !IsSceneFileSeparator(text[start - 1])) --start;
  std::u32string name = text.substr(start);
  if (name.find_first_not_of(U'.') == std::u32string::npos) return {};
  for (const char32_t c : name)
    if (c < 0x20) return {};
  return name;
}
