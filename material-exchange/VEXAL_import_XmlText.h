// Text helpers and the print call of the parameter database, written once over the
// deliverable's string type (see the traits in VEXAL_import_XmlMapCore.h).
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "VEXAL_import_XmlMapCore.h"

// One message line through the deliverable's print function (the plug-in's console;
// the library discards it, so it is not even formatted there).
template <class T>
__attribute__((format(printf, 1, 2))) void XmlPrint(const char* format, ...) {
  if constexpr (T::kPrints) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    T::Print(line);
  } else {
    (void)format;
  }
}

template <class T>
struct XmlText {
  using String = typename T::String;

  // A text with nothing to change is handed back as it is, so traits that share text
  // do not copy it (an empty one is made anew, as a missing text becomes empty).
  static String Upper(const String& s) {
    const std::u32string& from = T::Chars(s);
    size_t i = 0;
    while (i < from.size() && XmlUpperChar(from[i]) == from[i]) ++i;
    if (i == from.size() && !from.empty()) return s;
    std::u32string chars = from;
    for (; i < chars.size(); ++i) chars[i] = XmlUpperChar(chars[i]);
    return T::FromChars(std::move(chars));
  }
  // A String value upper-cased; one already in upper case (and not empty) is left as it is.
  static void UpperValue(typename T::Value& value) {
    if (T::TypeOf(value) != kXmlValueString) return;
    const String text = T::GetString(value);
    const auto& chars = T::Chars(text);
    const bool upper = std::all_of(chars.begin(), chars.end(), [](char32_t c) { return XmlUpperChar(c) == c; });
    if (!upper || chars.empty()) value = T::MakeString(Upper(text));
  }
  static bool IsEmpty(const String& s) { return T::Chars(s).empty(); }
  // Whole-text comparison with a fixed ASCII word ("FILE", "KNOTS").
  static bool Is(const String& s, const char* ascii) {
    const auto& chars = T::Chars(s);
    size_t i = 0;
    for (; ascii[i]; ++i) {
      if (i >= chars.size() || chars[i] != static_cast<char32_t>(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return i == chars.size();
  }
  static bool Equals(const String& a, const String& b) { return T::Chars(a) == T::Chars(b); }
  static bool HasBlank(const String& s) { return T::Chars(s).find(U' ') != std::u32string::npos; }
  // Without the characters isspace knows in the C locale.
  static String StripWhite(const String& s) {
    std::u32string kept;
    for (const char32_t c : T::Chars(s)) {
      if (c == U' ' || (c >= U'\t' && c <= U'\r')) continue;
      kept.push_back(c);
    }
    return T::FromChars(std::move(kept));
  }
  // The texts between delimiters, empty ones kept: "a,,b" gives three parts, the empty
  // text one empty part.
  static std::vector<String> Split(const String& s, char32_t delimiter) {
    std::vector<String> parts;
    const auto& chars = T::Chars(s);
    size_t start = 0;
    for (;;) {
      const size_t at = chars.find(delimiter, start);
      parts.push_back(T::FromChars(chars.substr(start, at == std::u32string::npos ? std::u32string::npos : at - start)));
      if (at == std::u32string::npos) break;
      start = at + 1;
    }
    return parts;
  }
  static String Decimal(int32_t n) { return T::FromText(std::to_string(n).c_str()); }
  // As atol reads a part: leading blanks, a sign, digits up to the first other
  // character; no digits give 0. Clamped to int32 instead of overflowing.
  static int32_t Atol(const String& part) {
    const auto& chars = T::Chars(part);
    size_t i = 0;
    while (i < chars.size() && (chars[i] == U' ' || (chars[i] >= U'\t' && chars[i] <= U'\r'))) ++i;
    bool negative = false;
    if (i < chars.size() && (chars[i] == U'+' || chars[i] == U'-')) negative = chars[i++] == U'-';
    int64_t v = 0;
    for (; i < chars.size() && chars[i] >= U'0' && chars[i] <= U'9'; ++i) {
      v = v * 10 + (chars[i] - U'0');
      if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) v = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }
};
