// Plug-in modules: loaded with dlopen, prepared, started and ended through their
// entry, and the messages the host sends them.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "HostInternal.h"
#include "HostRegistryInternal.h"
#include "host/HostHost.h"

namespace {

struct Module {
  std::string path;
  HostModuleEntry entry = nullptr;
  bool prepared = false;
  bool started = false;
  int32_t priority = 0;
};

struct ModuleState {
  std::vector<Module> modules;   // in load order; sorted by priority once started
  int32_t interfaceVersion = HOST_INTERFACE_VERSION;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

std::map<std::string, HostModuleInfo>& Infos() {
  static auto* infos = new std::map<std::string, HostModuleInfo>;
  return *infos;
}

int32_t Message(const Module& m, int32_t id, void* data) {
  return m.entry(HOST_MODULE_MESSAGE, reinterpret_cast<void*>(static_cast<intptr_t>(id)), data, nullptr);
}

bool IsModuleFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && p.extension() == std::string(".") + HOST_MODULE_SUFFIX;
}

}  // namespace

namespace {

// Whether the system's loader failed for lack of memory: a library it cannot map or
// memory it cannot have for its own records. Its text is all it says.
bool LacksMemory(const std::string& reason) {
  for (const char* words : {"failed to map segment", "annot allocate", "out of memory"})
    if (reason.find(words) != std::string::npos) return true;
  return false;
}

// The libraries a plug-in keeps in its own folder (the material library in melange/) are
// what the plug-in may load while it runs, freed again between its calls: they are files
// of the run from the module's loading on, as the module is, though not yet loaded.
void SayTheModulesLibraries(const std::string& modulePath) {
  const size_t slash = modulePath.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string folder = modulePath.substr(0, slash);
  for (const std::string& name : HostFolderNames(folder)) {
    const std::string below = folder + "/" + name;
    for (const std::string& file : HostFolderNames(below))
      if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
        vxfloor::RunFileAt(below + "/" + file, "the library", vxfloor::RunUse::MayLoad);
  }
}

bool LoadModule(const HostPath& file, std::string* error, bool* outOfMemory) {
  const std::string path = HostNativePath(file);
  // Refusals call it the plug-in module, not one more library the process has loaded.
  vxfloor::RunFileAt(path, "the plug-in module", vxfloor::RunUse::Loads);
  SayTheModulesLibraries(path);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const std::string reason = dlerror();
    *outOfMemory = LacksMemory(reason);
    if (error) *error = *outOfMemory ? "the plug-in module " + path + " cannot be loaded: out of memory" : reason;
    return false;
  }
  auto entry = reinterpret_cast<HostModuleEntry>(dlsym(handle, HOST_MODULE_ENTRY_NAME));
  if (!entry) {
    if (error) *error = path + ": no " + HOST_MODULE_ENTRY_NAME;
    dlclose(handle);   // nothing of it ran but its start-up code
    return false;
  }
  State().modules.push_back(Module{path, entry});
  return true;
}

// The folder's own module files and those one folder down (a plug-in's folder);
// libraries deeper inside a plug-in's folder are the plug-in's to load.
int32_t LoadModuleFolder(const HostPath& folder, std::vector<std::string>* errors, bool* outOfMemory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root(HostNativePath(folder));
  if (!fs::is_directory(root, ec)) {
    if (errors) errors->push_back(root.string() + ": no such folder");
    return 0;
  }
  std::vector<fs::path> files;
  for (const std::string& name : HostFolderNames(root.string())) {
    const fs::path entry = root / name;
    if (IsModuleFile(entry)) files.push_back(entry);
    if (!fs::is_directory(entry, ec)) continue;
    for (const std::string& inner : HostFolderNames(entry.string()))
      if (IsModuleFile(entry / inner)) files.push_back(entry / inner);
  }
  std::sort(files.begin(), files.end());
  int32_t loaded = 0;
  for (const fs::path& file : files) {
    std::string error;
    bool lacked = false;
    if (LoadModule(HostPath::Native(file.string().c_str()), &error, &lacked))
      ++loaded;
    else if (errors)
      errors->push_back(error);
    *outOfMemory = *outOfMemory || lacked;
  }
  return loaded;
}

}  // namespace

