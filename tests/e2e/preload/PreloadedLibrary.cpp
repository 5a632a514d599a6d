// A library preloaded into a program (LD_PRELOAD) that loads its helper as libraries do:
// by $ORIGIN (the folder it lies in), by the helper's bare name along its own RUNPATH
// ($ORIGIN), and by the helper's path. For each it says on standard error what the load
// gave: "preload: by $ORIGIN: 42", or the loader's reason.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace {

void Say(const std::string& line) {
  const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

void LoadHelper(const char* how, const std::string& name) {
  void* helper = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!helper) {
    Say(std::string("preload: ") + how + ": " + ::dlerror() + "\n");
    return;
  }
  const auto answer = reinterpret_cast<int (*)()>(::dlsym(helper, "HelperAnswer"));
  Say(std::string("preload: ") + how + ": " + (answer ? std::to_string(answer()) : "no HelperAnswer") + "\n");
  ::dlclose(helper);
}

__attribute__((constructor)) void LoadHelpers() {
  LoadHelper("by $ORIGIN", "$ORIGIN/libhelper.so");
  LoadHelper("by RUNPATH", "libhelper.so");
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&LoadHelpers), &self) == 0 || !self.dli_fname) return;
  const std::string path = self.dli_fname;
  LoadHelper("by its path", path.substr(0, path.find_last_of('/') + 1) + "libhelper.so");
}

}  // namespace
