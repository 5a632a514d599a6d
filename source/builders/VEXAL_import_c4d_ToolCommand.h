// What the plug-in's tool commands (the Sorter, the Cleaner, the update check) share:
// their registration, their state over the selection, and the busy state and undo
// group of one run.
#pragma once

#include <cstdint>
#include <memory>

#include "host/HostPlugins.h"

class HostDocument;

// The info flags every command of the plug-in is registered with.
constexpr int32_t HOST_COMMAND_INFO = 0x20000000;

// State of a command that works on the selection: HOST_CMD_ENABLED while the document
// has a selection, else 0.
int32_t SelectionCommandState(HostDocument* document);

// Registers one of the plug-in's tool commands: help and name from the string
// table (a missing one prints "Vexal failed to load str: " and its symbol and
// fails), the icon from the plug-in's "res" folder. The host owns `data` once it is
// handed over.
bool RegisterToolCommand(int32_t id, int32_t nameId, const char* nameSymbol, int32_t helpId, const char* helpSymbol,
                         const char* iconFile, std::unique_ptr<HostCommandData> data);

// A tool command's run: BUSY_WORKING and an open undo group from construction,
// BUSY_IDLE and the group closed again on every way out.
class CommandRunScope {
 public:
  explicit CommandRunScope(HostDocument* document);
  ~CommandRunScope();
  CommandRunScope(const CommandRunScope&) = delete;
  CommandRunScope& operator=(const CommandRunScope&) = delete;

 private:
  HostDocument* document_;
};
