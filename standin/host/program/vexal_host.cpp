// vexal-host: the headless host as a program. It loads the plug-in folder, starts
// the plug-ins, does what a user would do (open or merge a file through the file
// menu, or run a command) and ends the plug-ins again.
//
// Standard output carries the host console exactly as the plug-ins write it, the
// document's tree when asked (--outline), then one last line "result: <code>" with the
// result the user was shown: the code whose text a warning box showed last, 0 when none
// did, or the host's own file error when the host could not do the action (or the save).
// Standard error carries progress, the message boxes and the host's notes (where the
// document was saved among them): on a terminal the progress is one line updated in
// place, elsewhere a line per stage and per tenth of it (HostProgressDisplay). The host
// has no browser: the web addresses the user opened are listed there too. The exit
// status is written once, in the usage text (kUsage). Every line of the program's own
// goes through Say, which escapes what it echoes; the console's lines are the plug-ins'.
//
// A run goes in three stages: Start (the call, the script, the save path, the document,
// the preferences and the plug-ins), Act (the action and the save) and Report (the
// plug-ins ended, the preferences saved, what the user was shown, the result line).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "HostOutline.h"
#include "HostResultTexts.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostProgram.h"
#include "host/HostSystem.h"
#include "host/HostTest.h"

namespace {

constexpr const char* kUsage =
    "usage: vexal-host [--plugins DIR] [--script SCRIPT.json] [--doc IN.json] [--save OUT.json] [--outline] [--quiet]\n"
    "                  ACTION\n"
    "\n"
    "actions:\n"
    "  open FILE      open a scene file through the file menu (the plug-ins' scene loaders);\n"
    "                 with --doc it adds to the loaded document unless the options\n"
    "                 dialog's target says otherwise\n"
    "  merge FILE     merge a scene file into the document (--doc, or a new empty one)\n"
    "  command ID     run a registered command on the document (--doc, or a new empty one)\n"
    "\n"
    "options:\n"
    "  --plugins DIR  the plug-in folder (default: ../plugins beside the program's folder)\n"
    "  --script FILE  what the user does in dialogs and message boxes (a dialog script; its\n"
    "                 format is in the README, \"Dialog scripts\"), carried out as written\n"
    "                 or not at all: an entry for a dialog that no plug-in defines or steps\n"
    "                 after a close are refused before the action, a step that cannot be\n"
    "                 carried out ends the run before anything is imported or saved, and\n"
    "                 an entry still unused when the action ends leaves nothing saved\n"
    "  --doc FILE     a saved document to load first; it becomes the active document\n"
    "  --save FILE    saves the active document when the action succeeded (a failed\n"
    "                 action saves nothing), onto a regular file, a link (the link is\n"
    "                 replaced, its target kept) or a new name; a replaced file's\n"
    "                 permissions and group carry over; never onto a scene file, and\n"
    "                 without --doc an empty document never replaces a file; a line on\n"
    "                 standard error says where it is saved\n"
    "  --outline      prints the document's tree after the action, before the result line:\n"
    "                 each object's name and type, a polygon object's point and polygon\n"
    "                 counts, its tags and the material of each texture tag, one line an\n"
    "                 object, indented two spaces a level\n"
    "  --quiet        no console and no progress; only the result line, the console lines\n"
    "                 that begin with \"Error:\" or \"Warning:\", message boxes, errors, where\n"
    "                 the document is saved and the outline\n"
    "\n"
    "Progress goes to standard error: one line updated in place on a terminal, else a\n"
    "line when the stage changes or passes a tenth.\n"
    "\n"
    "folders:\n"
    "  preferences    $XDG_CONFIG_HOME/vexal-host, else ~/.config/vexal-host (made private);\n"
    "                 preferences.json there keeps the plug-ins' presets and last options\n"
    "  temporary      vexal-host-<user id> in $TMPDIR when it names a folder, else in /tmp\n"
    "                 (made private; no folder above it is made)\n"
    "\n"
    "The last line on standard output is \"result: <code>\": the result shown to the user\n"
    "(0 when none was shown), else the host's own error when it could not do the action\n"
    "or the save.\n"
    "\n"
    "exit status:\n"
    "  0    the result is 0, the action succeeded, no error box was shown and the\n"
    "       document, when --save asks for it, is saved\n"
    "  1    anything else with a result line: the action failed or showed a result, or\n"
    "       the save was not done (a failed action saves nothing; without --doc an\n"
    "       empty document never replaces a file); a file at the save path is kept\n"
    "  2    no result line, nothing saved: a bad call (an option without a value or\n"
    "       with an empty one), a script that cannot be used or carried out, a document\n"
    "       that cannot be loaded, or a save path that is a scene file (one the run\n"
    "       reads, by any name, or any file that begins as a scene file does)\n"
    "  128 + the signal (130, 143, 129, 131)   Ctrl-C, SIGTERM, SIGHUP (the terminal\n"
    "       closed) or SIGQUIT: the run's temporary files are removed (the import's own\n"
    "       material file and lock file among them) and an earlier file at the save\n"
    "       path is kept; once \"the document is saved\" is out, the save is done\n"
    "\n"
    "A closed standard output or error does not end the run: it goes on without them.\n";

struct Options {
  std::string plugins;
  std::string script;
  std::string doc;
  std::string save;
  bool quiet = false;
  bool outline = false;
  std::string action;
  std::string argument;
};

// Failure injection for the tests of the program, read from the environment once, at
// the start: VEXAL_HOST_FAIL_SAVE_ALLOCATION=N fails the save's N-th framework
// allocation; VEXAL_HOST_SIGNAL_DURING_SAVE=S raises signal S while the save's temporary
// file is there, VEXAL_HOST_SIGNAL_AT_RENAME=S just before it is renamed into place, and
// VEXAL_HOST_SIGNAL_DURING_LOAD=S as the action loads a document (the import its material
// file); so the program's answer to each can be seen.
struct Injected {
  int32_t failSaveAllocation = 0;
  int signalDuringSave = 0;
  int signalAtRename = 0;
  int signalDuringLoad = 0;

