// The host around its plug-ins: threads and the main-thread job queue, core
// messages and core events, the plug-in modules it loads and starts, the file menu's
// open and merge through the scene loaders, the menu resources, images and icons of
// a plug-in's res folder, and the view and command services a plug-in asks for.
//
// Threads. The thread that loads the host library is the main thread (a program
// may name another with HostSetMainThread). Documents, dialogs and the import run
// there; a scene loader may be called on another thread and then hands its work to
// the main thread through HostExecuteOnMainThread, which the main thread runs
// while it processes events (HostProcessEvents, HostRunEventsUntil).
//
// Events. Core messages (HostPostCoreMessage, HostDialog.h) reach the open dialogs
// as the dialog toolkit delivers them, and the message plug-ins (without their two
// arguments, which the toolkit keeps) when the main thread next processes events;
// core events (HostPostCoreEvent) reach every started module as a plug-in message then.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/HostBitmap.h"
#include "host/HostData.h"
#include "host/HostObjects.h"
#include "host/HostString.h"

// --- threads ----------------------------------------------------------------------------------
// An id of the calling thread, as a scene loader and HostLoadDocument take it.
void* HostCurrentThread();
bool HostIsMainThread();
// The calling thread becomes the main thread (a program that loads the host from
// another thread; tests that start over).
void HostSetMainThread();

// --- worker threads ---------------------------------------------------------------------------
// Worker threads the host lends to plug-ins for work they split into tasks. The host
// program starts them; a host without them (0) leaves a plug-in to its own thread.
// Starts `count` workers the first time; later calls and a count of 0 or less do nothing.
void HostStartWorkerThreads(int32_t count);
int32_t HostWorkerThreadCount();
// What a program starts: one fewer than the machine's cores, at most seven.
int32_t HostSuggestedWorkerThreads();
// Tasks started together and waited for together.
struct HostTaskGroup;
// Starts task(context, i) for every i in [0, count) on the workers, never on the calling
// thread, and returns at once; a task waits for a free worker. Null, and nothing
// started, when the host has no workers, count is 0 or less, or memory is short.
HostTaskGroup* HostStartTasks(int32_t count, void (*task)(void* context, int32_t index), void* context);
// Waits until every task of the group has returned, then frees the group. Null: nothing.
void HostWaitTasks(HostTaskGroup* group);

// --- main-thread jobs -------------------------------------------------------------------------
using HostJob = std::function<void()>;
// Runs the job on the main thread. With `wait`, the caller blocks until the job has
// run, without a time limit; on the main thread such a job runs at once. Without
// `wait` the job is queued and runs when the main thread next processes events.
// False for an empty job.
bool HostExecuteOnMainThread(HostJob job, bool wait);
// Main thread: runs the queued jobs, hands queued core messages to the message
// plug-ins and core events to the modules, until nothing is left; returns how many
// it handled. Does nothing (0) on another thread.
int32_t HostProcessEvents();
// Main thread: processes events, waiting for new ones, until `done` answers true
// (asked before every wait). Does nothing on another thread.
void HostRunEventsUntil(const std::function<bool()>& done);

// --- core events ---------------------------------------------------------------------------------
// Queues an event for the modules: each started module gets plug-in message `id`
// with a pointer to an int64 holding `arg`. Any thread may post.
void HostPostCoreEvent(int32_t id, int64_t arg);

