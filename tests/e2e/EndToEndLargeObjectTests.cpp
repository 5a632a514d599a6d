// Whole runs of bin/vexal-host over a document and a preferences file that hold one
// large object: a container of many entries beside many members the format does not
// know. How fast they load is the benchmark's to say (bench_docload); here they load
// whole, their entries in the order of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;

constexpr const char* kCleaner = "1027292";
constexpr int kPrefsPlugin = 990001;  // no plug-in's: the host keeps its container as it is
constexpr int kEntries = 20000;
constexpr int kMembers = 5000;

// Entry i: its id (spread, out of order) and its value.
int EntryId(int i) { return static_cast<int>((static_cast<int64_t>(i) * 7919) % kEntries) + 1000; }
int EntryValue(int i) { return kEntries - i; }

std::string LargeContainer() {
  std::string text = R"({"id": 0, "entries": [)";
  for (int i = 0; i < kEntries; ++i)
    text += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(EntryId(i)) + R"(, "type": "int", "value": )" +
            std::to_string(EntryValue(i)) + "}";
  return text + "]}";
}

std::string ExtraMembers() {
  std::string text;
  for (int i = 0; i < kMembers; ++i) text += "\"extra" + std::to_string(i) + "\": [" + std::to_string(i) + "], ";
  return text;
}

// The entries of a container as a saved file holds them, in order: whole and as written.
void ExpectLargeContainer(const json& container) {
  ASSERT_TRUE(container.is_object()) << container.dump().substr(0, 200);
  const json& entries = container["entries"];
  ASSERT_EQ(entries.size(), static_cast<size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    const json& e = entries[static_cast<size_t>(i)];
    ASSERT_EQ(e.value("id", -1), EntryId(i)) << "entry " << i;
    ASSERT_EQ(e.value("value", -1), EntryValue(i)) << "entry " << i;
  }
}

// A document whose one object holds a large container among many unknown members, and
// a preferences file whose plug-in entry holds the same, load through the host: the run
// ends with result 0, the saved document holds the object's entries in their order, the
// preferences file is used (not moved aside) and still holds them.
TEST_F(EndToEnd, ADocumentAndPreferencesWithALargeObjectLoadWhole) {
  const std::string container = LargeContainer();
  const std::string members = ExtraMembers();
  const std::string doc = Script("large.json", R"({"format": "vexal-document", "version": 1, "objects": [{)" + members +
                                                   R"("type": 5140, "name": "Large", "data": )" + container + "}]}\n");
  const fs::path prefsFolder = folder_ / "config" / "vexal-host";
  fs::create_directories(prefsFolder);
  fs::permissions(folder_ / "config", fs::perms::owner_all);
  fs::permissions(prefsFolder, fs::perms::owner_all);
  const fs::path prefs = prefsFolder / "preferences.json";
  std::ofstream(prefs) << R"({"format": "vexal-host-preferences", "version": 1, "plugins": [{)" + members +
                              R"("id": )" + std::to_string(kPrefsPlugin) + R"(, "data": )" + container + "}]}\n";

  const HostRun run = Host({"--doc", doc, "--save", Path("out.json"), "command", kCleaner});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Text().find("Warning"), std::string::npos) << run.Text();

  const json out = ReadJson(Path("out.json"));
  ASSERT_EQ(out["objects"].size(), 1u);
  EXPECT_EQ(out["objects"][0]["name"], "Large");
  ASSERT_NO_FATAL_FAILURE(ExpectLargeContainer(out["objects"][0]["data"]));

  EXPECT_FALSE(fs::exists(prefsFolder / "preferences.json.damaged"));
  const json kept = ReadJson(prefs);
  const json* entry = nullptr;
  for (const json& p : kept["plugins"])
    if (p.value("id", 0) == kPrefsPlugin) entry = &p;
  ASSERT_NE(entry, nullptr) << kept.dump().substr(0, 200);
  ASSERT_NO_FATAL_FAILURE(ExpectLargeContainer((*entry)["data"]));
}

}  // namespace