  static Injected FromEnvironment() {
    auto number = [](const char* name) {
      const char* value = std::getenv(name);
      return value ? static_cast<int32_t>(std::strtol(value, nullptr, 10)) : 0;
    };
    return {number("VEXAL_HOST_FAIL_SAVE_ALLOCATION"), number("VEXAL_HOST_SIGNAL_DURING_SAVE"),
            number("VEXAL_HOST_SIGNAL_AT_RENAME"), number("VEXAL_HOST_SIGNAL_DURING_LOAD")};
  }
};

constexpr int kOut = STDOUT_FILENO;
constexpr int kErr = STDERR_FILENO;
constexpr char kMe[] = "vexal-host: ";

// Every line of the program's own: its words as they are, every text it echoes (a path,
// an argument, a reason from elsewhere) escaped, written whole.
void Say(int stream, std::initializer_list<HostLinePiece> pieces) { HostWriteLine(stream, pieces); }

enum class Parse { Run, Help, Bad };

Parse ParseArguments(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Parse::Help;
    if (arg == "--quiet" || arg == "--outline") {
      (arg == "--quiet" ? o->quiet : o->outline) = true;
    } else if (arg == "--plugins" || arg == "--script" || arg == "--doc" || arg == "--save") {
      std::string* out = arg == "--plugins"  ? &o->plugins
                         : arg == "--script" ? &o->script
                         : arg == "--doc"    ? &o->doc
                                             : &o->save;
      // An empty value is a variable that was not set, never "not given".
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        Say(kErr, {kMe, arg, " needs a value"});
        return Parse::Bad;
      }
      *out = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      Say(kErr, {kMe, "unknown option ", arg});
      return Parse::Bad;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || (positional[0] != "open" && positional[0] != "merge" && positional[0] != "command")) {
    Say(kErr, {kMe, "one action is needed: open FILE, merge FILE or command ID"});
    return Parse::Bad;
  }
  o->action = positional[0];
  o->argument = positional[1];
  return Parse::Run;
}

HostPath PathOf(const std::string& text) { return HostPathFromCString(text.c_str()); }

// The files the run reads that a save must never replace: the action's scene file and
// those the script picks in file dialogs. The --doc the run loads is not one: saving over
// it is how a user updates a saved document.
std::vector<HostPath> FilesRead(const Options& o) {
  std::vector<HostPath> read;
  for (const std::string& file : HostDialogScriptFiles()) read.push_back(PathOf(file));
  if (o.action != "command") read.push_back(PathOf(o.argument));
  return read;
}

// A script is carried out as written or not at all: what it asks that cannot be done
// ends the run there, with nothing saved (not even the preferences) and no result line.
[[noreturn]] void RefuseScript(const std::string& script, const std::string& why) {
  Say(kErr, {kMe, "the script ", script, " cannot be carried out: ", why});
  HostRemoveTemporaryFiles();
  std::_Exit(2);
}