// --- plug-in modules -----------------------------------------------------------------------------
// The host's plug-in interface version.
constexpr int32_t HOST_INTERFACE_VERSION = 2026000;
// What a module's entry gets with the prepare action, as its fourth argument.
struct HostModuleRecord {
  int32_t interfaceVersion = HOST_INTERFACE_VERSION;
  const char* modulePath = nullptr;   // UTF-8 path of the module file
};
// A module's exported entry "c4d_main"(action, data, result, record).
using HostModuleEntry = int32_t (*)(int32_t action, void* data, void* result, void* record);
enum HostModuleAction : int32_t {
  HOST_MODULE_PREPARE = 1,   // record: HostModuleRecord*; answers 1, or -3 when the module refuses
  HOST_MODULE_START = 2,     // answers 1 when the plug-in started
  HOST_MODULE_END = 3,
  HOST_MODULE_VERSION = 4,
  HOST_MODULE_MESSAGE = 6,   // data: the message id (as an integer); result: the message's data
};
// Plug-in messages the host sends.
constexpr int32_t HOST_PLUGINMSG_PRIORITY = 0;    // data: int32* that takes the module's start priority
constexpr int32_t HOST_PLUGINMSG_RESOURCES = 1;   // load the resources
constexpr int32_t HOST_PLUGINMSG_MENUS = 1001188; // the host builds its menus
constexpr const char* HOST_MODULE_ENTRY_NAME = "c4d_main";
// Module files the host looks for in a plug-in folder.
constexpr const char* HOST_MODULE_SUFFIX = "so";

// Loads a module file (dlopen) and finds its entry. False, with the reason in
// *error (may be null), when the file cannot be loaded or has no entry.
bool HostLoadModule(const HostPath& file, std::string* error);
// Loads every module file of the folder and of its sub-folders, in name order;
// returns how many it loaded and appends a reason per refused file to *errors. A module
// that cannot be loaded for lack of memory says so ("the plug-in module PATH cannot be
// loaded: out of memory") and sets *outOfMemory (may be null).
int32_t HostLoadModuleFolder(const HostPath& folder, std::vector<std::string>* errors, bool* outOfMemory = nullptr);
// The plug-in folder a host program finds beside itself: plugins/ beside the folder of
// the program file (<bin>/../plugins), or "plugins" when the program file is not known.
HostPath HostProgramPluginFolder();
// A module whose code is already in the process (tests link the plug-in).
void HostAttachModule(HostModuleEntry entry, const HostPath& file);
// Prepares every loaded module (a module that answers anything but 1 is dropped,
// with a reason in *errors, which may be null), asks the start priorities (message
// 0), then, by ascending priority (load order for equal ones), sends message 1 to
// each and starts each (action 2). Returns how many started.
int32_t HostStartModules(std::vector<std::string>* errors);
// Sends a plug-in message to every started module; true when one answered true.
bool HostSendPluginMessage(int32_t id, void* data);
// Builds the menus: the menu resources become the host's own again, then every
// started module gets message 1001188 to add its entries.
void HostBuildMenus();
// Action 3 to every prepared module, which the host then forgets. The files stay
// loaded: documents and registrations may still hold objects made by their code.
// Safe to call twice.
void HostEndModules();
// The modules' own registration in the host's module registry (run by a module's
// start-up code when it is loaded): an id, flags and the frameworks it needs.
bool HostRegisterModuleInfo(const char* id, int32_t flags, const std::vector<std::string>& dependencies);
struct HostModuleInfo {
  std::string id;
  int32_t flags = 0;
  std::vector<std::string> dependencies;
};
// The record of a registered module id; false when there is none.
bool HostGetModuleInfo(const char* id, HostModuleInfo* out);

// --- the file menu ---------------------------------------------------------------------------------
// File > Open (flags without HOST_LOADFLAG_MERGE) and File > Merge (with it). The
// host reads the file's first bytes and asks the registered scene loaders (by
// ascending id) whether one accepts the file; the first that does loads it on a
// worker thread while the main thread processes events (so that the loader can
// hand work to the main thread and wait for it).
// - Open: the load target is a new document of the host. When the loader answers
//   0 the host opens that document and makes it active; otherwise it frees it
//   (unless the loader freed it already).
// - Merge: the target is `mergeInto`, or the active document, or a new opened one.
// Returns the loader's answer, HOST_FILEERROR_OPEN when the file cannot be read,
// HOST_FILEERROR_INVALID when no loader accepts it. Call on the main thread.
int32_t HostLoadFile(const HostPath& file, int32_t flags, HostDocument* mergeInto);

