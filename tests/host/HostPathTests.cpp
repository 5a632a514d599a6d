/*
 * Checks how host paths are split, joined, given another suffix and turned back into text under
 * two spellings. A scene path breaks at both '/' and '\', a native path at '/' alone, and the
 * spelling passes on to what is made from the path. The tables compare exact text, so a changed
 * separator fails a row even where both forms would lead to the same file.
 */
#include <gtest/gtest.h>

#include "host/HostString.h"

namespace {

// One table row, used by two tests. An empty directory means that no separator was found, while
// "/" is the folder of a name directly under the root.
struct PathCase {
  const char* path;
  const char* name;
  const char* directory;
  const char* cleared;   // without suffix
};

TEST(HostPath, SplitsAtBothSeparators) {
  const PathCase cases[] = {
      {"/tmp/tex/brick.jpg", "brick.jpg", "/tmp/tex", "/tmp/tex/brick"},
      {"C:\\Scenes\\House.VEXAL", "House.VEXAL", "C:\\Scenes", "C:\\Scenes\\House"},
      {"mixed/dir\\a.b.c", "a.b.c", "mixed/dir", "mixed/dir\\a.b"},
      {"dir.v2/file", "file", "dir.v2", "dir.v2/file"},   // a dot in a folder is no suffix
      {"/root", "root", "/", "/root"},
      {"plain", "plain", "", "plain"},
      {"", "", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    const HostPath p = HostPath::OfScene(c.path);
    EXPECT_EQ(HostPathGetFileName(p).text, c.name);
    EXPECT_EQ(HostPathFileNameString(p).Utf8(), c.name);
    EXPECT_EQ(HostPathGetDirectory(p).text, c.directory);
    EXPECT_EQ(HostPathQueryText(p).Utf8(), c.path);
    // Clearing works in place and p is const, so the test edits a copy that it must free itself.
    // Only the last suffix goes: "a.b.c" becomes "a.b".
    HostPath* copy = HostPathCopy(p);
    HostPathClearSuffix(copy);
    EXPECT_EQ(copy->text, c.cleared);
    HostPathFree(copy);
  }
}

TEST(HostPath, SuffixIgnoresCaseAndLeadingDot) {
  const HostPath p = HostPath::OfScene("C:\\x\\House.vexal");
  EXPECT_TRUE(HostPathHasSuffix(p, "VEXAL"));
  EXPECT_TRUE(HostPathHasSuffix(p, ".Vexal"));
  EXPECT_FALSE(HostPathHasSuffix(p, "VEXA"));
  // The dot belongs to the folder "a.b"; a file whose whole name equals the suffix does not have
  // that suffix.
  EXPECT_FALSE(HostPathHasSuffix(HostPath::Native("a.b/VEXAL"), "VEXAL"));

  // Each call edits the result of the one before. The dot is supplied when missing and not doubled
  // when given, and an empty suffix removes the dot as well.
  HostPath q = p;
  HostPathSetSuffix(&q, "c4d");
  EXPECT_EQ(q.text, "C:\\x\\House.c4d");
  HostPathSetSuffix(&q, ".json");
  EXPECT_EQ(q.text, "C:\\x\\House.json");
  HostPathSetSuffix(&q, "");
  EXPECT_EQ(q.text, "C:\\x\\House");
}

TEST(HostPath, JoinAddsOneSeparator) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/a", "b.txt", "/a/b.txt"}, {"/a/", "b", "/a/b"}, {"C:\\a\\", "b", "C:\\a\\b"}, {"", "b", "b"}, {"/a", "", "/a"},
  };
  for (const auto& [folder, name, joined] : cases)
    EXPECT_EQ(HostPathJoin(HostPath::OfScene(folder), HostStringFromCString(name, HOST_ENC_UTF8)).text, joined);
}

// A native path splits at '/' only: a '\' is part of a name. Whatever is made from a
// path (its folder, its name, a name joined to it, another suffix) keeps its spelling.
TEST(HostPath, ANativePathSplitsAtSlashOnlyAndKeepsItsSpelling) {
  const PathCase cases[] = {
      {"a\\b.VEXAL", "a\\b.VEXAL", "", "a\\b"},
      {"/p\\l/melange/lib.so", "lib.so", "/p\\l/melange", "/p\\l/melange/lib"},
      {"sub/x\\cfg\\s.json", "x\\cfg\\s.json", "sub", "sub/x\\cfg\\s"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    const HostPath p = HostPathFromString(HostStringFromCString(c.path, HOST_ENC_UTF8), HostPathSpelling::Native);
    EXPECT_EQ(HostPathGetFileName(p).text, c.name);
    EXPECT_EQ(HostPathGetDirectory(p).text, c.directory);
    EXPECT_EQ(HostNativePath(p), c.path);
    HostPath cleared = p;
    HostPathClearSuffix(&cleared);
    EXPECT_EQ(cleared.text, c.cleared);
    EXPECT_TRUE(HostPathGetDirectory(p).IsNative());
    EXPECT_TRUE(cleared.IsNative());
  }
  const HostString name = HostStringFromCString("t\\x", HOST_ENC_UTF8);
  // The trailing '\' is part of the native folder's name, so a '/' is still added. The scene join
  // below counts the same character as a separator and adds none.
  const HostPath native = HostPathJoin(HostPath::Native("/tex\\"), name);
  EXPECT_EQ(native.text, "/tex\\/t\\x");
  EXPECT_EQ(HostPathGetFileName(native).text, "t\\x");
  const HostPath scene = HostPathJoin(HostPath::OfScene("C:\\tex\\"), name);
  EXPECT_EQ(scene.text, "C:\\tex\\t\\x");
  EXPECT_EQ(scene.Spelling(), HostPathSpelling::Scene);
  EXPECT_EQ(HostPathGetFileName(scene).text, "x");
  EXPECT_EQ(HostNativePath(scene), "C:/tex/t/x");
}

TEST(HostPath, StringConversionKeepsUnicode) {
  const HostString s = HostStringFromCString("/tmp/Küche €.VEXAL", HOST_ENC_UTF8);
  const HostPath p = HostPathFromString(s, HostPathSpelling::Native);
  EXPECT_EQ(HostStringCompare(HostPathToString(p), s), 0);
  // Length counts characters, not bytes: the name takes 16 bytes in UTF-8, since 'ü' needs two and
  // '€' three.
  EXPECT_EQ(HostPathFileNameString(p).Length(), 13);
}

TEST(HostPath, ExistsTakesWindowsSeparators) {
  EXPECT_TRUE(HostPathExists(HostPath::Native("/tmp")));
  EXPECT_TRUE(HostPathExists(HostPath::OfScene("\\tmp")));
  EXPECT_FALSE(HostPathExists(HostPath::Native("/no/such/path/here")));
  // An empty path must not pass for the current folder.
  EXPECT_FALSE(HostPathExists(HostPath::Native("")));
}

}  // namespace
