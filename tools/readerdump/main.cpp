// vexal-inspect FILE [--json OUT] [--full] [--scale S] [--uv-scale S]
// A dump is put down as the host program saves a document: never over a scene file (the
// one it reads by any name, or any that begins as one does) or onto what is not a regular
// file (refused with status 2 before anything is read), written beside the target and
// renamed over it, checked again at the rename.
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <new>
#include <set>
#include <string>

#include "ReaderDump.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostProgram.h"
#include "host/HostTest.h"

namespace {

constexpr const char* kUsageLine = "usage: vexal-inspect FILE [--json OUT] [--full] [--scale S] [--uv-scale S]\n";
constexpr const char* kUsageMore =
    "\n"
    "Reads the scene file as an import does and prints what the reader holds: the file's\n"
    "version, the count of each table, what was loaded, and the bounding box and centre;\n"
    "the last line is \"result: <code>\".\n"
    "\n"
    "options:\n"
    "  --json OUT     also writes the reader's model to OUT as JSON (the version, the\n"
    "                 counts, the bounding box and centre, the records of each table and\n"
    "                 the named records with their counters), as the host program saves a\n"
    "                 document: never over a scene file or onto what is not a regular file\n"
    "                 (a link there that leads to a regular file or to nothing is replaced,\n"
    "                 its target kept; one that leads to anything else is refused)\n"
    "  --full         with --json, the points, UVWs and polygons too (large for a large file)\n"
    "  --scale S      the scale the reader applies to the file's lengths, as the import's\n"
    "                 scale does (default 1; from 0.0001 to 1000, as the import takes it)\n"
    "  --uv-scale S   the scale the reader applies to UV coordinates, as the import's UV\n"
    "                 scale does (default 1; from 0.001 to 10000, as the import takes it)\n"
    "\n"
    "exit status: 0 when the result is 0, 1 when it is not, 2 for a bad call (an option\n"
    "without a value, with an empty one or given twice, a scale the import would not take)\n"
    "or a dump path that is refused, and 128 + the\n"
    "signal for Ctrl-C, SIGTERM, SIGHUP or SIGQUIT (an earlier file at OUT is kept).\n";

constexpr char kMe[] = "vexal-inspect: ";

// A call that cannot be carried out: what is wrong with it, the usage line and where the
// rest is.
int BadCall(std::initializer_list<HostLinePiece> why) {
  InspectSay(STDERR_FILENO, why);
  HostWriteWhole(STDERR_FILENO, {kUsageLine, "see vexal-inspect --help\n"});
  return 2;
}

bool IsOption(const std::string& word) {
  for (const char* option : {"--json", "--full", "--scale", "--uv-scale", "-h", "--help"})
    if (word == option) return true;
  return false;
}

bool ParseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

int Run(int argc, char** argv) {
  InspectOptions opts;
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--json" || arg == "--scale" || arg == "--uv-scale";
    // An empty value is a variable that was not set, never "not given"; an option in its
    // place is a value left out.
    if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0')) return BadCall({kMe, arg, " needs a value"});
    if (takesValue && IsOption(argv[i + 1]))
      return BadCall({kMe, arg, " needs a value, not the option ", std::string(argv[i + 1])});
    // One option, one value: a second one would silently replace the first.
    if (takesValue && !given.insert(arg).second) return BadCall({kMe, arg, " given twice"});
    const std::string value = takesValue ? argv[++i] : "";
    if (arg == "--json") {
      opts.jsonOut = HostProgramPath(value);
    } else if (arg == "--full") {
      opts.full = true;
    } else if (arg == "--scale" || arg == "--uv-scale") {
      const bool lengths = arg == "--scale";
      double* scale = lengths ? &opts.scale : &opts.uvScale;
      if (!ParseNumber(value.c_str(), scale)) return BadCall({kMe, arg, " takes a number, not \"", value, "\""});
      // As the options dialog takes it: a box of NaN or infinity helps nobody.
      const double least = lengths ? kScaleLeast : kUvScaleLeast;
      const double most = lengths ? kScaleMost : kUvScaleMost;
      if (!(*scale >= least && *scale <= most))
        return BadCall({kMe, arg, " takes a number from ", lengths ? "0.0001 to 1000" : "0.001 to 10000", ", not \"",
                        value, "\""});
    } else if (arg == "-h" || arg == "--help") {
      HostWriteWhole(STDOUT_FILENO, {kUsageLine, kUsageMore});
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return BadCall({kMe, "unknown option ", arg});
    } else if (!opts.file.empty()) {
      return BadCall({kMe, "one file only, not both ", opts.file, " and ", arg});
    } else {
      opts.file = arg;
    }
  }
  if (opts.file.empty()) return BadCall({kMe, "no file given"});
  if (!opts.jsonOut.empty()) {
    HostRunFile(HostPathFromCString(opts.file.c_str()), "the scene file");
    if (const HostWriteRefusal refusal = HostWhyNotWritable(HostPathFromCString(opts.jsonOut.c_str()))) {
      InspectSay(STDERR_FILENO, {kMe, "the dump cannot be written to ", opts.jsonOut, ": ", refusal.why});
      return 2;
    }
  }
  // VEXAL_INSPECT_SIGNAL_DURING_DUMP=S raises signal S while the dump's temporary file is
  // there, so that the program's answer to an interrupt there can be seen.
  if (const char* signal = std::getenv("VEXAL_INSPECT_SIGNAL_DURING_DUMP"))
    HostTestRaiseDuringSave(static_cast<int>(std::strtol(signal, nullptr, 10)));
  // The plug-in beside the tools, so status texts come from the plug-in's resources.
  HostLoadPluginResources(HostPathJoin(HostProgramPluginFolder(), HostString(U"VEXAL_import_2026")));
  // The bulk sections of a large file are read on these as well.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  return RunInspect(opts) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // First, before anything opens a file or a thread starts: the threads keep the signals off.
  HostPrepareProgram();
  HostCatchStopSignals("vexal-inspect");
  HostCatchOutOfMemory("vexal-inspect");
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return HostOutOfMemory("vexal-inspect");
  }
}
