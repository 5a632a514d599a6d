// Loading a document (vexal-host --doc) and the preferences file (every run of
// vexal-host) that hold one large object: a container of many entries, and an object
// of many members the format does not know, each at 50,000 and 200,000. A load that
// looked each id or member up by a scan grew with the square of the count; the summary
// after the runs gives the growth from one count to the next, which is near 4 when the
// load is linear in the file.
//
// Counters: the text's size; the time is the load alone (the text is in memory for a
// document and on disk for the preferences; freeing what was loaded is not timed).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include "BenchGrowth.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostData.h"
#include "host/HostDocFile.h"
#include "host/HostObjects.h"
#include "host/HostTest.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kPluginId = 1027288;

// Entries of a container in the document format, ids spread and out of order.
std::string ContainerText(int64_t entries) {
  std::string text = R"({"id": 0, "entries": [)";
  for (int64_t i = 0; i < entries; ++i) {
    const int64_t id = (i * 7919) % entries + 1000;
    text += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(id) + R"(, "type": "int", "value": )" +
            std::to_string(i) + "}";
  }
  return text + "]}";
}

// Members no reader asks for, written before those the object must have.
std::string ExtraMembers(int64_t members) {
  std::string text;
  for (int64_t i = 0; i < members; ++i) text += "\"extra" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return text;
}

// A document whose one object holds either many container entries or many members.
std::string DocumentText(int64_t entries, int64_t members) {
  return R"({"format": "vexal-document", "version": 1, "objects": [{)" + ExtraMembers(members) +
         R"("type": 5140, "name": "Large", "data": )" + ContainerText(entries) + "}]}\n";
}

// A preferences file whose one plug-in entry holds the same.
std::string PreferencesText(int64_t entries, int64_t members) {
  return R"({"format": "vexal-host-preferences", "version": 1, "plugins": [{)" + ExtraMembers(members) + R"("id": )" +
         std::to_string(kPluginId) + R"(, "data": )" + ContainerText(entries) + "}]}\n";
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports the median over the iterations, for the growth summary too.
void Report(benchmark::State& state, const char* name, const std::vector<double>& seconds, size_t bytes) {
  GrowthSummary()[name][state.range(0)]["load_s"] = Median(seconds);
  state.counters["load_ms"] = Median(seconds) * 1000;
  state.counters["textMB"] = static_cast<double>(bytes) / 1e6;
}

void LoadDocument(benchmark::State& state, const char* name, const std::string& text, int64_t expectEntries) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    HostString error;
    HostDocument* doc = HostLoadDocumentText(text, &error);
    const double took = Seconds(start);
    state.SetIterationTime(took);
    seconds.push_back(took);
    HostObject* object = doc ? HostDocumentGetFirstObject(doc) : nullptr;
    const bool whole = object && object->data.Count() == expectEntries;
    HostFreeDocument(doc);
    if (!whole) {
      state.SkipWithError(("the document did not load: " + error.Utf8()).c_str());
      return;
    }
  }
  Report(state, name, seconds, text.size());
}

void BM_DocumentEntries(benchmark::State& state) {
  LoadDocument(state, "DocEntries", DocumentText(state.range(0), 0), state.range(0));
}

void BM_DocumentMembers(benchmark::State& state) {
  LoadDocument(state, "DocMembers", DocumentText(1, state.range(0)), 1);
}

// The preferences load reads the file of the preferences folder, here one of this run's.
void LoadPreferences(benchmark::State& state, const char* name, const std::string& text, int64_t expectEntries) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  const fs::path config = fs::temp_directory_path() / ("vexal_bench_docload_" + std::to_string(::getpid()));
  const fs::path folder = config / "vexal-host";
  fs::create_directories(folder);
  fs::permissions(config, fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::ofstream(folder / "preferences.json", std::ios::binary) << text;
  std::vector<double> seconds;
  for (auto _ : state) {
    std::vector<std::string> notes;
    const auto start = std::chrono::steady_clock::now();
    HostLoadPreferences(&notes);
    const double took = Seconds(start);
    state.SetIterationTime(took);
    seconds.push_back(took);
    const HostContainer* prefs = HostGetPluginPrefs(kPluginId);
    const bool whole = notes.empty() && prefs && prefs->Count() == expectEntries;
    HostSetPluginPrefs(kPluginId, nullptr);
    if (!whole) {
      state.SkipWithError(("the preferences did not load" + (notes.empty() ? "" : ": " + notes[0])).c_str());
      break;
    }
  }
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(config);
  Report(state, name, seconds, text.size());
}

void BM_PreferencesEntries(benchmark::State& state) {
  LoadPreferences(state, "PrefsEntries", PreferencesText(state.range(0), 0), state.range(0));
}

void BM_PreferencesMembers(benchmark::State& state) {
  LoadPreferences(state, "PrefsMembers", PreferencesText(1, state.range(0)), 1);
}

void Counts(benchmark::internal::Benchmark* b) {
  b->Arg(50000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

BENCHMARK(BM_DocumentEntries)->Apply(Counts);
BENCHMARK(BM_DocumentMembers)->Apply(Counts);
BENCHMARK(BM_PreferencesEntries)->Apply(Counts);
BENCHMARK(BM_PreferencesMembers)->Apply(Counts);

int main(int argc, char** argv) { return RunBenchmarksAndPrintGrowth(argc, argv); }
