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
// status is written once, in the help (kUsageRest). Every line of the program's own
// goes through vxfloor::WriteLine, which escapes what it echoes; the console's lines are the plug-ins'.
//
// A run goes in three stages: Start (the call, the script, the save path, the document,
// the preferences and the plug-ins), Act (the action and the save) and Report (the
// plug-ins ended, the preferences saved, what the user was shown, the result line).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "HostOutline.h"
#include "HostResultTexts.h"
#include "floor/CommandLine.h"
#include "floor/Floor.h"
#include "gltf/GlbSave.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
#include "host/HostFolders.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostSteps.h"
#include "host/HostSystem.h"
#include "host/HostTest.h"

namespace {

// The name a scene file usually ends in, offered when a loader would take the file so named.
constexpr const char* kSceneSuffix = ".VEXAL";
// Every module of the plug-in folder loaded and started, so that the script's dialogs and
// answers are known.
bool g_modulesComplete = true;

struct Options {
  std::string plugins;
  std::string script;
  std::string doc;
  std::string save;
  bool compress = false;
  std::vector<std::string> imagesFrom;
  bool quiet = false;
  bool outline = false;
  bool commands = false;
  std::string action;
  std::string argument;
};

constexpr vxfloor::Option<Options> kOptions[] = {
    vxfloor::TextOption("--plugins", &Options::plugins, "DIR",
                        "the plug-in folder (default: ../plugins beside the program's folder)"),
    vxfloor::TextOption("--script", &Options::script, "FILE",
                        R"(what the user does in dialogs and message boxes (a dialog script; its
format is in docs/import.md, "Dialog scripts"), carried out as written
or not at all: an entry for a dialog that no plug-in defines or steps
after a close are refused before the action, a step that cannot be
carried out ends the run before anything is imported or saved, and
an entry still unused when the action ends (a dialog, a file, a
name, an answer, an escapeAtPoll the run did not come to) leaves
nothing saved)"),
    vxfloor::TextOption("--doc", &Options::doc, "FILE",
                        R"(a saved document to load first; it becomes the active document;
with --outline or --save and no action, it is shown or saved as it is)"),
    vxfloor::TextOption("--save", &Options::save, "FILE",
                        R"(saves the active document when the action succeeded (a failed
action saves nothing), onto a regular file, a link that leads to
a regular file or to nothing (the link is replaced, its target
kept) or a new name; a replaced file's permissions and group carry
over; never onto a scene file or a file the run reads or keeps
(the script, the preferences file and its lock), and
without --doc an empty document never replaces a file; a line on
standard error says where it is saved; a folder there that is not
there or cannot take the file is refused before the action; a name
ending ".glb" (in any case) saves binary glTF instead: one GLB file
with the document's objects as nodes, its meshes, materials with
their colour images, cameras and lights; a .glb name replaces only
a GLB file, and one that holds another kind of file (a document, a
scene file, anything that does not begin "glTF") is refused before
the action, exit status 2; a name ending ".gltf" is refused the
same way: glTF's text form is not written)"),
    vxfloor::SwitchOption("--compress", &Options::compress,
                          R"(with a --save ending .glb: the meshes quantized and compressed
(KHR_mesh_quantization, EXT_meshopt_compression; a large
building's file about a seventh the size) for the page and
three.js; without it the GLB is plain, for every reader)"),
    vxfloor::TextsOption("--images-from", &Options::imagesFrom, "DIR",
                         R"(with a --save ending .glb: images may come from DIR and below it
too (given again for each folder); else only the document's own
are taken: those in its folder and below (a loaded document) and
in the texture folder each import used; one named elsewhere, by an
absolute path, a ".." or a link leading out, is left out with a
warning, its material drawn with its colour; a texture folder a
loaded document names counts only where one of this user's
imports used it)"),
    vxfloor::SwitchOption("--outline", &Options::outline,
                          R"(prints the document's tree after the action, before the result line:
each object's name and type, a polygon object's point and polygon
counts, its tags and the material of each texture tag, one line an
object, indented two spaces a level)"),
    vxfloor::SwitchOption("--commands", &Options::commands,
                          R"(keeps the --doc open and takes commands on standard input, one a
line, each answered by its own result line: "merge" (the action
merge FILE again: an update of the earlier import, or nothing
changed where it fails), "save glb" (to --save, which ends .glb),
"save document" (to --doc); the end of the input or "quit" ends the
run; any other line ends it at once, exit status 2. Needs --doc, a
--save ending .glb, merge FILE, and no --script or --outline)"),
    vxfloor::SwitchOption("--quiet", &Options::quiet,
                          R"(no console and no progress; only the result line, the console lines
that begin with "Error:" or "Warning:", the update check's reasons,
message boxes, the web addresses and files opened for the user
([browser], [open]), errors, where the document is saved and the
outline)"),
    vxfloor::HelpOption<Options>(),
};

// The action and its file or id are judged by the program (WhatWasNotUnderstood).
constexpr vxfloor::CommandLine<Options> kCommandLine = {
    .program = "vexal-host", .options = kOptions, .operands = {.usage = "ACTION", .most = -1}};

constexpr const char* kAlone =
    "       vexal-host --doc IN.json [--outline] [--save OUT.json]   (a saved document alone)\n";

constexpr const char* kActionsHelp =
    "\n"
    "actions:\n"
    "  open FILE      open a scene file through the file menu (the plug-ins' scene loaders);\n"
    "                 with --doc it adds to the loaded document unless the options\n"
    "                 dialog's target says otherwise\n"
    "  merge FILE     merge a scene file into the document (--doc, or a new empty one);\n"
    "                 a scene file's name ends in \"VEXAL\", a document is loaded with --doc\n"
    "  command ID     run a registered command on the document (--doc, or a new empty one);\n"
    "                 the registered commands are listed at the end; a file dialog that\n"
    "                 the script gives no `files` entry answers Cancel\n"
    "\n";

constexpr const char* kUsageRest =
    "\n"
    "Progress goes to standard error: one line updated in place on a terminal, else a\n"
    "line when the stage changes or passes a tenth.\n"
    "\n"
    "folders:\n"
    "  preferences    $XDG_CONFIG_HOME/vexal-host, else ~/.config/vexal-host (made private);\n"
    "                 preferences.json there keeps the plug-ins' presets and last options,\n"
    "                 texture-folders.json the texture folders this user's imports used\n"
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
    "  2    no result line, nothing saved: a bad call (named on standard error: an\n"
    "       unknown option, an unexpected argument, an action without its FILE or ID,\n"
    "       an option without a value, with an empty one or with an option in its\n"
    "       place, an option given twice, an argument after --help, an ID that is\n"
    "       not a plain number or names no registered command, no plug-in module to\n"
    "       start, an --images-from that names no folder), a save folder that cannot\n"
    "       take the file (said with the system's reason), a script that cannot be used\n"
    "       or carried out, a document that cannot be loaded, or a save path that is\n"
    "       a scene file (one the run reads, by any name, or any file that begins as\n"
    "       a scene file does), a file the run reads or keeps, a link that leads\n"
    "       to no regular file (a pipe, a terminal, a device, /dev/stdout), a .glb\n"
    "       name that holds another kind of file than a GLB file, or a .gltf name\n"
    "  128 + the signal (130, 143, 129, 131)   Ctrl-C, SIGTERM, SIGHUP (the terminal\n"
    "       closed) or SIGQUIT: the run's temporary files are removed (the import's own\n"
    "       material file and lock file among them) and an earlier file at the save\n"
    "       path is kept, unless the save was done: once \"the document is saved\" is\n"
    "       out, or where standard error was stuck and that line waited 250 ms for\n"
    "       it, the new document is in place\n"
    "\n"
    "A closed standard output or error does not end the run: it goes on without them.\n"
    "\"--\" ends the options: a FILE whose name begins with '-' follows it\n"
    "(vexal-host --save d.json -- open -dash.VEXAL).\n";

constexpr int kOut = STDOUT_FILENO;
constexpr int kErr = STDERR_FILENO;
constexpr char kMe[] = "vexal-host: ";

// What the user names on the command line or in a file dialog is a native path.
HostPath PathOf(const std::string& text) { return HostPath::Native(text.c_str()); }

// The plug-in folder the run loads: --plugins, else the one beside the program.
std::string PluginFolder(const Options& o) { return o.plugins.empty() ? HostProgramPluginFolder().text : o.plugins; }

enum class Parse { Run, Help, Bad };

constexpr const char* kActions[] = {"open", "merge", "command"};

bool IsAction(const std::string& word) {
  for (const char* action : kActions)
    if (word == action) return true;
  return false;
}

// What was not understood in a call, in words that name it; empty when the call is whole.
// `values` are the options' values as taken, to catch an option that took the action.
// A saved document alone (--doc with --outline or --save) needs no action.
std::string WhatWasNotUnderstood(const std::vector<std::string>& positional,
                                 const std::vector<std::pair<std::string, std::string>>& values, bool documentAlone) {
  if (positional.empty() && documentAlone) return "";
  size_t at = 0;
  while (at < positional.size() && !IsAction(positional[at])) ++at;
  if (at == positional.size()) {
    for (const auto& [option, value] : values)
      if (IsAction(value)) return option + " took \"" + value + "\" as its value";
    if (positional.empty()) return "no action: open FILE, merge FILE or command ID";
  }
  if (at > 0)
    return vxfloor::RefusalText(
        {"unexpected argument ", positional[0].empty() ? "\"\"" : vxfloor::CutEcho(positional[0])});
  // An empty name is a variable that was not set, as for an option's value.
  if (at + 1 == positional.size() || positional[at + 1].empty())
    return positional[at] + (positional[at] == "command" ? " needs an ID" : " needs a FILE");
  if (at + 2 < positional.size())
    return vxfloor::RefusalText(
        {"unexpected argument ", positional[at + 2].empty() ? "\"\"" : vxfloor::CutEcho(positional[at + 2])});
  return "";
}

// The call read from its table into *o; a bad call is said on standard error.
Parse ParseArguments(int argc, char** argv, Options* o) {
  const vxfloor::Call call = vxfloor::ReadCommandLine(kCommandLine, argc, argv, o);
  if (!call.refusal.empty()) {
    vxfloor::WriteLine(kErr, {kMe, call.refusal});
    return Parse::Bad;
  }
  if (call.help) return Parse::Help;
  std::vector<std::pair<std::string, std::string>> values;
  for (const vxfloor::Call::Given& given : call.given)
    if (!given.value.empty()) values.emplace_back(given.name, given.value);
  const bool documentAlone = !o->doc.empty() && (o->outline || !o->save.empty());
  if (const std::string what = WhatWasNotUnderstood(call.operands, values, documentAlone); !what.empty()) {
    vxfloor::WriteLine(kErr, {kMe, what});
    return Parse::Bad;
  }
  if (o->compress && !vxgltf::IsGlbPath(o->save)) {
    vxfloor::WriteLine(kErr, {kMe, "--compress needs a --save ending .glb"});
    return Parse::Bad;
  }
  if (!o->imagesFrom.empty() && !vxgltf::IsGlbPath(o->save)) {
    vxfloor::WriteLine(kErr, {kMe, "--images-from needs a --save ending .glb"});
    return Parse::Bad;
  }
  if (o->commands && (o->doc.empty() || !vxgltf::IsGlbPath(o->save) || call.operands.size() != 2 ||
                      call.operands[0] != "merge" || !o->script.empty() || o->outline)) {
    vxfloor::WriteLine(
        kErr, {kMe, "--commands needs --doc, a --save ending .glb and merge FILE, without --script or --outline"});
    return Parse::Bad;
  }
  for (const std::string& folder : o->imagesFrom)
    if (!HostPathIsFolder(PathOf(folder))) {
      vxfloor::WriteLine(kErr, {kMe, "--images-from ", vxfloor::CutEcho(folder),
                                HostPathExists(PathOf(folder)) ? vxfloor::LinePiece(" is not a folder")
                                                               : vxfloor::LinePiece(": no such folder")});
      return Parse::Bad;
    }
  if (!call.operands.empty()) {
    o->action = call.operands[0];
    o->argument = call.operands[1];
  }
  return Parse::Run;
}

// Under a line that says what was not understood: the usage line and where the rest is.
void SayUsage() { vxfloor::WriteWhole(kErr, {vxfloor::UsageText(kCommandLine), "see vexal-host --help\n"}); }

// The registered commands, "  ID  name" a line, sorted by id.
std::vector<std::string> CommandList() {
  std::vector<std::string> lines;
  for (const int32_t id : HostCommandIds())
    lines.push_back("  " + std::to_string(id) + "  " + HostPluginName(id).Utf8());
  return lines;
}

// --help: the usage, then the commands the plug-ins register (they are loaded and started
// for this alone, and ended again).
int Help(const Options& o) {
  vxfloor::WriteWhole(kOut, {vxfloor::UsageText(kCommandLine), kAlone, kActionsHelp,
                             vxfloor::OptionsHelpText(kCommandLine), kUsageRest});
  HostSetMainThread();
  HostTestSetConsoleEcho(false);  // the plug-ins' greeting is no part of the help
  HostTestSetConsoleEchoProblems(false);
  HostTestSetStatusEcho(false);
  const std::string plugins = PluginFolder(o);
  HostLoadModuleFolder(PathOf(plugins), nullptr, nullptr);
  HostStartModules(nullptr);
  const std::vector<std::string> commands = CommandList();
  if (commands.empty()) {
    vxfloor::WriteLine(kOut, {"\ncommands: none, no plug-in in ", plugins, " registers one"});
  } else {
    vxfloor::WriteLine(kOut, {"\ncommands (command ID), as the plug-ins in ", plugins, " register them:"});
    for (const std::string& line : commands) vxfloor::WriteLine(kOut, {line});
  }
  HostEndModules();
  return 0;
}

// The files the run reads or keeps, which a save must never replace: the action's scene
// file, the script and those it picks in file dialogs, the preferences file, its lock
// and the list of texture folders, and the texture folder an import makes beside its scene. The --doc the run loads
// is not one: saving over it is how a user updates a saved document.
void SayFilesOfTheRun(const Options& o) {
  if (o.action == "open" || o.action == "merge") {
    vxfloor::RunFile(PathOf(o.argument), "the scene file");
    vxfloor::RunFile(HostPathJoin(HostPathGetDirectory(PathOf(o.argument)), HostString(U"tex")), "the texture folder",
                     vxfloor::RunUse::Makes);
  }
  vxfloor::RunFile(PathOf(o.script), "the script");
  for (const std::string& file : HostDialogScriptFiles()) vxfloor::RunFile(PathOf(file), "the scene file");
  const std::vector<HostPath> preferences = HostPreferencesFiles();
  constexpr const char* kKept[] = {"the preferences file", "the preferences' lock file", "the list of texture folders"};
  for (size_t i = 0; i < preferences.size() && i < std::size(kKept); ++i)
    vxfloor::RunFile(preferences[i], kKept[i], vxfloor::RunUse::Keeps);
}

// A script is carried out as written or not at all: what it asks that cannot be done
// ends the run there, with nothing saved (not even the preferences) and no result line.
[[noreturn]] void RefuseScript(const std::string& script, const std::string& why) {
  vxfloor::WriteLine(kErr, {kMe, "the script ", script, " cannot be carried out: ", why});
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
  for (const std::string& note : notes) vxfloor::WriteLine(kErr, {kMe, note});
}

// The registered command that `id` names, or null.
HostCommandData* CommandOf(const std::string& id) {
  // A plain number only, as every number of the call: never "+1027288" or " 1027288".
  int64_t number = 0;
  const bool whole = vxfloor::PlainWhole(id, &number) && number >= INT32_MIN && number <= INT32_MAX;
  return whole ? HostGetCommandCallback(static_cast<int32_t>(number)) : nullptr;
}

// No scene loader took the file: said in words that call the file what it is. For a file
// that begins as a scene file, the loaders themselves are asked whether the usual name
// would do, so that the hint is their rule and no copy of it.
void SayNoLoaderAccepts(const Options& o) {
  const HostPath file = PathOf(o.argument);
  switch (vxfloor::KindOfFile(file)) {
    case vxfloor::FileKind::Document:
      vxfloor::WriteLine(kErr,
                         {kMe, o.action, " needs a scene file; ", o.argument, " is a document: load it with --doc"});
      return;
    case vxfloor::FileKind::Glb:
      vxfloor::WriteLine(kErr, {kMe, o.action, " needs a scene file; ", o.argument, " is a binary glTF file"});
      return;
    case vxfloor::FileKind::Scene: {
      const std::string renamed = HostPathGetFileName(file).text + kSceneSuffix;
      if (HostSceneLoaderAcceptsAs(file, HostPathJoin(HostPathGetDirectory(file), HostStringFromCString(renamed.c_str(), HOST_ENC_UTF8)))) {
        vxfloor::WriteLine(kErr, {kMe, "no scene loader accepts ", o.argument,
                                  ": it begins as a scene file, and named ", renamed, " it would be taken"});
        return;
      }
      break;
    }
    case vxfloor::FileKind::Other: break;
  }
  if (!g_modulesComplete)
    vxfloor::WriteLine(
        kErr, {kMe, "no scene loader accepts ", o.argument, ": not every plug-in module was loaded and started"});
  else
    vxfloor::WriteLine(kErr, {kMe, "no scene loader accepts ", o.argument});
}

// A command that answered false, with the reason where the run can tell it: a file the
// script gave a file dialog that the host's one open does not take, named as open names it.
void SayCommandFailed(const Options& o) {
  for (const HostTestFileSelect& select : HostTestFileSelects()) {
    std::string why;
    if (!select.chosen || HostFileCanOpenRead(PathOf(select.result), &why)) continue;
    vxfloor::WriteLine(kErr, {kMe, "command ", o.argument, " answered false: the file ",
                              select.result.empty() ? vxfloor::LinePiece("\"\"") : vxfloor::LinePiece(select.result),
                              " that the script gave the file dialog \"", select.title, "\" cannot be opened: ", why});
    return;
  }
  vxfloor::WriteLine(kErr, {kMe, "command ", o.argument, " answered false"});
}

// The action itself. *hostCode takes the host's own error when it could not do it.
bool RunAction(const Options& o, int32_t* hostCode) {
  if (o.action.empty()) return true;  // the --doc alone, to be outlined or saved
  if (o.action == "command") {
    HostCommandData* command = CommandOf(o.argument);  // checked at the start, unless a module did not start
    if (!command) {
      vxfloor::WriteLine(kErr, {kMe, "no command ", vxfloor::CutEcho(o.argument), " is registered"});
      *hostCode = HOST_FILEERROR_INVALID;
      return false;
    }
    HostDocument* doc = WorkDocument();
    if (!doc) {
      *hostCode = HOST_FILEERROR_OUTOFMEMORY;
      return false;
    }
    const bool ok = command->Execute(doc);
    if (!ok) SayCommandFailed(o);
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
    SayNoLoaderAccepts(o);
  else if (!why.empty())
    vxfloor::WriteLine(kErr, {kMe, "loading ", o.argument, " failed: ", why});
  else
    vxfloor::WriteLine(kErr, {kMe, "loading ", o.argument, " failed (", result, ")"});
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

// Whether a save path names glTF's text form (".gltf", in any case), which is not written.
bool IsGltfTextPath(std::string_view path) {
  if (path.size() < 5) return false;
  const std::string_view end = path.substr(path.size() - 5);
  return end[0] == '.' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'l' && (end[3] | 0x20) == 't' &&
         (end[4] | 0x20) == 'f';
}

// A name ending ".glb" is saved as binary glTF, any other as the document.
const vxfloor::Writer& SaveWriter(const std::string& save) { return vxgltf::IsGlbPath(save) ? vxfloor::kGlbWriter : vxfloor::kSaveWriter; }

std::string CannotBeCreated(const std::string& save, const std::string& systemReason) {
  const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(PathOf(save), SaveWriter(save));
  const std::string why = refusal ? refusal.why : systemReason;
  return why.empty() ? "the file cannot be created" : "the file cannot be created: " + why;
}

std::string CannotBeWritten(const std::string& systemReason) {
  return systemReason.empty() ? "the file cannot be written" : "the file cannot be written: " + systemReason;
}

// Saves the active document through the host's replacing writer; a failure leaves an
// earlier file at the path as it was. The target is checked as at the start, and again
// as it is at the rename; from the rename on, the stop signals wait until the line that
// says where the document went is out.
int32_t SaveActiveDocument(const Options& o) {
  HostDocument* active = HostGetActiveDocument();
  if (!active) {
    vxfloor::WriteLine(kErr, {kMe, "there is no document to save to ", o.save});
    return HOST_FILEERROR_INVALID;
  }
  if (const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(PathOf(o.save), SaveWriter(o.save))) {
    vxfloor::WriteLine(kErr, {kMe, "the document cannot be saved to ", vxfloor::CutEcho(o.save), ": ", refusal.why});
    return HOST_FILEERROR_OPEN;
  }
  HostReached(HostStep::SaveBegins, o.save.c_str());
  vxfloor::Placement placement(SaveWriter(o.save));
  std::string unfit;  // what of the document a GLB file cannot take
  std::vector<HostPath> imagesFrom;
  for (const std::string& folder : o.imagesFrom) imagesFrom.push_back(PathOf(folder));
  const int32_t code = vxgltf::IsGlbPath(o.save)
                           ? vxgltf::SaveGlbFile(active, PathOf(o.save), &unfit, &placement, &HostStatusBarProgress(),
                                             o.compress, imagesFrom)
                           : HostSaveDocumentFile(active, PathOf(o.save), &HostStatusBarProgress(), &placement);
  HostReached(HostStep::SaveEnds, o.save.c_str());
  const std::string why = !unfit.empty()                       ? unfit
                          : placement.Refusal()                ? placement.Refusal().why
                          : code == HOST_FILEERROR_OUTOFMEMORY ? "out of memory"
                          : code == HOST_FILEERROR_OPEN        ? CannotBeCreated(o.save, placement.SystemReason())
                                                               : CannotBeWritten(placement.SystemReason());
  if (code == HOST_FILEERROR_NONE)
    vxfloor::WriteLine(kErr, {kMe, "the document is saved to ", o.save});
  else
    vxfloor::WriteLine(kErr, {kMe, "the document cannot be saved to ", vxfloor::CutEcho(o.save), ": ", why});
  placement.LetGo();
  return code;
}

// The save the run asks for (--save), once the action is done: only after an action that
// went well, else a line says why not. False when nothing was saved; *hostCode takes the
// save's own error when the action showed none.
bool SaveAfterAction(const Options& o, bool actionOk, int32_t* hostCode) {
  if (o.save.empty()) return true;
  const bool actionFailed = !actionOk || *hostCode != 0 || ShownResult() != 0 || ErrorShown();
  if (const std::string why = WhyNotSaved(o, actionFailed); !why.empty()) {
    vxfloor::WriteLine(kErr, {kMe, "the document is not saved to ", vxfloor::CutEcho(o.save), ": ", why});
    if (!actionFailed) *hostCode = HOST_FILEERROR_INVALID;
    return false;
  }
  const int32_t saveCode = SaveActiveDocument(o);
  if (saveCode != HOST_FILEERROR_NONE && *hostCode == 0) *hostCode = saveCode;
  return saveCode == HOST_FILEERROR_NONE;
}

// Under an address-space limit below what the heap reserves when it sets itself up, its
// first allocation fails, or a later one does where nothing catches it. Either way the
// run ends with the host's out-of-memory result, written without the heap's help.
int OutOfMemory() { return vxfloor::OutOfMemory("vexal-host"); }

// --- the stages of a run ----------------------------------------------------------------

// The host as the run wants it: this thread its main one, its workers lent to the
// plug-ins, the console, the status and the message boxes echoed as asked.
void SetUpHost(const Options& o) {
  HostSetMainThread();
  // Lent to the plug-ins, as a host application lends its own.
  HostStartWorkerThreads(HostSuggestedWorkerThreads());
  HostTestSetConsoleEcho(!o.quiet);
  HostTestSetConsoleEchoProblems(true);
  HostTestSetStatusEcho(!o.quiet);
  // Message boxes are what the user was told: shown even when quiet, each as it comes,
  // before what follows from it.
  HostTestSetMessageEcho([](const HostTestMessage& m) {
    vxfloor::WriteLine(kErr, {"[", StyleName(m.style), "] ", m.text});
  });
  // The headless host opens no browser and no file with the system: what the user would
  // see open is listed as it opens, as message boxes are, and --quiet keeps it too.
  HostTestSetOpenEcho([](HostTestOpened what, const std::string& opened) {
    vxfloor::WriteLine(
        kErr, {what == HostTestOpened::WebAddress ? vxfloor::LinePiece("[browser] ") : vxfloor::LinePiece("[open] "), opened});
  });
}

// The script read and taken; false after the lines that say why it cannot be used.
bool TakeScript(const Options& o) {
  if (!o.script.empty() && !HostLoadDialogScript(PathOf(o.script))) {
    if (vxfloor::KindOfFile(PathOf(o.script)) == vxfloor::FileKind::Glb) {
      vxfloor::WriteLine(kErr, {kMe, "the script ", o.script, " cannot be used: ", o.script,
                                " is a binary glTF file, not a dialog script"});
      return false;
    }
    vxfloor::WriteLine(kErr, {kMe, "the script ", o.script, " cannot be used"});
    ReportNotes(HostTestDialogScriptReport());
    return false;
  }
  // The first step that cannot be carried out ends the run before anything is saved.
  HostSetScriptRefusalHandler([script = o.script](const std::string& why) { RefuseScript(script, why); });
  return true;
}

// How a line names the plug-in folder: as the option gave it, or as the default.
vxfloor::LinePiece PluginFolderNamed(const Options& o) {
  return o.plugins.empty() ? vxfloor::LinePiece("the plug-in folder ") : vxfloor::LinePiece("--plugins ");
}

// A plug-in folder that is not one is a bad call; false after the lines that say so.
bool IsPluginFolder(const Options& o, const std::string& plugins) {
  if (o.action.empty() || HostPathIsFolder(PathOf(plugins))) return true;
  if (HostPathIsFile(PathOf(plugins)))
    vxfloor::WriteLine(kErr, {kMe, PluginFolderNamed(o), plugins, " is a file, not a folder"});
  else if (HostPathExists(PathOf(plugins)))
    vxfloor::WriteLine(kErr, {kMe, PluginFolderNamed(o), plugins, " is not a folder"});
  else
    vxfloor::WriteLine(kErr, {kMe, PluginFolderNamed(o), plugins, ": no such folder"});
  SayUsage();
  return false;
}

// A save path that cannot take the document is refused before anything runs, found now
// rather than after a long import; what changes there meanwhile is still seen at the
// save. False after the line that says why.
bool SavePathTakesTheDocument(const Options& o) {
  if (o.save.empty()) return true;
  if (IsGltfTextPath(o.save)) {
    vxfloor::WriteLine(kErr, {kMe, "the document cannot be saved to ", vxfloor::CutEcho(o.save),
                              ": glTF's text form is not written; a name ending .glb saves binary glTF"});
    return false;
  }
  const vxfloor::WriteRefusal refusal = vxfloor::WhyNotWritable(PathOf(o.save), SaveWriter(o.save));
  if (!refusal) return true;
  // Saving over the file the action reads is refused; where that file is a document, the
  // call's fault is the action's, said as what the file is.
  if (refusal.kind == vxfloor::WriteRefusal::Kind::RunFile && (o.action == "open" || o.action == "merge") &&
      vxfloor::SameFile(PathOf(o.save), PathOf(o.argument)) &&
      vxfloor::KindOfFile(PathOf(o.argument)) == vxfloor::FileKind::Document)
    vxfloor::WriteLine(kErr,
                       {kMe, o.action, " needs a scene file; ", o.argument, " is a document: load it with --doc"});
  else
    vxfloor::WriteLine(kErr, {kMe, "the document cannot be saved to ", vxfloor::CutEcho(o.save), ": ", refusal.why});
  return false;
}

// The --doc loaded and made the active document; false after the line that says why it
// cannot be.
bool LoadTheDocument(const Options& o) {
  if (o.doc.empty()) return true;
  HostString error;
  HostDocument* doc = HostLoadDocument(PathOf(o.doc), 0, HostCurrentThread(), &error, &HostStatusBarProgress());
  if (!doc) {
    const vxfloor::FileKind kind = vxfloor::KindOfFile(PathOf(o.doc));
    if (kind == vxfloor::FileKind::Scene)
      vxfloor::WriteLine(
          kErr, {kMe, "the document ", o.doc, " cannot be loaded: ", o.doc, " is a scene file: open it with open"});
    else if (kind == vxfloor::FileKind::Glb)
      vxfloor::WriteLine(kErr, {kMe, "the document ", o.doc, " cannot be loaded: ", o.doc,
                                " is a binary glTF file, not a document"});
    else
      vxfloor::WriteLine(kErr, {kMe, "the document ", o.doc, " cannot be loaded: ", error.Utf8()});
    return false;
  }
  HostInsertDocument(doc);
  HostSetActiveDocument(doc);
  return true;
}

// The preferences read and the plug-ins loaded and started, their command and the
// script's dialogs checked against what they register; false after the lines that say
// why the run cannot go on.
bool StartPlugins(const Options& o, const std::string& plugins) {
  std::vector<std::string> notes;
  HostLoadPreferences(&notes);
  HostLoadTextureFolders(&notes);
  // Said at once: should memory run out before the plug-ins have started, the user
  // still hears why the preferences were not used.
  ReportNotes(notes);
  notes.clear();
  bool outOfMemory = false;
  const int32_t loaded = HostLoadModuleFolder(PathOf(plugins), &notes, &outOfMemory);
  const bool noModule = loaded == 0 && !outOfMemory;
  if (noModule && o.action.empty()) notes.push_back("no plug-in module in " + plugins);
  // Every module that loaded started: their commands are all there is.
  const bool allStarted = HostStartModules(&notes) == loaded && !outOfMemory;
  HostBuildMenus();
  HostProcessEvents();
  ReportNotes(notes);
  // Without a plug-in module nothing can open, merge or run a command: a bad call, said
  // before the action. A module that did not fit in memory, or did not start, is the
  // action's failure instead, with its result line.
  if (noModule && !o.action.empty()) {
    vxfloor::WriteLine(kErr, {kMe, "no plug-in module in ", PluginFolderNamed(o), plugins});
    SayUsage();
    HostEndModules();
    return false;
  }
  if (o.action == "command" && allStarted && !CommandOf(o.argument)) {
    std::string registered;
    for (const int32_t id : HostCommandIds())
      registered += (registered.empty() ? "" : ", ") + std::to_string(id) + " (" + HostPluginName(id).Utf8() + ")";
    vxfloor::WriteLine(kErr, {kMe, "no command ", vxfloor::CutEcho(o.argument),
                              " is registered; the registered ones are ", registered});
    SayUsage();
    HostEndModules();
    return false;
  }
  // The plug-ins' dialogs are known now: an entry for none of them is refused before the
  // action. Where a module did not fit in memory or start, its dialogs are not known: the
  // action fails for that, with its result line, and the script is not to blame.
  g_modulesComplete = allStarted;
  if (allStarted)
    if (const std::string why = HostCheckDialogScript(); !why.empty()) RefuseScript(o.script, why);
  return true;
}

// The call, the script, the plug-in folder, the files of the run, the save path, the
// document, the preferences and the plug-ins. The exit status when the run ends here (help, or status 2), else
// nothing.
std::optional<int> Start(int argc, char** argv, Options* o) {
  switch (ParseArguments(argc, argv, o)) {
    case Parse::Help: return Help(*o);
    case Parse::Bad: SayUsage(); return 2;
    case Parse::Run: break;
  }
  SetUpHost(*o);
  const std::string plugins = PluginFolder(*o);
  if (!TakeScript(*o) || !IsPluginFolder(*o, plugins)) return 2;
  // No file the run reads or keeps is ever a target, from here on.
  SayFilesOfTheRun(*o);
  // The --doc is the one file the run reads that a save may replace.
  vxfloor::RunFileUpdated(PathOf(o->doc));
  if (!SavePathTakesTheDocument(*o) || !LoadTheDocument(*o) || !StartPlugins(*o, plugins)) return 2;
  // The plug-in modules and resources are the run's now that they are loaded.
  if (!SavePathTakesTheDocument(*o)) {
    HostEndModules();
    return 2;
  }
  return std::nullopt;
}

// The script's answers and Escape that the run did not come to; empty when none. Here
// only the script queues them.
std::string AnswersLeftOver() {
  const std::vector<int32_t> answers = HostTestAnswersLeft();
  std::string why;
  if (!answers.empty()) {
    why = "answers: " + std::to_string(answers.front()) + " was not used, no message box asked for it";
    if (answers.size() > 1) why += " (and " + std::to_string(answers.size() - 1) + " more)";
  }
  if (HostTestEscapePending())
    why += (why.empty() ? "" : "; ") + std::string("escapeAtPoll was not used, the run looked at Escape ") +
           std::to_string(HostTestInputPolls()) + " times";
  return why;
}

// What the action and the save came to.
struct Outcome {
  bool actionOk = false;
  bool saved = false;
  int32_t hostCode = 0;  // the host's own error, when it could not do the action or the save
};

// The action, the outline and the save.
Outcome Act(const Options& o) {
  Outcome outcome;
  // What a loaded document names is anyone's: only what the action's imports record is
  // this user's (the GLB takes images from it, in this run and in later ones).
  const HostImportFolders imports;
  outcome.actionOk = RunAction(o, &outcome.hostCode);
  imports.NoteNewOnes();
  HostProcessEvents();
  HostTestFinishStatus();
  // Memory that ran out is the action's failure, said with its result line: the entries
  // the run never came to are not the script's fault.
  const bool scriptAnswers = g_modulesComplete && outcome.hostCode != HOST_FILEERROR_OUTOFMEMORY;
  // A file dialog has no screen here: what it returns comes from the script alone.
  for (const HostTestFileSelect& select : HostTestFileSelects())
    if (select.unanswered)
      vxfloor::WriteLine(kErr,
                         {kMe, "the file dialog \"", select.title,
                          "\" answered Cancel: a file dialog with no `files` entry in the script answers Cancel"});
  // An entry still unused means that the run did not go as the script says (where the
  // plug-ins it was written for all started).
  if (scriptAnswers) {
    if (const std::string why = HostDialogScriptLeftOver(); !why.empty()) RefuseScript(o.script, why);
    if (const std::string why = AnswersLeftOver(); !why.empty()) RefuseScript(o.script, why);
  }
  if (o.outline)
    PrintOutline(HostGetActiveDocument(), [](const std::string& line) { vxfloor::WriteLine(kOut, {line}); });
  outcome.saved = SaveAfterAction(o, outcome.actionOk, &outcome.hostCode);
  return outcome;
}

// The plug-ins ended, the preferences saved, what the user was shown, the result line;
// the exit status (kUsageRest).
int Report(const Outcome& outcome) {
  HostEndModules();
  std::vector<std::string> notes;
  HostSavePreferences(&notes);
  HostSaveTextureFolders(&notes);
  ReportNotes(notes);

  ReportNotes(HostTestDialogScriptReport());

  const int32_t shown = ShownResult();
  const int32_t code = shown != 0 ? shown : outcome.hostCode;
  vxfloor::WriteLine(kOut, {"result: ", code});
  return code == 0 && outcome.actionOk && outcome.saved && !ErrorShown() ? 0 : 1;
}

// --- a run that keeps its document open (--commands) --------------------------------------

// The longest command; a longer line is none.
constexpr size_t kCommandMost = 64;

enum class Read { Line, End, TooLong, Failed };

// The next line of standard input, without its newline. End at the end of the input (an
// unfinished last line is no command). An input whose open description does not wait
// (another program sharing it set O_NONBLOCK) is waited on for its next byte, and one
// that cannot be read is Failed with *error: neither is the end the caller asked for.
Read ReadCommand(std::string* line, int* error) {
  line->clear();
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      (void)::poll(&ready, 1, -1);
      continue;
    }
    if (n < 0) {
      *error = errno;
      return Read::Failed;
    }
    if (n == 0) return Read::End;
    if (c == '\n') return Read::Line;
    if (line->size() == kCommandMost) return Read::TooLong;
    line->push_back(c);
  }
}

// The action again, into the open document: the import's update of its earlier import,
// which leaves the document as it was where it fails. What the import noted (the
// preferences, the texture folders it used) is kept at once, as a run's end keeps it.
bool MergeAgain(const Options& o, int32_t* code) {
  int32_t hostCode = 0;
  const HostImportFolders imports;
  const bool ok = RunAction(o, &hostCode);
  imports.NoteNewOnes();
  HostProcessEvents();
  HostTestFinishStatus();
  std::vector<std::string> notes;
  HostSavePreferences(&notes);
  HostSaveTextureFolders(&notes);
  ReportNotes(notes);
  const int32_t shown = ShownResult();
  *code = shown != 0 ? shown : hostCode;
  return ok && *code == 0 && !ErrorShown();
}

// The open document saved to `path`: --save's GLB (compressed where asked) or the --doc.
bool SaveTo(const Options& o, const std::string& path, int32_t* code) {
  Options to = o;
  to.save = path;
  to.compress = o.compress && vxgltf::IsGlbPath(path);
  *code = SaveActiveDocument(to);
  return *code == HOST_FILEERROR_NONE;
}

// The commands, one at a time, each answered on standard output by "ok" or "failed
// CODE" after its own lines, until the input ends or says quit; the exit status. Only
// the words below are commands: the files are the call's, never the input's.
int TakeCommands(const Options& o) {
  std::string line;
  for (;;) {
    int readError = 0;
    HostReached(HostStep::CommandsAwaited, nullptr);
    const Read read = ReadCommand(&line, &readError);
    if (read == Read::End || (read == Read::Line && line == "quit")) break;
    HostTestClearMessages();
    int32_t code = 0;
    bool ok = false;
    if (read == Read::Line && line == "merge")
      ok = MergeAgain(o, &code);
    else if (read == Read::Line && line == "save glb")
      ok = SaveTo(o, o.save, &code);
    else if (read == Read::Line && line == "save document")
      ok = SaveTo(o, o.doc, &code);
    else {
      if (read == Read::Failed)
        vxfloor::WriteLine(kErr, {kMe, "the commands cannot be read: ", vxfloor::SystemWords(readError)});
      else
        vxfloor::WriteLine(kErr,
                           {kMe, "no such command: ",
                            read == Read::TooLong ? vxfloor::LinePiece("a line too long") : vxfloor::CutEcho(line)});
      HostEndModules();
      HostRemoveTemporaryFiles();
      return 2;
    }
    if (ok)
      vxfloor::WriteLine(kOut, {"ok"});
    else
      vxfloor::WriteLine(kOut, {"failed ", code});
  }
  HostTestClearMessages();
  Outcome outcome;
  outcome.actionOk = outcome.saved = true;
  return Report(outcome);
}

int Run(int argc, char** argv) {
  Options o;
  if (const std::optional<int> ended = Start(argc, argv, &o)) return *ended;
  return o.commands ? TakeCommands(o) : Report(Act(o));
}

}  // namespace

int main(int argc, char** argv) {
  // First, before anything opens a file or a thread starts: the threads keep the signals off.
  vxfloor::PrepareProgram();
  vxfloor::CatchStopSignals("vexal-host");
  vxfloor::CatchOutOfMemory("vexal-host");
  if (!vxfloor::HeapStarts()) return OutOfMemory();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}
