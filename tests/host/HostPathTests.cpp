#include <gtest/gtest.h>

#include "host/HostString.h"

namespace {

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
    const HostPath p = HostPathFromCString(c.path);
    EXPECT_EQ(HostPathGetFileName(p).text, c.name);
    EXPECT_EQ(HostPathFileNameString(p).Utf8(), c.name);
    EXPECT_EQ(HostPathGetDirectory(p).text, c.directory);
    EXPECT_EQ(HostPathQueryText(p).Utf8(), c.path);
    HostPath* copy = HostPathCopy(p);
    HostPathClearSuffix(copy);
    EXPECT_EQ(copy->text, c.cleared);
    HostPathFree(copy);
  }
}

TEST(HostPath, SuffixIgnoresCaseAndLeadingDot) {
  const HostPath p = HostPathFromCString("C:\\x\\House.vexal");
  EXPECT_TRUE(HostPathHasSuffix(p, "VEXAL"));
  EXPECT_TRUE(HostPathHasSuffix(p, ".Vexal"));
  EXPECT_FALSE(HostPathHasSuffix(p, "VEXA"));
  EXPECT_FALSE(HostPathHasSuffix(HostPathFromCString("a.b/VEXAL"), "VEXAL"));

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
    EXPECT_EQ(HostPathJoin(HostPathFromCString(folder), HostStringFromCString(name, HOST_ENC_UTF8)).text, joined);
}

TEST(HostPath, StringConversionKeepsUnicode) {
  const HostString s = HostStringFromCString("/tmp/Küche €.VEXAL", HOST_ENC_UTF8);
  const HostPath p = HostPathFromString(s);
  EXPECT_EQ(HostStringCompare(HostPathToString(p), s), 0);
  EXPECT_EQ(HostPathFileNameString(p).Length(), 13);
}

TEST(HostPath, ExistsTakesWindowsSeparators) {
  EXPECT_TRUE(HostPathExists(HostPathFromCString("/tmp")));
  EXPECT_TRUE(HostPathExists(HostPathFromCString("\\tmp")));
  EXPECT_FALSE(HostPathExists(HostPathFromCString("/no/such/path/here")));
  EXPECT_FALSE(HostPathExists(HostPathFromCString("")));
}

}  // namespace
