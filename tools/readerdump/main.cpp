// vexal-inspect FILE [--json OUT] [--full] [--scale S] [--uv-scale S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ReaderDump.h"
#include "host/HostCore.h"
#include "host/HostHost.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vexal-inspect FILE [--json OUT] [--full] [--scale S] [--uv-scale S]\n");
  return 2;
}

bool ParseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// The plug-in folder beside the tools, so status texts come from the plug-in's resources.
void LoadResources(const char* argv0) {
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(argv0);
  std::string bin = self.substr(0, self.find_last_of('/'));
  std::string plugin = bin + "/../plugins/VEXAL_import_2026";
  HostLoadPluginResources(HostPathFromCString(plugin.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  InspectOptions opts;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--json") == 0 && i + 1 < argc) {
      opts.jsonOut = argv[++i];
    } else if (std::strcmp(a, "--full") == 0) {
      opts.full = true;
    } else if (std::strcmp(a, "--scale") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &opts.scale)) return Usage();
    } else if (std::strcmp(a, "--uv-scale") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &opts.uvScale)) return Usage();
    } else if (a[0] == '-' || !opts.file.empty()) {
      return Usage();
    } else {
      opts.file = a;
    }
  }
  if (opts.file.empty()) return Usage();
  LoadResources(argv[0]);
  // The bulk sections of a large file are read on these as well.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  return RunInspect(opts) == 0 ? 0 : 1;
}
