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

constexpr const char* kUsage = "usage: vexal-inspect FILE [--json OUT] [--full] [--scale S] [--uv-scale S]\n";

// A call that cannot be carried out: what is wrong with it, then the usage.
int BadCall(const std::string& why) {
  std::fprintf(stderr, "vexal-inspect: %s\n%s", why.c_str(), kUsage);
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
    const std::string arg = argv[i];
    const bool takesValue = arg == "--json" || arg == "--scale" || arg == "--uv-scale";
    if (takesValue && i + 1 >= argc) return BadCall(arg + " needs a value");
    const char* value = takesValue ? argv[++i] : nullptr;
    if (arg == "--json") {
      opts.jsonOut = value;
    } else if (arg == "--full") {
      opts.full = true;
    } else if (arg == "--scale" || arg == "--uv-scale") {
      if (!ParseNumber(value, arg == "--scale" ? &opts.scale : &opts.uvScale))
        return BadCall(arg + " takes a number, not \"" + value + "\"");
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return BadCall("unknown option " + arg);
    } else if (!opts.file.empty()) {
      return BadCall("one file only, not both " + opts.file + " and " + arg);
    } else {
      opts.file = arg;
    }
  }
  if (opts.file.empty()) return BadCall("no file given");
  LoadResources(argv[0]);
  // The bulk sections of a large file are read on these as well.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  return RunInspect(opts) == 0 ? 0 : 1;
}
