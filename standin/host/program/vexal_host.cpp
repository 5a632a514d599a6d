// vexal-host: the headless host as a program. It loads the plug-in folder, starts
// the plug-ins, does what a user would do (open or merge a file through the file
// menu, or run a command) and ends the plug-ins again.
//
// Standard output carries the host console exactly as the plug-ins write it, the
// document's tree when asked (--outline), then one last line "result: <code>" with the
// result the user was shown: the code whose text a warning box showed last, 0 when none
// did, or the host's own file error when the host could not do the action. Standard
// error carries progress, the message boxes and the host's notes (where the document
// was saved among them): on a terminal the progress is one line updated in place,
// elsewhere a line per stage and per tenth of it (HostProgressDisplay). The host has no
// browser: the web addresses the user opened are listed there too. The exit status is
// 0 when the code is 0, the action succeeded and no error box was shown, 1 otherwise.
// A run that ends with 1 before the save saves nothing (--save): a file at the path is
// kept as it was. So is one that a document still empty would replace (no --doc, and the
// action made nothing). A save that fails or is not done gives 1 and, when the action
// itself showed no code, the host's file error of the save as the result. Without a
// result line the status is 2: a bad call, a script that cannot be used or carried out,
// a document that cannot be loaded, a save path that is a scene file (one the run reads,
// or any that begins as a scene file does); and 128 + the signal for a run stopped by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT, which removes its temporary files first.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
#include "host/HostSystem.h"
#include "host/HostTest.h"
#include "vexc4d_StringUtf8.h"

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
    "(0 when none was shown). Exit status 0 when it is 0, the action succeeded and no\n"
    "error box was shown, else 1. Exit status 2, when no result line is printed: a bad\n"
    "call, a script that cannot be used or carried out, a document that cannot be\n"
    "loaded, or a save path that is a scene file. Ctrl-C, SIGTERM, SIGHUP (the terminal\n"
    "closed) or SIGQUIT removes the run's temporary files (the import's own material\n"
    "file and lock file among them), keeps an earlier file at the save path and ends\n"
    "with 128 + the signal (130, 143, 129, 131).\n";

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

enum class Parse { Run, Help, Bad };

Parse ParseArguments(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") return Parse::Help;
    if (arg == "--quiet" || arg == "--outline") {
      (arg == "--quiet" ? o->quiet : o->outline) = true;
    } else if (arg == "--plugins" || arg == "--script" || arg == "--doc" || arg == "--save") {
      std::string* out = arg == "--plugins"  ? &o->plugins
                         : arg == "--script" ? &o->script
                         : arg == "--doc"    ? &o->doc
                                             : &o->save;
      if (!value(out)) {
        std::fprintf(stderr, "vexal-host: %s needs a value\n", arg.c_str());
        return Parse::Bad;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "vexal-host: unknown option %s\n", EscapeControls(arg).c_str());
      return Parse::Bad;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || (positional[0] != "open" && positional[0] != "merge" && positional[0] != "command")) {
    std::fprintf(stderr, "vexal-host: one action is needed: open FILE, merge FILE or command ID\n");
    return Parse::Bad;
  }
  o->action = positional[0];
  o->argument = positional[1];
  return Parse::Run;
}

HostPath PathOf(const std::string& text) { return HostPathFromCString(text.c_str()); }