// The document a merge or a command works on: the active one (--doc), else a new one.
HostDocument* WorkDocument() {
  if (HostDocument* active = HostGetActiveDocument()) return active;
  HostDocument* doc = HostDocumentAlloc();
  if (!doc) return nullptr;
  HostInsertDocument(doc);
  HostSetActiveDocument(doc);
  return doc;
}

// The code whose text the message shows, when it is a result text of the plug-in.
std::optional<int32_t> CodeOfText(const std::string& text) {
  auto shows = [&](int32_t id) {
    const HostString s = HostGetResourceString(id);
    return s.Length() > 0 && s.Utf8() == text;
  };
  for (int32_t id = kFirstResultId; id <= kLastResultId; ++id)
    if (shows(id)) return id;
  if (shows(kCanceledId)) return kCanceledId;
  for (const FileErrorText& e : kFileErrorTexts)
    if (shows(e.textId)) return e.code;
  return std::nullopt;
}

// The result the user was shown: the last warning box that showed a result text.
int32_t ShownResult() {
  const std::vector<HostTestMessage>& messages = HostTestMessages();
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->style != HOST_MSG_WARNING) continue;
    if (std::optional<int32_t> code = CodeOfText(it->text)) return *code;
  }
  return 0;
}

bool ErrorShown() {
  for (const HostTestMessage& m : HostTestMessages())
    if (m.style == HOST_MSG_ERROR) return true;
  return false;
}

std::string_view StyleName(int32_t style) {
  switch (style) {
    case HOST_MSG_WARNING: return "warning";
    case HOST_MSG_ERROR: return "error";
    case HOST_MSG_YESNO_QUESTION: return "question";
    default: return "info";
  }
}

void ReportNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) Say(kErr, {kMe, note});
}

// The action itself. *hostCode takes the host's own error when it could not do it.
bool RunAction(const Options& o, int32_t* hostCode) {
  if (o.action == "command") {
    char* end = nullptr;
    const long id = std::strtol(o.argument.c_str(), &end, 10);
    HostCommandData* command = (end && *end == '\0') ? HostGetCommandCallback(static_cast<int32_t>(id)) : nullptr;
    if (!command) {
      Say(kErr, {kMe, "no command ", o.argument, " is registered"});
      *hostCode = HOST_FILEERROR_INVALID;
      return false;
    }
    HostDocument* doc = WorkDocument();
    if (!doc) {
      *hostCode = HOST_FILEERROR_OUTOFMEMORY;
      return false;
    }
    const bool ok = command->Execute(doc);
    if (!ok) Say(kErr, {kMe, "command ", o.argument, " answered false"});
    return ok;
  }
  const bool merge = o.action == "merge";
  int32_t flags = HOST_LOADFLAG_OBJECTS | HOST_LOADFLAG_MATERIALS;
  HostDocument* into = nullptr;
  if (merge) {
    flags |= HOST_LOADFLAG_MERGE;
    into = WorkDocument();
    if (!into) {
      *hostCode = HOST_FILEERROR_OUTOFMEMORY;
      return false;
    }
  }
  const int32_t result = HostLoadFile(PathOf(o.argument), flags, into);
  // A loader that imported into another document than the host's answers "user break":
  // the host then drops its own document, and nothing went wrong.
  if (result == HOST_FILEERROR_NONE || result == HOST_FILEERROR_USERBREAK) return true;
  std::string why;
  if (result == HOST_FILEERROR_OPEN) HostFileCanOpenRead(PathOf(o.argument), &why);
  if (result == HOST_FILEERROR_INVALID)
    Say(kErr, {kMe, "no scene loader accepts ", o.argument});
  else if (!why.empty())
    Say(kErr, {kMe, "loading ", o.argument, " failed: ", why});
  else
    Say(kErr, {kMe, "loading ", o.argument, " failed (", result, ")"});
  *hostCode = result;
  return false;
}

// Nothing in it: no object, material or layer.
bool IsEmpty(HostDocument* doc) {
  const HostNode* layers = HostDocumentGetLayerRoot(doc);
  return !HostDocumentGetFirstObject(doc) && !HostDocumentGetFirstMaterial(doc) &&
         !(layers && HostNodeGetFirstChild(layers));
}

// Why the document is not saved although the run asks for it; empty when it is. A run
// that failed saves nothing, and a document that is still empty without --doc (the
// action made nothing: a command on a forgotten --doc, say) never replaces a file.
std::string WhyNotSaved(const Options& o, bool actionFailed) {
  if (actionFailed) return o.action == "open" ? "the import failed" : "the " + o.action + " failed";
  HostDocument* active = HostGetActiveDocument();
  struct stat st {};
  if (o.doc.empty() && active && IsEmpty(active) && ::lstat(o.save.c_str(), &st) == 0)
    return "it is empty, and the file there is kept";
  return "";
}

