// libFuzzer target: any bytes imported whole, as the scene loader's direct import
// runs it: reader, options dialog and chooser (played by scripts), materials with
// their texture files, index tables, hierarchy and objects, cameras, lights, clean-up,
// optimise and sort, into a fresh document of a fresh host.
//
// Every file the run writes (the scene itself, extracted textures, the material
// library's files) goes below one private folder, emptied after each input so that
// one input never sees what another left.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "BuildFixture.h"
#include "VEXAL_import_c4d_Controller.h"
#include "host/HostDialog.h"
#include "host/HostFolders.h"
#include "host/HostObjects.h"
#include "host/HostString.h"
#include "host/HostTest.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;   // private to this process
// Replaying one input: VEXAL_FUZZ_CONSOLE=1 shows the import's console, and
// VEXAL_FUZZ_SETTINGS=N imports it under another set of choices.
bool g_echo = false;
int g_choices = -1;

void RemoveFolder() {
  std::error_code ignored;
  if (!g_folder.empty()) fs::remove_all(g_folder, ignored);
}

// What the user does in the options dialog and in the object and instance chooser. The
// input's length picks one set (a mutation that keeps the length keeps the choices, so
// a file is explored under one set), each reaching builder paths the defaults leave alone.
struct UserChoices {
  const char* options;   // steps in the options dialog
  const char* chooser;   // steps in the chooser
  bool update;           // then import the same file again, as an update of the first
};

constexpr const char* kAllInstances = R"({"menu":20004,"entry":1})";
constexpr const char* kAllObjects = R"({"menu":20003,"entry":1})";

constexpr UserChoices kChoices[] = {
    // The defaults (layer and material groups, optimise, sort), every group as instances.
    {"", kAllInstances, false},
    // Story, class and element groups without material groups, placed relative to the
    // scene centre, without the chooser or optimise.
    {R"({"set":12101,"value":true},{"set":12102,"value":true},{"set":12110,"value":true},)"
     R"({"set":12104,"value":false},{"set":12105,"value":false},{"set":12605,"value":true},)"
     R"({"set":12501,"value":false})",
     "", false},
    // Material groups under stories, classes and elements, materials on every object,
    // another separator, untriangulation by angle; every group as objects.
    {R"({"set":12101,"value":true},{"set":12102,"value":true},{"set":12103,"value":false},)"
     R"({"set":12110,"value":true},{"set":12107,"value":1},{"set":12112,"value":"/"},)"
     R"({"set":12113,"value":false},{"set":12512,"value":true},{"set":12504,"value":false})",
     kAllObjects, false},
    // No materials, lights, cameras, UVWs, normals, phong or sort; the chooser as it opens.
    {R"({"set":12210,"value":false},{"set":12301,"value":false},{"set":12302,"value":false},)"
     R"({"set":12380,"value":false},{"set":12304,"value":false},{"set":12370,"value":false},)"
     R"({"set":12603,"value":false})",
     "", false},
    // A new document, scaled lengths and UVWs, cubic projection, only the top level
    // sorted, without undo, texture tags or untriangulation.
    {R"({"set":11304,"value":true},{"set":12405,"value":100.0},{"set":12381,"value":0.5},)"
     R"({"set":12206,"value":3},{"set":12604,"value":false},{"set":12601,"value":false},)"
     R"({"set":12204,"value":false},{"set":12510,"value":false})",
     kAllInstances, false},
    // The defaults, then an update of that import with what the dialogs offer.
    {"", kAllInstances, true},
    // No groups at all and no materials: one flat object, every group as objects with
    // their lights.
    {R"({"set":12103,"value":false},{"set":12104,"value":false},{"set":12210,"value":false})", kAllObjects,
     false},
};
constexpr size_t kChoiceCount = sizeof(kChoices) / sizeof(kChoices[0]);

std::string DialogScript(const char* options, const char* chooser) {
  return std::string(R"({"dialogs":[{"id":11000,"steps":[)") + options + R"(]},{"id":20000,"steps":[)" + chooser +
         "]}]}";
}

bool WriteScene(const fs::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// One import of the scene through the driver as the scene loader starts it, with the
// dialogs scripted.
void Import(HostDocument* doc, const fs::path& scene, const std::string& script) {
  if (!HostTestSetDialogScript(script.c_str())) {
    std::fprintf(stderr, "fuzz_import: dialog script refused: %s\n", script.c_str());
    std::abort();
  }
  Controller controller;
  const int32_t result = controller.RunImport(doc, true, HostPath::Native(scene.c_str()));
  if (g_echo) {
    for (const std::string& line : HostTestDialogScriptReport()) std::printf("script: %s\n", line.c_str());
    std::printf("result: %d\n", result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexal_fuzz_import_XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("fuzz_import: no private folder");
    std::abort();
  }
  g_folder = pattern;
  const char* echo = std::getenv("VEXAL_FUZZ_CONSOLE");
  g_echo = echo && *echo == '1';
  if (const char* choices = std::getenv("VEXAL_FUZZ_SETTINGS")) g_choices = std::atoi(choices);
  std::atexit(RemoveFolder);
  // A file of an unknown version starts the update check; a server text the check
  // refuses keeps the fuzzer off the network.
  ::setenv("VEXAL_UPDATE_SERVER", "no/network", 1);
  // The import loads the material library and closes it again for every engine-mode
  // file. Its coverage counters stay registered with the fuzzer, which reads them after
  // every input, so the library is pinned here and never unmapped between inputs.
  if (!::dlopen(VEXAL_PLUGIN_DIR "/melange/VEXAL_melange_v22_vc17_x64.so", RTLD_NOW | RTLD_NODELETE)) {
    std::fprintf(stderr, "fuzz_import: the material library is not pinned: %s\n", ::dlerror());
  }
  HostTestReset();
  EnsurePluginTags();   // registrations outlive HostTestReset
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostTestReset();
  HostTestSetConsoleEcho(g_echo);
  if (!HostLoadPluginResources(HostPath::Native(VEXAL_PLUGIN_DIR))) {
    std::fprintf(stderr, "fuzz_import: no plug-in resources in %s\n", VEXAL_PLUGIN_DIR);
    std::abort();
  }
  const fs::path work = g_folder / "run";
  fs::create_directories(work);
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);   // the exchange needs it private
  HostTestSetFolder(HOST_FOLDER_TEMP, HostPath::Native(work.c_str()));
  const fs::path scene = work / "scene.VEXAL";
  if (!WriteScene(scene, data, size)) std::abort();

  const size_t pick = g_choices >= 0 ? static_cast<size_t>(g_choices) % kChoiceCount : size % kChoiceCount;
  const UserChoices& choices = kChoices[pick];
  if (g_echo) std::printf("choices: %zu\n", pick);
  HostDocument* doc = HostDocumentAlloc();
  HostInsertDocument(doc);
  HostSetActiveDocument(doc);
  Import(doc, scene, DialogScript(choices.options, choices.chooser));
  if (choices.update) Import(doc, scene, DialogScript("", ""));

  HostTestClearDialogScript();
  HostTestReset();   // frees the documents
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
