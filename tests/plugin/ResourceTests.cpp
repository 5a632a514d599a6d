// Every string id the plug-in's code names must have a text in the shipped string
// table: an empty text fails the registration or shows an empty message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "TestPaths.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

namespace fs = std::filesystem;

namespace {

// The ids that the sources give to string constants (IDS_..., RES_...) or pass to
// HostGetResourceString as a number.
std::set<int> StringIdsNamedInSources() {
  const std::regex constant(R"(\b(?:IDS|RES)_[A-Z0-9_]+\s*=\s*(\d+))");
  const std::regex literal(R"(HostGetResourceString\((\d+)\))");
  std::set<int> ids;
  for (const char* folder : {"source", "Common"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(test_paths::SourceDir()) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (const std::regex* re : {&constant, &literal})
        for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it) ids.insert(std::stoi((*it)[1]));
    }
  }
  return ids;
}

}  // namespace

TEST(PluginResources, EveryStringIdTheCodeNamesHasAText) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
  const std::set<int> ids = StringIdsNamedInSources();
  EXPECT_GT(ids.size(), 50u);
  for (int id : ids) EXPECT_GT(HostGetResourceString(id).Length(), 0) << "string id " << id << " has no text";
  HostTestReset();
}
