// The version-file reader: lines, keys, values, cut lines and block edges.
#include <optional>
#include <string>

#include "UpdaterFixture.h"
#include "VEXAL_import_c4d_IniReader.h"

namespace {

using IniReaderTest = UpdaterTest;

struct Lookup {
  const char* what;
  std::string file;
  const char* key;
  std::optional<std::string> value;   // nullopt: not found
};

// Each lookup opens a reader of its own, so no case depends on where an earlier one stopped. An
// absent key gives nullopt, while a key with nothing after its = gives an empty string; the table
// keeps the two apart.
std::optional<std::string> Find(const std::string& path, const char* key) {
  IniReader reader(HostPath::Native(path));
  EXPECT_EQ(reader.Error(), 0);
  std::string value;
  if (!reader.FindValue(key, &value)) return std::nullopt;
  return value;
}

TEST_F(IniReaderTest, FindValueReadsLinesAsTheServerWritesThem) {
  // With the two bytes of "k=" this fills a line's 255 bytes exactly: 2 + 253. What follows is
  // read as a line of its own, so "version=9" is found as a key, while "tail" is missing from the
  // value of k.
  const std::string cut(253, 'v');
  // The 0x17 row splits its literal because the d and a of "date" would be taken as further hex
  // digits. The NUL row gives its length, 11 + 10 = 21 bytes, as the string would otherwise end at
  // the NUL.
  const Lookup cases[] = {
      {"last line without end", "name=VEXAL\ndate=2026\nversion=2.62", "version", "2.62"},
      {"blanks around key and value", "  version  =  2.63  \r\n", "version", "2.63"},
      {"only blanks are trimmed", "\tversion=2.63\n", "version", std::nullopt},
      {"case matters", "Version=2.63\n", "version", std::nullopt},
      {"first line wins", "version=1\nversion=2\n", "version", "1"},
      {"empty lines skipped", "\r\n\r\n\n\x17version=3\r\n", "version", "3"},
      {"0x17 ends a line", "version=4\x17" "date=today", "date", "today"},
      {"line without = ignored", "version\nversion=5", "version", "5"},
      {"empty value", "version=\n", "version", ""},
      {"value keeps later =", "download=https://x/?a=b\n", "download", "https://x/?a=b"},
      {"value of blanks is empty", "date=   \n", "date", ""},
      {"key is a prefix only", "versions=6\n", "version", std::nullopt},
      {"NUL ends the line's text", std::string("version\0=7\nversion=8\n", 21), "version", "8"},
      {"long line cut after 255 bytes", "k=" + cut + "version=9\n", "version", "9"},
      {"cut line keeps its first 255 bytes", "k=" + cut + "tail\n", "k", cut},
      {"empty file", "", "version", std::nullopt},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(VersionFilePath(), c.file);
    EXPECT_EQ(Find(VersionFilePath(), c.key), c.value);
  }
}

TEST_F(IniReaderTest, LinesAcrossBlockEdgesReadWhole) {
  // Filler lines put the key across the first block edge; the last line ends the
  // file exactly at the second edge without a line end.
  std::string file;
  while (file.size() < IniReader::kBlockSize - 6) file += "filler=" + std::to_string(file.size()) + "\n";
  // Cuts the last filler wherever it stands. The line end added next sits at kBlockSize - 6 and
  // the key starts at kBlockSize - 5, so "versi" closes the first block and "on=2.62" opens the
  // second.
  file.resize(IniReader::kBlockSize - 6);
  file += "\nversion=2.62\n";
  const std::string tail = "date=edge";
  // Empty lines fill the gap; the 1 taken off is the line end placed before the tail.
  file += std::string(2 * IniReader::kBlockSize - file.size() - tail.size() - 1, '\n') + "\n" + tail;
  ASSERT_EQ(file.size(), static_cast<size_t>(2 * IniReader::kBlockSize));
  WriteFile(VersionFilePath(), file);

  IniReader reader(HostPath::Native(VersionFilePath()));
  std::string value;
  ASSERT_TRUE(reader.FindValue("version", &value));
  EXPECT_EQ(value, "2.62");
  // Lookups rewind, so order does not matter.
  ASSERT_TRUE(reader.FindValue("date", &value));
  EXPECT_EQ(value, "edge");
  ASSERT_TRUE(reader.FindValue("version", &value));
  EXPECT_EQ(value, "2.62");
}

TEST_F(IniReaderTest, GetStringDecodesUtf8AndFallsBack) {
  WriteFile(VersionFilePath(), "date=1. M\xC3\xA4rz 2026\nbad=\xFF\n");
  IniReader reader(HostPath::Native(VersionFilePath()));
  EXPECT_EQ(reader.GetString("date", HostString::Empty()).Chars(), U"1. M\u00E4rz 2026");
  // A byte that is not UTF-8 becomes the replacement character; the fallback is for a key that is
  // not found or a closed reader.
  EXPECT_EQ(reader.GetString("bad", HostString::Empty()).Chars(), U"\uFFFD");
  EXPECT_EQ(reader.GetString("download", HostString(U"UNKNOWN")).Chars(), U"UNKNOWN");
  reader.Close();
  EXPECT_EQ(reader.GetString("date", HostString(U"closed")).Chars(), U"closed");
}

TEST_F(IniReaderTest, AMissingFileReportsItsErrorAndFindsNothing) {
  IniReader reader(HostPath::Native(folder + "/absent.ini"));
  EXPECT_EQ(reader.Error(), HOST_FILEERROR_OPEN);
  std::string value = "untouched";
  EXPECT_FALSE(reader.FindValue("version", &value));
  EXPECT_EQ(value, "untouched");
}

}  // namespace
