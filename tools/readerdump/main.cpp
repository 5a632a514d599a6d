// vexal-inspect FILE [--json OUT] [--full] [--scale S] [--uv-scale S]
// A dump never replaces the scene it describes or goes onto what is not a regular file:
// both are refused with status 2 before anything is read.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Why the dump must not be written to `out`, as the host program refuses a save path:
// the scene file itself by any name (the dump would replace what it describes), or
// something that is not a regular file (a link is followed); empty when it may.
std::string WhyNotDumpedTo(const std::string& out, const std::string& scene) {
  struct stat target {};
  if (::stat(out.c_str(), &target) != 0) return "";
  struct stat read {};
  if (::stat(scene.c_str(), &read) == 0 && read.st_dev == target.st_dev && read.st_ino == target.st_ino)
    return "it is the scene file " + scene;
  if (S_ISDIR(target.st_mode)) return "a folder";
  return S_ISREG(target.st_mode) ? "" : "not a regular file";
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
  if (!opts.jsonOut.empty()) {
    if (const std::string why = WhyNotDumpedTo(opts.jsonOut, opts.file); !why.empty()) {
      std::fprintf(stderr, "vexal-inspect: the dump cannot be written to %s: %s\n", opts.jsonOut.c_str(), why.c_str());
      return 2;
    }
  }
  // The plug-in beside the tools, so status texts come from the plug-in's resources.
  HostLoadPluginResources(HostPathJoin(HostProgramPluginFolder(), HostString(U"VEXAL_import_2026")));
  // The bulk sections of a large file are read on these as well.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  return RunInspect(opts) == 0 ? 0 : 1;
}
