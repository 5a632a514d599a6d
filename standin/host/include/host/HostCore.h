// Host services without a document: console, status bar, busy state, timer,
// input state, the framework allocator, plug-in resources and message boxes.
#pragma once

#include <cstdint>

#include "host/HostString.h"

// Four-character ids as the host writes them ('keyb', 'ipca').
constexpr int32_t HostFourCC(char a, char b, char c, char d) {
  return (static_cast<int32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<int32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<int32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<int32_t>(static_cast<uint8_t>(d));
}
constexpr int32_t HOST_INPUT_KEYBOARD = HostFourCC('k', 'e', 'y', 'b');
constexpr int32_t HOST_INPUT_CHANNEL = HostFourCC('i', 'p', 'c', 'a');
constexpr int32_t HOST_KEY_ESC = 0xF11B;

// --- console ---------------------------------------------------------------
// Writes one console entry. `flags` are the host's output flags (14 as the plug-in uses them).
// Never throws: an entry there is no memory for is dropped.
void HostConsoleWrite(const char* text, int32_t flags) noexcept;
void HostConsoleWriteString(const HostString& text, int32_t flags) noexcept;

// --- status bar, busy state, timer -------------------------------------------
void HostStatusSetText(const HostString& text);
void HostStatusSetPercent(int32_t percent);
void HostStatusClear();          // clears the text
void HostStatusClearProgress();  // clears the bar
void HostSetBusyState(int32_t state);
int32_t HostGetBusyState();
int64_t HostGetTimer();          // milliseconds since an arbitrary start

// --- input ---------------------------------------------------------------------
class HostContainer;
// Fills `out` with the state of one input device (HOST_INPUT_KEYBOARD): entry
// HOST_INPUT_CHANNEL holds the key that is down, 0 for none.
bool HostGetInputState(int32_t device, int32_t channel, HostContainer* out);

// --- framework allocator ---------------------------------------------------------
// Zero-filled; null on failure (or when a test makes it fail).
void* KernelAlloc(int64_t size);
void* KernelRealloc(void* p, int64_t size);   // new bytes are not cleared
void KernelFree(void* p);
// Reports an allocation failure to the framework (kind 0: out of memory).
void NoteAllocationError(int32_t kind, const char* file, int32_t line);

// --- plug-in resources -------------------------------------------------------------
// Loads the string tables (and, later, dialog layouts) from the plug-in's res folder.
bool HostLoadPluginResources(const HostPath& pluginFolder);
HostPath HostGetPluginFolder();
HostString HostGetResourceString(int32_t id);   // empty when there is none

// --- message boxes --------------------------------------------------------------------
// Message box styles as the plug-in passes them.
enum HostMessageStyle : int32_t {
  HOST_MSG_YESNO_QUESTION = 36,  // answers HOST_ANSWER_YES or HOST_ANSWER_NO
  HOST_MSG_WARNING = 48,
  HOST_MSG_ERROR = 16,           // what HostErrorDialog shows
  HOST_MSG_INFO = 64,            // what HostInfoDialog shows
};
enum HostAnswer : int32_t { HOST_ANSWER_OK = 1, HOST_ANSWER_CANCEL = 2, HOST_ANSWER_YES = 6, HOST_ANSWER_NO = 7 };
int32_t HostMessageDialog(const HostString& text, int32_t style);
void HostWarningDialog(const HostString& text, int32_t style);
void HostErrorDialog(const HostString& text);
void HostInfoDialog(const HostString& text);

// --- events -------------------------------------------------------------------------------
void HostPostChangeEvent(int32_t flags);