bool HostLoadModule(const HostPath& file, std::string* error) {
  bool outOfMemory = false;
  return LoadModule(file, error, &outOfMemory);
}

int32_t HostLoadModuleFolder(const HostPath& folder, std::vector<std::string>* errors, bool* outOfMemory) {
  bool lacked = false;
  int32_t loaded = 0;
  try {
    loaded = LoadModuleFolder(folder, errors, &lacked);
  } catch (const std::bad_alloc&) {
    lacked = true;  // the modules loaded so far stay
  }
  if (outOfMemory) *outOfMemory = lacked;
  return loaded;
}

HostPath HostProgramPluginFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return HostPath::Native("plugins");
  return HostPath::Native((program.parent_path().string() + "/../plugins").c_str());
}

void HostAttachModule(HostModuleEntry entry, const HostPath& file) {
  if (entry) State().modules.push_back(Module{file.text, entry});
}

int32_t HostStartModules(std::vector<std::string>* errors) {
  std::vector<Module>& modules = State().modules;
  for (auto it = modules.begin(); it != modules.end();) {
    if (!it->prepared) {
      HostModuleRecord record{State().interfaceVersion, it->path.c_str()};
      const int32_t answer = it->entry(HOST_MODULE_PREPARE, nullptr, nullptr, &record);
      if (answer != 1) {
        if (errors) errors->push_back(it->path + ": refused to start (" + std::to_string(answer) + ")");
        it = modules.erase(it);
        continue;
      }
      it->prepared = true;
      it->priority = 0;
      Message(*it, HOST_PLUGINMSG_PRIORITY, &it->priority);
    }
    ++it;
  }
  std::stable_sort(modules.begin(), modules.end(),
                   [](const Module& a, const Module& b) { return a.priority < b.priority; });
  for (Module& m : modules)
    if (!m.started) Message(m, HOST_PLUGINMSG_RESOURCES, nullptr);
  int32_t started = 0;
  for (Module& m : modules) {
    if (!m.started) {
      m.started = m.entry(HOST_MODULE_START, nullptr, nullptr, nullptr) == 1;
      if (!m.started && errors) errors->push_back(m.path + ": the plug-in did not start");
    }
    if (m.started) ++started;
  }
  return started;
}

bool HostSendPluginMessage(int32_t id, void* data) {
  bool answered = false;
  // By index: a handler may load or start modules meanwhile.
  for (size_t i = 0; i < State().modules.size(); ++i) {
    const Module m = State().modules[i];
    if (m.started && Message(m, id, data) == 1) answered = true;
  }
  return answered;
}

void HostBuildMenus() {
  HostMenusRestoreResources();
  HostSendPluginMessage(HOST_PLUGINMSG_MENUS, nullptr);
}

void HostEndModules() {
  std::vector<Module> modules;
  modules.swap(State().modules);
  for (const Module& m : modules)
    if (m.prepared) m.entry(HOST_MODULE_END, nullptr, nullptr, nullptr);
}

bool HostRegisterModuleInfo(const char* id, int32_t flags, const std::vector<std::string>& dependencies) {
  if (!id || !*id || Infos().count(id)) return false;
  Infos()[id] = HostModuleInfo{id, flags, dependencies};
  return true;
}

bool HostGetModuleInfo(const char* id, HostModuleInfo* out) {
  auto it = Infos().find(id ? id : "");
  if (it == Infos().end()) return false;
  if (out) *out = it->second;
  return true;
}

void HostTestSetInterfaceVersion(int32_t version) { State().interfaceVersion = version; }

void HostModulesReset() { State().interfaceVersion = HOST_INTERFACE_VERSION; }
