// vexal-inspect [--json OUT] [--full] [--scale S] [--uv-scale S] [--] FILE
// A dump is put down as the host program saves a document: never over a scene file (the
// one it reads by any name, or any that begins as one does) or onto what is not a regular
// file (refused with status 2 before anything is read), written beside the target and
// renamed over it, checked again at the rename.
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>

#include "ReaderDump.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "floor/CommandLine.h"
#include "floor/Floor.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostTest.h"
#include "floor/CommandLine.h"
#include "floor/Floor.h"

namespace {

constexpr char kMe[] = "vexal-inspect: ";

constexpr vxfloor::Option<InspectOptions> kOptions[] = {
    vxfloor::TextOption("--json", &InspectOptions::jsonOut, "OUT",
                        R"(also writes the reader's model to OUT as JSON (the version, the
counts, the bounding box and centre, the records of each table and
the named records with their counters), as the host program saves a
document: never over a scene file or onto what is not a regular file
(a link there that leads to a regular file or to nothing is replaced,
its target kept; one that leads to anything else is refused))"),
    vxfloor::SwitchOption("--full", &InspectOptions::full,
                          "with --json, the points, UVWs and polygons too (large for a large file)"),
    vxfloor::NumberOption("--scale", &InspectOptions::scale, "S", kScaleLeast, kScaleMost,
                          R"(the scale the reader applies to the file's lengths, as the import's
scale does (default 1; from {range}: the options dialog's range;
with "Scale by a unit" the import reads at scales beyond it))"),
    vxfloor::NumberOption("--uv-scale", &InspectOptions::uvScale, "S", kUvScaleLeast, kUvScaleMost,
                          R"(the scale the reader applies to UV coordinates, as the import's UV
scale does (default 1; from {range}: the options dialog's range))"),
    vxfloor::HelpOption<InspectOptions>(),
};

constexpr vxfloor::CommandLine<InspectOptions> kCommandLine = {
    .program = "vexal-inspect",
    .options = kOptions,
    .operands = {.usage = "FILE", .least = 1, .most = 1, .noun = "file", .missing = "no file given"}};

constexpr const char* kAbout =
    "\n"
    "Reads the scene file as an import does and prints what the reader holds: the file's\n"
    "version, the count of each table, what was loaded, and the bounding box and centre;\n"
    "the last line is \"result: <code>\". A FILE whose name begins with '-' follows \"--\".\n"
    "\n";

constexpr const char* kExitStatus =
    "\n"
    "exit status: 0 when the result is 0, 1 when it is not or when standard output does\n"
    "not take the listing whole (a full disk; a reader that went away has what it asked\n"
    "for), 2 for a bad call (an option without a value, with an empty one or given twice,\n"
    "an empty FILE, a scale the options dialog would not take) or a dump path that is\n"
    "refused, and 128 + the signal for Ctrl-C, SIGTERM, SIGHUP or SIGQUIT (an earlier\n"
    "file at OUT is kept).\n";

// The call read from its table into *opts: the exit status when the run ends here (help,
// a bad call or a dump path that is refused), else nothing.
std::optional<int> ReadCall(int argc, char** argv, InspectOptions* opts) {
  const vxfloor::Call call = vxfloor::ReadCommandLine(kCommandLine, argc, argv, opts);
  if (!call.refusal.empty()) {
    vxfloor::WriteWhole(STDERR_FILENO, {vxfloor::BadCallText(kCommandLine, call.refusal)});
    return 2;
  }
  if (call.help) {
    vxfloor::WriteWhole(STDOUT_FILENO,
                   {vxfloor::UsageText(kCommandLine), kAbout, vxfloor::OptionsHelpText(kCommandLine), kExitStatus});
    return 0;
  }
  opts->file = call.operands[0];
  if (!opts->jsonOut.empty()) {
    vxfloor::RunFile(HostPath::Native(opts->file.c_str()), "the scene file");
    if (const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(HostPath::Native(opts->jsonOut.c_str()), vxfloor::kDumpWriter)) {
      vxfloor::WriteLine(STDERR_FILENO, {kMe, "the dump cannot be written to ", vxfloor::CutEcho(opts->jsonOut), ": ", refusal.why});
      return 2;
    }
  }
  return std::nullopt;
}

int Run(int argc, char** argv) {
  InspectOptions opts;
  if (const std::optional<int> ended = ReadCall(argc, argv, &opts)) return *ended;
  // The plug-in beside the tools, so status texts come from the plug-in's resources.
  HostLoadPluginResources(HostPathJoin(HostProgramPluginFolder(), HostString(U"VEXAL_import_2026")));
  // The bulk sections of a large file are read on these as well.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  return RunInspect(opts);
}

}  // namespace

int main(int argc, char** argv) {
  // First, before anything opens a file or a thread starts: the threads keep the signals off.
  vxfloor::PrepareProgram();
  vxfloor::CatchStopSignals("vexal-inspect");
  vxfloor::CatchOutOfMemory("vexal-inspect");
  if (!vxfloor::HeapStarts()) return vxfloor::OutOfMemory("vexal-inspect");
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return vxfloor::OutOfMemory("vexal-inspect");
  }
}
