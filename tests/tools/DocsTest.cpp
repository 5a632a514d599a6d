// The README and the reference pages in docs/ held to the programs they describe, so that
// what they state cannot drift from what the programs do: each program's option table
// against its own --help, both ways; the figures stated of the examples against what the
// reader and the host say of them; and every link between the pages against the files
// and headings there are. Each check is a table, with rows of the tests' own text that
// show the fault it must catch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = test_paths::SourceDir();
const std::string kBin = test_paths::BinDir();

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Join(const std::set<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

// Every option a text names: a word that begins with two dashes and a letter.
std::set<std::string> OptionsIn(const std::string& text) {
  static const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*))");
  std::set<std::string> options;
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) options.insert((*it)[2]);
  return options;
}

// A markdown table's body rows, each split into its cells ("\|" is a bar inside a cell).
using Rows = std::vector<std::vector<std::string>>;

std::vector<std::string> CellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

// The first table of the section under the heading whose text is `heading` (the lines up
// to the next heading): its rows below the header and the separator. Prose around the
// table is not read.
Rows TableUnder(const std::string& page, const std::string& heading) {
  const std::vector<std::string> lines = LinesOf(page);
  Rows rows;
  bool inSection = false;
  bool inTable = false;
  int row = 0;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '#') {
      if (inSection) break;
      const size_t text = line.find_first_not_of('#');
      inSection = text != std::string::npos && line.substr(text) == " " + heading;
      continue;
    }
    if (!inSection) continue;
    if (!line.empty() && line[0] == '|') {
      inTable = true;
      if (row++ >= 2) rows.push_back(CellsOf(line));
    } else if (inTable) {
      break;
    }
  }
  return rows;
}

// What differs between the options a program's --help names (from its usage line on, so
// that a refusal before it, "unknown option --help", is not read) and those the first
// cells of its table name.
std::vector<std::string> OptionDifferences(const std::string& help, const Rows& table) {
  const size_t usage = help.find("usage:");
  const std::set<std::string> helped = OptionsIn(usage == std::string::npos ? help : help.substr(usage));
  std::set<std::string> tabled;
  for (const auto& cells : table) {
    if (cells.empty()) continue;
    for (const std::string& option : OptionsIn(cells[0])) tabled.insert(option);
  }
  std::set<std::string> onlyHelp;
  std::set<std::string> onlyTable;
  for (const std::string& option : helped) {
    if (tabled.count(option) == 0) onlyHelp.insert(option);
  }
  for (const std::string& option : tabled) {
    if (helped.count(option) == 0) onlyTable.insert(option);
  }
  std::vector<std::string> differences;
  if (!onlyHelp.empty()) differences.push_back("in --help, not in the table: " + Join(onlyHelp));
  if (!onlyTable.empty()) differences.push_back("in the table, not in --help: " + Join(onlyTable));
  return differences;
}

// A program's help, as a person asks for it; a script is run by bash, as the README types it.
std::string HelpOf(const std::vector<std::string>& command) {
  const ProgramRun run = RunProgram(command);
  return run.out + run.err;
}

struct OptionCase {
  std::string program;
  std::vector<std::string> command;  // empty: `help` below stands for the program's answer
  std::string page;                  // under docs/, or the page's text itself where `help` is set
  std::string heading;
  std::string difference;            // what the check must say; empty: they agree
  std::string help;
};