// Why a save must not put its file where `path` is: only nothing, a regular file or a
// link (the link is replaced, its target kept) may be; empty when it may.
std::string WhyNotReplaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "not a regular file (a FIFO)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "not a regular file (a device)";
  if (S_ISSOCK(st.st_mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

// A file that begins with the scene files' mark ("VXALBIN"): nobody means to save a
// document over one, whether the run reads it or not.
bool IsSceneFile(const std::string& path) {
  static constexpr char kMark[] = "VXALBIN";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  char head[sizeof kMark - 1] = {};
  const bool scene = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == sizeof head &&
                     std::memcmp(head, kMark, sizeof head) == 0;
  ::close(fd);
  return scene;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The scene file the run reads (the action's, or one the script picks in a file dialog)
// that the save would replace; empty when none. The --doc the run loads is not one:
// saving over it is how a user updates a saved document.
std::string SceneFileAtSavePath(const Options& o) {
  std::vector<std::string> read = HostDialogScriptFiles();
  if (o.action != "command") read.push_back(o.argument);
  for (const std::string& file : read)
    if (SameFile(file, o.save)) return file;
  return "";
}

// A run stopped by the user leaves no temporary file behind and nothing half-written at
// the save path, and ends as the signal ends a program (128 + the signal for the shell).
extern "C" void OnInterrupt(int signal) {
  HostRemoveTemporaryFiles();
  static const char kLine[] = "vexal-host: interrupted\n";
  const ssize_t ignored = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  std::raise(signal);  // the handler was reset on entry: this ends the process
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

// A script is carried out as written or not at all: what it asks that cannot be done
// ends the run there, with nothing saved (not even the preferences) and no result line.
[[noreturn]] void RefuseScript(const std::string& script, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "vexal-host: the script %s cannot be carried out: %s\n", EscapeControls(script).c_str(),
               EscapeControls(why).c_str());
  std::fflush(stderr);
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

const char* StyleName(int32_t style) {
  switch (style) {
    case HOST_MSG_WARNING: return "warning";
    case HOST_MSG_ERROR: return "error";
    case HOST_MSG_YESNO_QUESTION: return "question";
    default: return "info";
  }
}

void ReportNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "vexal-host: %s\n", EscapeControls(note).c_str());
}

// The action itself. *hostCode takes the host's own error when it could not do it.
bool RunAction(const Options& o, int32_t* hostCode) {
  if (o.action == "command") {
    char* end = nullptr;
    const long id = std::strtol(o.argument.c_str(), &end, 10);
    HostCommandData* command = (end && *end == '\0') ? HostGetCommandCallback(static_cast<int32_t>(id)) : nullptr;
    if (!command) {
      std::fprintf(stderr, "vexal-host: no command %s is registered\n", EscapeControls(o.argument).c_str());
      *hostCode = HOST_FILEERROR_INVALID;
      return false;
    }
    HostDocument* doc = WorkDocument();
    if (!doc) {
      *hostCode = HOST_FILEERROR_OUTOFMEMORY;
      return false;
    }
    const bool ok = command->Execute(doc);
    if (!ok) std::fprintf(stderr, "vexal-host: command %s answered false\n", EscapeControls(o.argument).c_str());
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
  const std::string file = EscapeControls(o.argument);
  if (result == HOST_FILEERROR_INVALID)
    std::fprintf(stderr, "vexal-host: no scene loader accepts %s\n", file.c_str());
  else if (!why.empty())
    std::fprintf(stderr, "vexal-host: loading %s failed: %s\n", file.c_str(), why.c_str());
  else
    std::fprintf(stderr, "vexal-host: loading %s failed (%d)\n", file.c_str(), result);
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

// Saves the active document; a failure leaves an earlier file at the path as it was.
// VEXAL_HOST_FAIL_SAVE_ALLOCATION=N fails the save's N-th framework allocation, as the
// tests of the host do, and VEXAL_HOST_SIGNAL_DURING_SAVE=S raises signal S while the
// save's temporary file is there, so that the program's answer to either can be seen.
int32_t SaveActiveDocument(const std::string& path) {
  HostDocument* active = HostGetActiveDocument();
  if (!active) {
    std::fprintf(stderr, "vexal-host: there is no document to save to %s\n", EscapeControls(path).c_str());
    return HOST_FILEERROR_INVALID;
  }
  if (const std::string why = WhyNotReplaceable(path); !why.empty()) {
    std::fprintf(stderr, "vexal-host: the document cannot be saved to %s: %s\n", EscapeControls(path).c_str(),
                 why.c_str());
    return HOST_FILEERROR_OPEN;
  }
  if (const char* n = std::getenv("VEXAL_HOST_FAIL_SAVE_ALLOCATION"))
    HostTestFailAllocationAt(static_cast<int32_t>(std::strtol(n, nullptr, 10)));
  if (const char* signal = std::getenv("VEXAL_HOST_SIGNAL_DURING_SAVE"))
    HostTestRaiseDuringSave(static_cast<int>(std::strtol(signal, nullptr, 10)));
  const int32_t code = HostSaveDocumentFile(active, PathOf(path), &HostStatusBarProgress());
  HostTestFailAllocationAt(0);
  HostTestRaiseDuringSave(0);
  const char* why = code == HOST_FILEERROR_OUTOFMEMORY ? "out of memory"
                    : code == HOST_FILEERROR_OPEN      ? "the file cannot be created"
                                                       : "the file cannot be written";
  if (code != HOST_FILEERROR_NONE)
    std::fprintf(stderr, "vexal-host: the document cannot be saved to %s: %s\n", EscapeControls(path).c_str(), why);
  return code;
}

// The save the run asks for (--save), once the action is done: only after an action that
// went well, else a line says why not. False when nothing was saved; *hostCode takes the
// save's own error when the action showed none.
bool SaveAfterAction(const Options& o, bool actionOk, int32_t* hostCode) {
  if (o.save.empty()) return true;
  const bool actionFailed = !actionOk || *hostCode != 0 || ShownResult() != 0 || ErrorShown();
  if (const std::string why = WhyNotSaved(o, actionFailed); !why.empty()) {
    std::fprintf(stderr, "vexal-host: the document is not saved to %s: %s\n", EscapeControls(o.save).c_str(), why.c_str());
    if (!actionFailed) *hostCode = HOST_FILEERROR_INVALID;
    return false;
  }
  const int32_t saveCode = SaveActiveDocument(o.save);
  if (saveCode != HOST_FILEERROR_NONE && *hostCode == 0) *hostCode = saveCode;
  if (saveCode == HOST_FILEERROR_NONE)
    std::fprintf(stderr, "vexal-host: the document is saved to %s\n", EscapeControls(o.save).c_str());
  return saveCode == HOST_FILEERROR_NONE;
}

// Under an address-space limit below what the heap reserves when it sets itself up, its
// first allocation fails, or a later one does where nothing catches it. Either way the
// run ends with the host's out-of-memory result, written without the heap's help.
static_assert(HOST_FILEERROR_OUTOFMEMORY == -7, "the text below spells the code");
int OutOfMemory() {
  std::fflush(stdout);
  std::fflush(stderr);
  constexpr char kWhy[] = "vexal-host: out of memory\n";
  constexpr char kResult[] = "result: -7\n";
  (void)!::write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
  (void)!::write(STDOUT_FILENO, kResult, sizeof kResult - 1);
  return 1;
}

bool IsOutOfMemory(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    // any other fault
  }
  return false;
}

// An exception that nothing can take: one that leaves a function that must not throw, or
// a task on a worker thread (its caller could not know what was left undone). Out of
// memory ends the run as it does anywhere else, with the result line and no temporary
// file left; anything else is a fault, and still leaves what the console printed on
// standard output.
[[noreturn]] void OnTerminate() {
  if (IsOutOfMemory(std::current_exception())) {
    HostRemoveTemporaryFiles();
    std::_Exit(OutOfMemory());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::abort();
}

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

int Run(int argc, char** argv) {
  Options o;
  switch (ParseArguments(argc, argv, &o)) {
    case Parse::Help: std::fputs(kUsage, stdout); return 0;
    case Parse::Bad: std::fputs(kUsage, stderr); return 2;
    case Parse::Run: break;
  }
  CatchInterrupts();
  HostSetMainThread();
  // Lent to the plug-ins, as a host application lends its own.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  HostTestSetConsoleEcho(!o.quiet);
  HostTestSetConsoleEchoProblems(true);
  HostTestSetStatusEcho(!o.quiet);

  if (!o.script.empty() && !HostLoadDialogScript(PathOf(o.script))) {
    std::fprintf(stderr, "vexal-host: the script %s cannot be used\n", EscapeControls(o.script).c_str());
    ReportNotes(HostTestDialogScriptReport());
    return 2;
  }
  // The first step that cannot be carried out ends the run before anything is saved.
  HostSetScriptRefusalHandler([script = o.script](const std::string& why) { RefuseScript(script, why); });
  if (!o.save.empty()) {
    if (const std::string scene = SceneFileAtSavePath(o); !scene.empty()) {
      std::fprintf(stderr,
                   "vexal-host: the document cannot be saved to %s: it is the scene file %s that the run reads\n",
                   EscapeControls(o.save).c_str(), EscapeControls(scene).c_str());
      return 2;
    }
    if (IsSceneFile(o.save)) {
      std::fprintf(stderr, "vexal-host: the document cannot be saved to %s: it is a scene file\n", o.save.c_str());
      return 2;
    }
  }
  if (!o.doc.empty()) {
    HostString error;
    HostDocument* doc = HostLoadDocument(PathOf(o.doc), 0, HostCurrentThread(), &error, &HostStatusBarProgress());
    if (!doc) {
      std::fprintf(stderr, "vexal-host: the document %s cannot be loaded: %s\n", EscapeControls(o.doc).c_str(),
                   EscapeControls(error.Utf8()).c_str());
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
  const std::string plugins = o.plugins.empty() ? HostProgramPluginFolder().text : o.plugins;
  bool outOfMemory = false;
  if (HostLoadModuleFolder(PathOf(plugins), &notes, &outOfMemory) == 0 && !outOfMemory)
    notes.push_back("no plug-in module in " + plugins);
  HostStartModules(&notes);
  HostBuildMenus();
  HostProcessEvents();
  ReportNotes(notes);
  // The plug-ins' dialogs are known now: an entry for none of them is refused before the action.
  if (const std::string why = HostCheckDialogScript(); !why.empty()) RefuseScript(o.script, why);

  // VEXAL_HOST_SIGNAL_DURING_LOAD=S raises signal S as the action loads a document (the
  // import its material file), so that the program's answer to an interrupt there is seen.
  if (const char* signal = std::getenv("VEXAL_HOST_SIGNAL_DURING_LOAD"))
    HostTestRaiseDuringLoad(static_cast<int>(std::strtol(signal, nullptr, 10)));
  int32_t hostCode = 0;
  const bool actionOk = RunAction(o, &hostCode);
  HostTestRaiseDuringLoad(0);
  HostProcessEvents();
  HostTestFinishStatus();
  // An entry still unused means that the run did not go as the script says.
  if (const std::string why = HostDialogScriptLeftOver(); !why.empty()) RefuseScript(o.script, why);

  if (o.outline) PrintOutline(HostGetActiveDocument(), stdout);
  // What the import printed is out before the save, whatever becomes of the save.
  std::fflush(stdout);
  const bool saved = SaveAfterAction(o, actionOk, &hostCode);
  HostEndModules();
  notes.clear();
  HostSavePreferences(&notes);
  ReportNotes(notes);

  // Message boxes are what the user was told: shown even when quiet.
  for (const HostTestMessage& m : HostTestMessages())
    std::fprintf(stderr, "[%s] %s\n", StyleName(m.style), m.text.c_str());
  if (!o.quiet)
    for (const std::string& address : HostTestWebAddresses()) std::fprintf(stderr, "[browser] %s\n", address.c_str());
  ReportNotes(HostTestDialogScriptReport());

  const int32_t shown = ShownResult();
  const int32_t code = shown != 0 ? shown : hostCode;
  std::fflush(stderr);
  std::printf("result: %d\n", code);
  std::fflush(stdout);
  return code == 0 && actionOk && saved && !ErrorShown() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(OnTerminate);
  if (!HeapStarts()) return OutOfMemory();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}
