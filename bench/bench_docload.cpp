// Loading a document (vexal-host --doc) and the preferences file (every run of
// vexal-host) that hold one large object: a container of many entries, and an object
// of many members the format does not know, each at 50,000 and 200,000. A load that
// looked each id or member up by a scan grew with the square of the count; the summary
// after the runs gives the growth from one count to the next, which is near 4 when the
// load is linear in the file.
//
// Counters: the text's size, and the medians of the load's time alone (the text is in
// memory for a document and on disk for the preferences; freeing what was loaded is
// not timed), on the clock and in this thread's processor time, which other work on
// a busy machine does not stretch.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include "BenchGrowth.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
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

// Numbers of one width, so that a text of four times the entries is four times as long.
std::string Fixed(int64_t n) { return std::to_string(1000000 + n); }

// Entries of a container in the document format, ids spread and out of order.
std::string ContainerText(int64_t entries) {
  std::string text = R"({"id": 0, "entries": [)";
  for (int64_t i = 0; i < entries; ++i) {
    text += (i ? ", " : "") + std::string(R"({"id": )") + Fixed((i * 7919) % entries) +
            R"(, "type": "int", "value": )" + Fixed(i) + "}";
  }
  return text + "]}";
}

// Members no reader asks for, written before those the object must have.
std::string ExtraMembers(int64_t members) {
  std::string text;
  for (int64_t i = 0; i < members; ++i) text += "\"extra" + Fixed(i) + "\": " + Fixed(i) + ", ";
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

double ThreadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The times of one load, on the clock and in processor time.
class LoadTimes {
 public:
  void Start() {
    wallStart_ = std::chrono::steady_clock::now();
    cpuStart_ = ThreadSeconds();
  }
  void Stop(benchmark::State& state) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    cpu_.push_back(ThreadSeconds() - cpuStart_);
    wall_.push_back(wall);
    state.SetIterationTime(wall);
  }
  // The medians, for the growth summary too.
  void Report(benchmark::State& state, const char* name, size_t bytes) const {
    Medians& medians = GrowthSummary()[name][state.range(0)];
    medians["load_s"] = Median(wall_);
    medians["cpu_s"] = Median(cpu_);
    state.counters["load_ms"] = Median(wall_) * 1000;
    state.counters["cpu_ms"] = Median(cpu_) * 1000;
    state.counters["textMB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(wall_.size() * bytes));
  }

 private:
  std::chrono::steady_clock::time_point wallStart_;
  double cpuStart_ = 0;
  std::vector<double> wall_, cpu_;
};

void LoadDocument(benchmark::State& state, const char* name, const std::string& text, int64_t expectEntries) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  LoadTimes times;
  for (auto _ : state) {
    times.Start();
    HostString error;
    HostDocument* doc = HostLoadDocumentText(text, &error);
    times.Stop(state);
    HostObject* object = doc ? HostDocumentGetFirstObject(doc) : nullptr;
    const bool whole = object && object->data.Count() == expectEntries;
    HostFreeDocument(doc);
    if (!whole) {
      state.SkipWithError(("the document did not load: " + error.Utf8()).c_str());
      return;
    }
  }
  times.Report(state, name, text.size());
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
  LoadTimes times;
  for (auto _ : state) {
    std::vector<std::string> notes;
    times.Start();
    HostLoadPreferences(&notes);
    times.Stop(state);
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
  times.Report(state, name, text.size());
}

void BM_PreferencesEntries(benchmark::State& state) {
  LoadPreferences(state, "PrefsEntries", PreferencesText(state.range(0), 0), state.range(0));
}

void BM_PreferencesMembers(benchmark::State& state) {
  LoadPreferences(state, "PrefsMembers", PreferencesText(1, state.range(0)), 1);
}

void Counts(benchmark::internal::Benchmark* b) {
  b->Arg(50000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
}

}  // namespace

BENCHMARK(BM_DocumentEntries)->Apply(Counts);
BENCHMARK(BM_DocumentMembers)->Apply(Counts);
BENCHMARK(BM_PreferencesEntries)->Apply(Counts);
BENCHMARK(BM_PreferencesMembers)->Apply(Counts);

int main(int argc, char** argv) { return RunBenchmarksAndPrintGrowth(argc, argv); }