TEST(Docs, EachProgramsOptionTableIsWhatItsHelpNames) {
  const std::string bash = "/bin/bash";
  const std::vector<OptionCase> cases = {
      {"vexal-host", {kBin + "/vexal-host", "--help"}, "import.md", "Options of `vexal-host`", "", ""},
      {"vexal-inspect", {kBin + "/vexal-inspect", "--help"}, "tools.md", "Options of `vexal-inspect`", "", ""},
      {"vexal-gen", {kBin + "/vexal-gen", "--help"}, "tools.md", "Options of `vexal-gen`", "", ""},
      {"vexal-tables", {kBin + "/vexal-tables", "--help"}, "tools.md", "Options of `vexal-tables`", "", ""},
      {"scripts/view", {bash, (kSource / "scripts/view").string(), "--help"}, "page.md", "Options of `scripts/view`", "", ""},
      // scripts/run takes no option: it refuses --help with its usage, which names none.
      {"scripts/run", {bash, (kSource / "scripts/run").string(), "--help"}, "import.md", "Options of `scripts/run`", "", ""},
      {"scripts/compare-builds", {bash, (kSource / "scripts/compare-builds").string(), "--help"}, "tools.md",
       "Options of `scripts/compare-builds`", "", ""},
      // Decoys: an option said only in the prose beside the table is missing from it, and
      // one the table gives that the help does not name is one too many.
      {"a decoy page",
       {},
       "## Options of `decoy`\n\nWith `--prose` it also talks.\n\n| option | what |\n| --- | --- |\n"
       "| `--kept` | kept |\n\nAfter the table, `--after`.\n\n## Next\n\n| `--next` | another section's |\n",
       "Options of `decoy`",
       "in --help, not in the table: --after --next --prose",
       "usage: decoy [--kept] [--prose] [--after] [--next]"},
      {"a decoy table",
       {},
       "## Options of `decoy`\n\n| option | what |\n| --- | --- |\n| `--kept`, `--gone N` | two in a cell |\n",
       "Options of `decoy`",
       "in the table, not in --help: --gone",
       "unknown option --gone\nusage: decoy [--kept]"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string help = c.command.empty() ? c.help : HelpOf(c.command);
    ASSERT_NE(help.find("usage:"), std::string::npos) << help;
    const std::string page = c.command.empty() ? c.page : Text(kSource / "docs" / c.page);
    const Rows table = TableUnder(page, c.heading);
    ASSERT_FALSE(table.empty()) << "no table under \"" << c.heading << "\" in " << c.page;
    std::string said;
    for (const std::string& difference : OptionDifferences(help, table)) said += (said.empty() ? "" : "; ") + difference;
    EXPECT_EQ(said, c.difference);
  }
}

// What the programs say of an example: the reader's polygon records and the polygons it
// makes of them, and the polygons of the document the host builds with the default options.
struct ExampleFigures {
  long records = -1;
  long read = -1;
  long built = -1;
};

class DocsExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_docs_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "config");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The example copied into the test's folder, so that its import's textures go there.
  fs::path Copy(const std::string& example) const {
    const fs::path copy = folder_ / fs::path(example).filename();
    if (!fs::exists(copy)) fs::copy_file(kSource / example, copy);
    return copy;
  }

  RunOptions Host() const { return RunOptions().Set("XDG_CONFIG_HOME", (folder_ / "config").string()); }

  ExampleFigures Figures(const std::string& example) {
    auto found = figures_.find(example);
    if (found != figures_.end()) return found->second;
    ExampleFigures figures;
    const fs::path scene = Copy(example);
    const ProgramRun inspect = RunProgram({kBin + "/vexal-inspect", scene.string()});
    EXPECT_EQ(inspect.exitStatus, 0) << inspect.out << inspect.err;
    std::smatch match;
    static const std::regex records(R"(Polygon cnt:\s+(\d+))");
    static const std::regex read(R"(Loaded: .* (\d+) polygons \()");
    if (std::regex_search(inspect.out, match, records)) figures.records = std::stol(match[1]);
    if (std::regex_search(inspect.out, match, read)) figures.read = std::stol(match[1]);
    const ProgramRun outline = RunProgram({kBin + "/vexal-host", "--quiet", "--outline", "open", scene.string()}, Host());
    EXPECT_EQ(outline.exitStatus, 0) << outline.err;
    static const std::regex polygons(R"(, (\d+) polygons?(;|$))");
    figures.built = 0;
    for (const std::string& line : outline.OutLines()) {
      if (std::regex_search(line, match, polygons)) figures.built += std::stol(match[1]);
    }
    figures_[example] = figures;
    return figures;
  }

  // The size of the example's GLB, in KiB rounded as the text rounds it.
  long GlbKiB(const std::string& example, bool compressed) {
    const fs::path scene = Copy(example);
    const fs::path glb = folder_ / (scene.stem().string() + (compressed ? "-compressed.glb" : ".glb"));
    std::vector<std::string> command = {kBin + "/vexal-host", "--quiet", "--save", glb.string(), "open", scene.string()};
    if (compressed) command.insert(command.begin() + 2, "--compress");
    const ProgramRun save = RunProgram(command, Host());
    EXPECT_EQ(save.exitStatus, 0) << save.err;
    return std::lround(static_cast<double>(fs::file_size(glb)) / 1024.0);
  }

  fs::path folder_;
  std::map<std::string, ExampleFigures> figures_;
};

