// The plug-in's resources: the string table of its res folder.
//
// res/strings.txt holds one entry a line, `<id> <SYMBOL> "<text>"` in UTF-8, with
// the escapes \" \\ and \n inside the quotes; '#' starts a comment line. A file
// with a malformed line loads nothing, so a broken table shows at once.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "HostInternal.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

namespace {

// Loads a plug-in's string table and dialog layout texts into one function-local static state and
// answers lookups from it. HostLoadPluginResources has ParseTable pass each content line through
// ParseEntry into a local ResourceState, adds the layouts, and replaces the shared state only at
// the end, so a failed load leaves the earlier resources in place. The lookups by id, symbol and
// folder read that shared state without a lock. The line walker, blank skipper and id reader have
// external linkage and know nothing of the table's format beyond blanks, '#' lines and a leading
// number.
struct ResourceState {
  HostPath folder;
  std::vector<HostLayoutFile> layouts;
  std::map<int32_t, HostString> strings;
  std::map<std::string, int32_t> symbols;
};

ResourceState& State() {
  static ResourceState state;
  return state;
}

struct Entry {
  int32_t id = 0;
  std::string symbol;
  std::string text;
};

// Parses one entry line; false when it is malformed.
bool ParseEntry(std::string_view s, Entry* e) {
  if (!HostTakeLeadingId(s, &e->id)) return false;
  e->symbol.clear();
  while (!s.empty() && (std::isalnum(static_cast<unsigned char>(s.front())) || s.front() == '_')) {
    e->symbol.push_back(s.front());
    s.remove_prefix(1);
  }
  if (e->symbol.empty()) return false;
  // Blanks before the quote are optional, so `7 NAME"x"` parses. `7 NA-ME "x"` fails: the symbol
  // stops at '-', which is not a quote.
  HostSkipBlanks(s);
  if (s.empty() || s.front() != '"') return false;
  s.remove_prefix(1);
  e->text.clear();
  for (;;) {
    if (s.empty()) return false;   // no closing quote
    const char c = s.front();
    s.remove_prefix(1);
    // Only an unescaped quote gets here; an escaped one is consumed together with its backslash
    // below.
    if (c == '"') break;
    if (c != '\\') {
      e->text.push_back(c);
      continue;
    }
    if (s.empty()) return false;
    const char escaped = s.front();
    s.remove_prefix(1);
    if (escaped == 'n')
      e->text.push_back('\n');
    else if (escaped == '"' || escaped == '\\')
      e->text.push_back(escaped);
    else
      return false;
  }
  HostSkipBlanks(s);
  // Text after the closing quote, even a '#' remark, makes the entry malformed.
  return s.empty();
}

bool ParseTable(const std::string& content, const std::string& name, ResourceState* out) {
  return HostForEachContentLine(content, [&](std::string_view s, int lineNumber) {
    Entry e;
    // The duplicate checks run only after a successful parse. Symbols and ids must both be unique,
    // which lets HostResourceSymbol stop at its first match.
    if (!ParseEntry(s, &e) || out->strings.count(e.id) || out->symbols.count(e.symbol)) {
      std::fprintf(stderr, "%s:%d: bad or repeated string entry\n", name.c_str(), lineNumber);
      return false;
    }
    out->strings[e.id] = HostString(DecodeUtf8(e.text));
    out->symbols[e.symbol] = e.id;
    return true;
  });
}

}  // namespace

void HostSkipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

bool HostTakeLeadingId(std::string_view& s, int32_t* id) {
  // from_chars accepts a minus but no plus or leading blank, and leaves *id alone when it fails.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *id);
  if (ec != std::errc()) return false;
  s.remove_prefix(static_cast<size_t>(ptr - s.data()));
  // "12abc" fails here with *id already 12 and the digits removed from s, so use both only after
  // true.
  if (s.empty() || (s.front() != ' ' && s.front() != '\t')) return false;
  HostSkipBlanks(s);
  return true;
}

