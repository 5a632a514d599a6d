// The manual: "ArchiCAD-C4D_Manual.htm" in the plug-in's own folder, opened with the
// program the system associates with it. The options dialog's Help button runs it; it
// is not registered as a command of its own.
#pragma once

class HostDocument;

constexpr const char* kManualFileName = "ArchiCAD-C4D_Manual.htm";
constexpr int IDS_MANUAL_MISSING = 17002;

class HelpCommand {
 public:
  // Opens the manual; a manual that cannot be read shows the warning of string 17002
  // instead. Always true. The document is not used.
  bool OpenManual(HostDocument* document = nullptr);
};