// Saves the active document through the host's replacing writer; a failure leaves an
// earlier file at the path as it was. The target is checked as at the start, and again
// as it is at the rename; from the rename on, the stop signals wait until the line that
// says where the document went is out.
int32_t SaveActiveDocument(const Options& o, const Injected& injected) {
  HostDocument* active = HostGetActiveDocument();
  if (!active) {
    Say(kErr, {kMe, "there is no document to save to ", o.save});
    return HOST_FILEERROR_INVALID;
  }
  if (const HostWriteRefusal refusal = HostWhyNotWritable(PathOf(o.save), FilesRead(o))) {
    Say(kErr, {kMe, "the document cannot be saved to ", o.save, ": ", refusal.why});
    return HOST_FILEERROR_OPEN;
  }
  HostTestFailAllocationAt(injected.failSaveAllocation);
  HostTestRaiseDuringSave(injected.signalDuringSave);
  HostTestRaiseAtRename(injected.signalAtRename);
  HostPlacement placement;
  const int32_t code = HostSaveDocumentFile(active, PathOf(o.save), &HostStatusBarProgress(), &placement);
  HostTestFailAllocationAt(0);
  HostTestRaiseDuringSave(0);
  HostTestRaiseAtRename(0);
  const std::string why = placement.Refusal()                  ? placement.Refusal().why
                          : code == HOST_FILEERROR_OUTOFMEMORY ? "out of memory"
                          : code == HOST_FILEERROR_OPEN        ? "the file cannot be created"
                                                               : "the file cannot be written";
  if (code == HOST_FILEERROR_NONE)
    Say(kErr, {kMe, "the document is saved to ", o.save});
  else
    Say(kErr, {kMe, "the document cannot be saved to ", o.save, ": ", why});
  placement.LetGo();
  return code;
}

// The save the run asks for (--save), once the action is done: only after an action that
// went well, else a line says why not. False when nothing was saved; *hostCode takes the
// save's own error when the action showed none.
bool SaveAfterAction(const Options& o, const Injected& injected, bool actionOk, int32_t* hostCode) {
  if (o.save.empty()) return true;
  const bool actionFailed = !actionOk || *hostCode != 0 || ShownResult() != 0 || ErrorShown();
  if (const std::string why = WhyNotSaved(o, actionFailed); !why.empty()) {
    Say(kErr, {kMe, "the document is not saved to ", o.save, ": ", why});
    if (!actionFailed) *hostCode = HOST_FILEERROR_INVALID;
    return false;
  }
  const int32_t saveCode = SaveActiveDocument(o, injected);
  if (saveCode != HOST_FILEERROR_NONE && *hostCode == 0) *hostCode = saveCode;
  return saveCode == HOST_FILEERROR_NONE;
}

// Under an address-space limit below what the heap reserves when it sets itself up, its
// first allocation fails, or a later one does where nothing catches it. Either way the
// run ends with the host's out-of-memory result, written without the heap's help.
int OutOfMemory() { return HostOutOfMemory("vexal-host"); }