bool HostReadTextFile(const HostPath& path, std::string* content) {
  try {
    HostFileChunks file(path);
    std::string all;
    all.reserve(static_cast<size_t>(file.SizeAtOpen()));
    // An empty chunk ends the loop for whatever reason, so Failed() must be asked afterwards to
    // tell a complete read from a broken one.
    for (std::string_view chunk = file.Next(); !chunk.empty(); chunk = file.Next()) all.append(chunk);
    if (file.Failed()) return false;
    *content = std::move(all);
    return true;
  } catch (const std::exception&) {
    return false;   // out of memory, or more than a string holds: never a part of the file
  }
}

bool HostForEachContentLine(const std::string& content, const std::function<bool(std::string_view, int)>& line) {
  std::istringstream lines(content);
  std::string text;
  int lineNumber = 0;
  while (std::getline(lines, text)) {
    ++lineNumber;
    // The byte order mark has to go before blanks are skipped, or it would count as the first
    // character of the entry.
    if (lineNumber == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // The view points into `text`, which the next getline overwrites; the callback must copy what
    // it wants to keep.
    std::string_view s(text);
    HostSkipBlanks(s);
    if (s.empty() || s.front() == '#') continue;
    if (!line(s, lineNumber)) return false;
  }
  return true;
}

void HostResourcesReset() { State() = ResourceState(); }

bool HostIsLayoutFileName(const std::string& name) {
  constexpr std::string_view kSuffix = ".json";
  // The strict comparison refuses a bare ".json", and the match is case-sensitive.
  return name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

bool HostLoadPluginResources(const HostPath& pluginFolder) {
  const HostPath table = HostPathJoin(HostPathJoin(pluginFolder, HostString(U"res")), HostString(U"strings.txt"));
  std::string content;
  ResourceState loaded;
  vxfloor::RunFileAt(HostNativePath(table), "the resource", vxfloor::RunUse::Reads);
  if (!HostReadTextFile(table, &content) || !ParseTable(content, table.text, &loaded)) return false;
  loaded.folder = pluginFolder;
  // The dialog layouts are read now with the strings: a file the run reads from its start.
  const std::string dialogs =
      HostNativePath(HostPathJoin(HostPathJoin(pluginFolder, HostString(U"res")), HostString(U"dialogs")));
  try {
    for (const std::string& name : HostFolderNames(dialogs)) {
      if (!HostIsLayoutFileName(name)) continue;
      HostLayoutFile file{dialogs + "/" + name, {}};
      vxfloor::RunFileAt(file.path, "the resource", vxfloor::RunUse::Reads);
      // An unreadable layout is left out without failing the load, unlike an unreadable string
      // table.
      if (HostReadTextFile(HostPathFromNative(file.path.c_str()), &file.text))
        loaded.layouts.push_back(std::move(file));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  State() = std::move(loaded);
  return true;
}

// Null means that nothing is loaded or that another folder is; an empty vector means this folder
// has no readable layouts. The vector is the shared one, so the next load or reset changes its
// contents.
const std::vector<HostLayoutFile>* HostPluginLayoutFiles(const HostPath& pluginFolder) {
  return State().folder.text.empty() || State().folder.text != pluginFolder.text ? nullptr : &State().layouts;
}

HostPath HostGetPluginFolder() { return State().folder; }

HostString HostGetResourceString(int32_t id) {
  auto it = State().strings.find(id);
  return it == State().strings.end() ? HostString::Empty() : it->second;
}

// Only the string map changes, so an id added here has no symbol.
void HostTestSetResourceString(int32_t id, const char* utf8) {
  State().strings[id] = HostStringFromCString(utf8 ? utf8 : "", HOST_ENC_UTF8);
}

int32_t HostTestResourceId(const char* symbol) {
  auto it = State().symbols.find(symbol ? symbol : "");
  return it == State().symbols.end() ? -1 : it->second;
}

std::string HostResourceSymbol(int32_t id) {
  for (const auto& [symbol, symbolId] : State().symbols)
    if (symbolId == id) return symbol;
  return {};
}