// The pages the figures are read from: the README, docs/ and the examples' own README.
std::vector<fs::path> Pages() {
  std::vector<fs::path> pages = {kSource / "README.md", kSource / "examples" / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSource / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  return pages;
}

// Where a figure of an example is stated, and which of the programs' figures it is.
struct StatedFigure {
  std::string where;
  std::string example;  // under the source folder
  std::string what;     // "records", "read", "built", "plain GLB KiB", "compressed GLB KiB"
  long value;
};

// Every figure the pages state of an example, in the forms they state them: the examples'
// table (records, read, built), an example named with its polygons in brackets (those the
// reader makes, which the times count), a row of the examples' README (its records), and
// the house's GLB sizes.
std::vector<StatedFigure> FiguresStatedIn(const std::string& name, const std::string& text) {
  std::vector<StatedFigure> stated;
  const auto number = [](std::string digits) {
    digits.erase(std::remove_if(digits.begin(), digits.end(), [](char c) { return c == ' ' || c == ','; }),
                 digits.end());
    return std::stol(digits);
  };
  std::smatch match;
  static const std::regex tableRow(R"(^\| `(examples/[\w.-]+\.VEXAL)` \| (\d+) \| (\d+) \| (\d+) \|$)");
  static const std::regex inBrackets(R"(`(examples/[\w.-]+\.VEXAL)` \((\d[\d ,]*) polygons)");
  static const std::regex examplesRow(R"(^\| `([\w.-]+\.VEXAL)` \|.*?, (\d+) polygons)");
  static const std::regex glbSizes(R"(The house's plain GLB is (\d+) KiB, its compressed GLB \([^)]*\) (\d+) KiB)");
  for (const std::string& line : LinesOf(text)) {
    if (std::regex_search(line, match, tableRow)) {
      stated.push_back({name, match[1], "records", number(match[2])});
      stated.push_back({name, match[1], "read", number(match[3])});
      stated.push_back({name, match[1], "built", number(match[4])});
    }
    for (std::sregex_iterator it(line.begin(), line.end(), inBrackets), end; it != end; ++it) {
      stated.push_back({name, (*it)[1], "read", number((*it)[2])});
    }
    if (name == "examples/README.md" && std::regex_search(line, match, examplesRow)) {
      stated.push_back({name, "examples/" + match[1].str(), "records", number(match[2])});
    }
  }
  std::string flat = std::regex_replace(text, std::regex("\n"), " ");
  if (std::regex_search(flat, match, glbSizes)) {
    stated.push_back({name, "examples/house.VEXAL", "plain GLB KiB", number(match[1])});
    stated.push_back({name, "examples/house.VEXAL", "compressed GLB KiB", number(match[2])});
  }
  return stated;
}

TEST_F(DocsExamples, TheFiguresStatedOfTheExamplesAreWhatTheProgramsSay) {
  // The reading of each form, on the tests' own lines: a wrong figure of each is read as
  // stated, so that the comparison below fails on it.
  const std::vector<StatedFigure> decoys = FiguresStatedIn(
      "a decoy page",
      "| `examples/house.VEXAL` | 1 | 2 | 3 |\nthe house, `examples/house.VEXAL` (469 polygons) imported\n"
      "The house's plain GLB is 9 KiB, its compressed GLB (the page's)\n8 KiB, most of both");
  ASSERT_EQ(decoys.size(), 6u);
  EXPECT_EQ(decoys[3].what, "read");
  EXPECT_EQ(decoys[3].value, 469);
  EXPECT_EQ(decoys[5].what, "compressed GLB KiB");
  EXPECT_EQ(decoys[5].value, 8);

  std::vector<StatedFigure> stated;
  for (const fs::path& page : Pages()) {
    const std::string name = fs::relative(page, kSource).string();
    for (const StatedFigure& figure : FiguresStatedIn(name, Text(page))) stated.push_back(figure);
  }
  // The examples' table, the times' row of the house, the examples' README and the GLBs.
  ASSERT_GE(stated.size(), 12u + 1u + 3u + 2u);
  for (const StatedFigure& figure : stated) {
    SCOPED_TRACE(figure.where + ": " + figure.example + ", " + figure.what);
    ASSERT_TRUE(fs::exists(kSource / figure.example));
    long said = -1;
    if (figure.what == "plain GLB KiB" || figure.what == "compressed GLB KiB") {
      said = GlbKiB(figure.example, figure.what == "compressed GLB KiB");
    } else {
      const ExampleFigures figures = Figures(figure.example);
      said = figure.what == "records" ? figures.records : figure.what == "read" ? figures.read : figures.built;
    }
    EXPECT_EQ(figure.value, said);
  }
}

// A heading's anchor as GitHub makes it: lower case, every character but letters, digits,
// spaces, '-' and '_' left out, spaces made '-'; a second heading of the same anchor gets
// "-1", a third "-2".
std::set<std::string> AnchorsOf(const std::string& page) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const std::string& line : LinesOf(page)) {
    if (line.empty() || line[0] != '#') continue;
    const size_t text = line.find_first_not_of('#');
    if (text == std::string::npos || line[text] != ' ') continue;
    std::string anchor;
    for (char c : line.substr(text + 1)) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
        anchor += static_cast<char>(std::tolower(u));
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    const int times = seen[anchor]++;
    anchors.insert(times == 0 ? anchor : anchor + "-" + std::to_string(times));
  }
  return anchors;
}