// jemalloc sets itself up at the first allocation and ends the process by a signal
// when its first mappings fail half-way, so the room it needs is reserved and given
// back once before anything allocates.
bool HeapStarts() {
  constexpr size_t kHeapStartRoom = size_t{8} << 20;
  void* room = ::mmap(nullptr, kHeapStartRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  ::munmap(room, kHeapStartRoom);
  void* probe = std::malloc(64);
  std::free(probe);
  return probe != nullptr;
}

// --- the stages of a run ----------------------------------------------------------------

// The call, the script, the save path, the document, the preferences and the plug-ins.
// The exit status when the run ends here (help, or status 2), else nothing.
std::optional<int> Start(int argc, char** argv, Options* o) {
  switch (ParseArguments(argc, argv, o)) {
    case Parse::Help: HostWriteWhole(kOut, {kUsage}); return 0;
    case Parse::Bad: HostWriteWhole(kErr, {kUsage}); return 2;
    case Parse::Run: break;
  }
  HostSetMainThread();
  // Lent to the plug-ins, as a host application lends its own.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  HostTestSetConsoleEcho(!o->quiet);
  HostTestSetConsoleEchoProblems(true);
  HostTestSetStatusEcho(!o->quiet);

  if (!o->script.empty() && !HostLoadDialogScript(PathOf(o->script))) {
    Say(kErr, {kMe, "the script ", o->script, " cannot be used"});
    ReportNotes(HostTestDialogScriptReport());
    return 2;
  }
  // The first step that cannot be carried out ends the run before anything is saved.
  HostSetScriptRefusalHandler([script = o->script](const std::string& why) { RefuseScript(script, why); });
  // A scene file at the save path is refused before anything runs; what else keeps the
  // save from its path is said when the save comes.
  if (!o->save.empty()) {
    const HostWriteRefusal refusal = HostWhyNotWritable(PathOf(o->save), FilesRead(*o));
    if (refusal.kind == HostWriteRefusal::Kind::SceneFile) {
      Say(kErr, {kMe, "the document cannot be saved to ", o->save, ": ", refusal.why});
      return 2;
    }
  }
  if (!o->doc.empty()) {
    HostString error;
    HostDocument* doc = HostLoadDocument(PathOf(o->doc), 0, HostCurrentThread(), &error, &HostStatusBarProgress());
    if (!doc) {
      Say(kErr, {kMe, "the document ", o->doc, " cannot be loaded: ", error.Utf8()});
      return 2;
    }
    HostInsertDocument(doc);
    HostSetActiveDocument(doc);
  }

  std::vector<std::string> notes;
  HostLoadPreferences(&notes);
  // Said at once: should memory run out before the plug-ins have started, the user
  // still hears why the preferences were not used.
  ReportNotes(notes);
  notes.clear();
  const std::string plugins = o->plugins.empty() ? HostProgramPluginFolder().text : o->plugins;
  bool outOfMemory = false;
  if (HostLoadModuleFolder(PathOf(plugins), &notes, &outOfMemory) == 0 && !outOfMemory)
    notes.push_back("no plug-in module in " + plugins);
  HostStartModules(&notes);
  HostBuildMenus();
  HostProcessEvents();
  ReportNotes(notes);
  // The plug-ins' dialogs are known now: an entry for none of them is refused before the action.
  if (const std::string why = HostCheckDialogScript(); !why.empty()) RefuseScript(o->script, why);
  return std::nullopt;
}

// What the action and the save came to.
struct Outcome {
  bool actionOk = false;
  bool saved = false;
  int32_t hostCode = 0;  // the host's own error, when it could not do the action or the save
};

// The action, the outline and the save.
Outcome Act(const Options& o, const Injected& injected) {
  Outcome outcome;
  HostTestRaiseDuringLoad(injected.signalDuringLoad);
  outcome.actionOk = RunAction(o, &outcome.hostCode);
  HostTestRaiseDuringLoad(0);
  HostProcessEvents();
  HostTestFinishStatus();
  // An entry still unused means that the run did not go as the script says.
  if (const std::string why = HostDialogScriptLeftOver(); !why.empty()) RefuseScript(o.script, why);
  if (o.outline) PrintOutline(HostGetActiveDocument(), [](const std::string& line) { Say(kOut, {line}); });
  outcome.saved = SaveAfterAction(o, injected, outcome.actionOk, &outcome.hostCode);
  return outcome;
}

// The plug-ins ended, the preferences saved, what the user was shown, the result line;
// the exit status (kUsage).
int Report(const Options& o, const Outcome& outcome) {
  HostEndModules();
  std::vector<std::string> notes;
  HostSavePreferences(&notes);
  ReportNotes(notes);

  // Message boxes are what the user was told: shown even when quiet.
  for (const HostTestMessage& m : HostTestMessages()) Say(kErr, {"[", StyleName(m.style), "] ", m.text});
  if (!o.quiet)
    for (const std::string& address : HostTestWebAddresses()) Say(kErr, {"[browser] ", address});
  ReportNotes(HostTestDialogScriptReport());

  const int32_t shown = ShownResult();
  const int32_t code = shown != 0 ? shown : outcome.hostCode;
  Say(kOut, {"result: ", code});
  return code == 0 && outcome.actionOk && outcome.saved && !ErrorShown() ? 0 : 1;
}

int Run(int argc, char** argv) {
  const Injected injected = Injected::FromEnvironment();
  Options o;
  if (const std::optional<int> ended = Start(argc, argv, &o)) return *ended;
  return Report(o, Act(o, injected));
}

}  // namespace

int main(int argc, char** argv) {
  // First, before any thread starts: the threads keep the signals off.
  HostCatchStopSignals("vexal-host");
  HostCatchOutOfMemory("vexal-host");
  if (!HeapStarts()) return OutOfMemory();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}
