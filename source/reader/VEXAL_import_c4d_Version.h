// The plug-in's own version and web address: the options dialog and the update dialog
// show them, the update check compares the published version with it. Kept low, so
// that the options dialog can show them without seeing the update check above it.
#pragma once

#include <cstdint>

constexpr int32_t RUNNING_VERSION = 262;   // 2.62 in hundredths
constexpr const char* kRunningVersionText = "2.62";
constexpr const char* kVexalWebAddress = "https://www.vexal.example/";