// Each link of a page that leads to no file, or to no heading of the page it names.
std::vector<std::string> BrokenLinks(const fs::path& folder, const std::string& page) {
  std::vector<std::string> broken;
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  // A link may be wrapped over two lines between its words.
  const std::string flat = std::regex_replace(page, std::regex("\n"), " ");
  for (std::sregex_iterator it(flat.begin(), flat.end(), link), end; it != end; ++it) {
    const std::string target = (*it)[1];
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) continue;
    const size_t hash = target.find('#');
    const std::string file = target.substr(0, hash);
    const fs::path path = folder / file;
    if (!file.empty() && !fs::exists(path)) {
      broken.push_back(target + ": no such file");
      continue;
    }
    if (hash == std::string::npos) continue;
    const std::string anchors = file.empty() ? page : Text(path);
    if (AnchorsOf(anchors).count(target.substr(hash + 1)) == 0) broken.push_back(target + ": no such heading");
  }
  return broken;
}

TEST(Docs, EveryLinkLeadsToAFileAndAHeadingThatExist) {
  // The checker on the tests' own page: a heading with code, punctuation and a twin, and
  // links that miss a file, a heading, or a heading by its text rather than its anchor.
  const std::string decoy =
      "# Top\n## Options of `vexal-host`\n## A second reader: Blender\n## Twin\n## Twin\n"
      "[a](#options-of-vexal-host) [b](#a-second-reader-blender) [c](#twin-1) [d](README.md#vexal)\n"
      "[e](#twin-2) [f](nothing.md) [g](README.md#no-such-heading) [h](#Options-of-vexal-host)\n[i](docs/house.png)";
  std::string said;
  for (const std::string& problem : BrokenLinks(kSource, decoy)) said += problem + "\n";
  EXPECT_EQ(said, "#twin-2: no such heading\nnothing.md: no such file\nREADME.md#no-such-heading: no such heading\n"
                  "#Options-of-vexal-host: no such heading\n");

  size_t links = 0;
  for (const fs::path& page : Pages()) {
    SCOPED_TRACE(page.string());
    const std::string text = Text(page);
    static const std::regex opening(R"(\]\()");
    links += std::distance(std::sregex_iterator(text.begin(), text.end(), opening), std::sregex_iterator());
    for (const std::string& problem : BrokenLinks(page.parent_path(), text)) ADD_FAILURE() << problem;
  }
  // The README links every page of the reference, and the pages link each other.
  EXPECT_GE(links, 20u);
}

}  // namespace