// --- menus ------------------------------------------------------------------------------------------
// Menu resources are containers of entries in order, keyed by small ids that repeat:
enum HostMenuEntry : int32_t {
  HOST_MENU_SUBMENU = 1,          // container: a submenu; its title is its entry 4
  HOST_MENU_SEPARATOR = 2,        // int 1
  HOST_MENU_COMMAND = 3,          // string: "PLUGIN_CMD_<id>" or a host command name ("IDM_PLUGINS")
  HOST_MENU_TITLE = 4,            // string: the title of the menu that holds it
  HOST_MENU_PLUGIN_SUBMENU = 5,   // container: a submenu a plug-in inserted
  HOST_MENU_ICON = 7,             // int: the icon id of the menu that holds it
};
// The host's menu resource by name ("M_EDITOR" is the main menu); null when none.
// The container stays the host's; changes to it show at the next HostMenuRefresh.
HostContainer* HostMenuResourceFind(const HostString& name);
// The main menu's entry (id 1) whose submenu has the title; null when none.
HostValue* HostMenuFindSubmenu(const HostString& title);
// Rebuilds the menus from the resources.
void HostMenuRefresh();

// Entries of a container in order, each with its id and a writable value.
struct HostContainerBrowser {
  HostContainer* container = nullptr;
  int32_t next = 0;
};
void HostContainerBrowseInit(HostContainerBrowser* browser, HostContainer* c);
// False after the last entry.
bool HostContainerBrowseNext(HostContainerBrowser* browser, int32_t* id, HostValue** value);
// Appends an entry even when its id is present already.
void HostContainerInsertData(HostContainer* c, int32_t id, const HostValue* v);
// Inserts an entry right after the entry `after` (a value of that container); when
// `after` is not one of its entries the entry goes to the end. False for a null
// container or value.
bool HostContainerInsertDataAfter(HostContainer* c, int32_t id, const HostValue* v, const HostValue* after);
// The container a value holds, writable; null when it holds none.
HostContainer* HostValueGetContainer(HostValue* v);

// --- images of the plug-in's res folder ------------------------------------------------------------
// Loads <plug-in folder>/res/<file>. With a pixel ratio of 2 or more the image
// "<name>@2x.<suffix>" is taken when it exists. Null when nothing can be read; the
// caller frees the bitmap (HostFreeImage).
HostBitmap* HostLoadPluginImage(const char* file, double pixelRatio);
void HostFreeImage(HostBitmap* bitmap);

// --- views and commands ------------------------------------------------------------------------------
// Asks for a redraw of the views when the host is idle.
void HostRequestRedraw();
// Draws the views now; `flags` are the host's draw flags, `view` may be null.
void HostDrawViews(int32_t flags, HostView* view);
// The host's command ids a plug-in calls.
constexpr int32_t HOST_COMMAND_FRAME_SCENE = 12148;
// Runs a command: a registered command plug-in on the active document (false when
// there is none or it answers false), or one of the host's own commands (true).
bool HostCallCommand(int32_t id, int32_t subId);

// --- test controls (not part of the host's SDK) -------------------------------------------------------
struct HostTestViewDraw {
  int32_t flags = 0;
  const HostView* view = nullptr;
};
int32_t HostTestRedrawRequests();
const std::vector<HostTestViewDraw>& HostTestViewDraws();
const std::vector<int32_t>& HostTestCalledCommands();   // ids of HostCallCommand, in order
int32_t HostTestMenuRefreshes();
// A menu container as text, one "id=value" per entry in order, a container as
// "id={...}": "4=IDS_EDITOR_PIPELINE 3=IDM_PLUGINS 2=1".
std::string HostTestMenuText(const HostContainer* menu);
// Every core event posted, in order.
const std::vector<int32_t>& HostTestCoreEvents();
// Gives back the host's own menu resources, forgets redraws, view draws, called
// commands, menu refreshes and core events, drops queued jobs (their waiting
// callers go on), queued events and the core messages posted so far, and sets the
// interface version back. Loaded modules stay. HostTestReset does not call it.
void HostTestResetServices();
// The module that prepare asks with its interface version (to test refusals).
void HostTestSetInterfaceVersion(int32_t version);
