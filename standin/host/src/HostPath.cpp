// HostPath: UTF-8 path text split where its spelling separates.
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "HostInternal.h"
#include "host/HostString.h"

namespace {

// Start of the last component.
size_t NameStart(const HostPath& p) {
  // With '/' as separator, "a/b.txt" gives 2; a path ending in its separator gives the text's
  // length, an empty name.
  const size_t sep = p.text.find_last_of(p.Separators());
  return sep == std::string::npos ? 0 : sep + 1;
}

// Position of the '.' that starts the suffix, or npos.
size_t SuffixDot(const HostPath& p) {
  // A dot in a folder name does not count: in "a.b/c" the dot is at 1 but the name starts at 4.
  const size_t dot = p.text.find_last_of('.');
  return dot == std::string::npos || dot < NameStart(p) ? std::string::npos : dot;
}

// Callers pass suffixes with or without their leading dot.
const char* BareSuffix(const char* suffix) {
  if (!suffix) return "";
  return *suffix == '.' ? suffix + 1 : suffix;
}

}  // namespace

HostPath HostPathFromString(const HostString& s, HostPathSpelling spelling) {
  return HostPath::Spelled(spelling, s.Utf8());
}

HostString HostPathToString(const HostPath& p) { return HostString(DecodeUtf8(p.text)); }

// The caller owns the copy and releases it with HostPathFree.
HostPath* HostPathCopy(const HostPath& p) { return new HostPath(p); }

void HostPathFree(HostPath* p) { delete p; }

// Ignores case. Without a dot the answer is false, even for an empty suffix.
bool HostPathHasSuffix(const HostPath& p, const char* suffix) {
  const size_t dot = SuffixDot(p);
  if (dot == std::string::npos) return false;
  return strcasecmp(p.text.c_str() + dot + 1, BareSuffix(suffix)) == 0;
}

void HostPathClearSuffix(HostPath* p) {
  if (!p) return;
  const size_t dot = SuffixDot(*p);
  if (dot != std::string::npos) p->text.erase(dot);
}

// Replaces only the last suffix: "a.tar.gz" with "zip" becomes "a.tar.zip". A null, empty or "."
// suffix just removes it.
void HostPathSetSuffix(HostPath* p, const char* suffix) {
  if (!p) return;
  HostPathClearSuffix(p);
  const char* bare = BareSuffix(suffix);
  if (*bare) p->text += std::string(".") + bare;
}

HostPath HostPathGetFileName(const HostPath& p) { return p.WithText(p.text.substr(NameStart(p))); }

HostString HostPathFileNameString(const HostPath& p) { return HostPathToString(HostPathGetFileName(p)); }

HostString HostPathQueryText(const HostPath& p) { return HostPathToString(p); }

// "a/b" gives "a", "/x" gives "/", and a bare "x" gives an empty path.
HostPath HostPathGetDirectory(const HostPath& p) {
  const size_t start = NameStart(p);
  if (start == 0) return p.WithText({});
  if (start == 1) return p.WithText(p.text.substr(0, 1));  // the root keeps its separator
  return p.WithText(p.text.substr(0, start - 1));
}

// The result keeps the folder's spelling. An empty folder yields the name alone, so no leading
// separator turns it into a rooted path.
HostPath HostPathJoin(const HostPath& folder, const HostString& name) {
  std::string n = name.Utf8();
  if (folder.text.empty()) return folder.WithText(n);
  if (n.empty()) return folder;
  if (folder.Separates(folder.text.back())) return folder.WithText(folder.text + n);
  return folder.WithText(folder.text + "/" + n);
}

// True for folders as well as files.
bool HostPathExists(const HostPath& p) {
  struct stat st {};
  return !p.text.empty() && ::stat(HostNativePath(p).c_str(), &st) == 0;
}
