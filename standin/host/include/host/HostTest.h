// Controls of the headless host for tests and for the host program: what a user
// would do (press Escape, answer a message box) and what the host shows (console,
// status bar, dialogs), plus failure injection. Not part of the host's SDK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostString.h"

// Console: every entry is kept (and echoed to stdout unless quiet).
void HostTestSetConsoleEcho(bool echo);
// With the echo off, the entries that begin with "Error:" or "Warning:", and the update
// check's reasons ("update check: ", "update check failed: "), are echoed still.
void HostTestSetConsoleEchoProblems(bool echo);
// Nothing while every echo reached standard output; else the system's reason for the
// first one it did not take (an errno, 0 where none is known): a program whose listing
// is its standard output says so.
std::optional<int> HostTestConsoleEchoFailure();
const std::vector<std::string>& HostTestConsole();   // entries as UTF-8
void HostTestClearConsole();

// Status bar: the current text and percent, and every text and percent shown since
// the reset (clearing the status bar keeps the histories).
struct HostTestStatus {
  std::string text;
  int32_t percent = -1;                // -1: no bar
  std::vector<int32_t> percentHistory;
  std::vector<std::string> textHistory;
};
const HostTestStatus& HostTestGetStatus();
// Echoes the status bar to standard error as the host program shows it: one line in
// place when standard error is a terminal, a line per stage and tenth otherwise
// (HostProgressDisplay). False: no echo.
void HostTestSetStatusEcho(bool echo);
// Echoes the status bar through this display instead (null: no echo). A display that
// is replaced is finished first.
class HostProgressDisplay;
void HostTestSetStatusDisplay(std::unique_ptr<HostProgressDisplay> display);
// The action is done: the echo's terminal line is cleared.
void HostTestFinishStatus();

// Input: Escape is down at the n-th input poll from now (1 = the next poll); 0 = never.
void HostTestPressEscapeAtPoll(int32_t n);
int32_t HostTestInputPolls();
bool HostTestEscapePending();  // Escape was asked for at a poll that has not come

// Message boxes: answers are taken in order; with none queued the box is confirmed
// (OK, or Yes for a question).
void HostTestQueueAnswer(int32_t answer);
std::vector<int32_t> HostTestAnswersLeft();  // queued, and no message box asked for them
struct HostTestMessage {
  std::string text;
  int32_t style;
  int32_t answer;
};
const std::vector<HostTestMessage>& HostTestMessages();
// Called with each message box as it is shown, before it is answered; null: none.
void HostTestSetMessageEcho(std::function<void(const HostTestMessage&)> echo);

// Allocation failure: the n-th KernelAlloc from now fails (1 = the next); 0 = none.
void HostTestFailAllocationAt(int32_t n);
bool HostTestAllocationFailurePending();   // the failure set above has not come yet
// Another party's steps at the host's files and folders (a folder taken back before a
// create, a file moved onto a target at its rename, a signal at a named step) are played
// behind the programs' system seam (floor/System.h) by the tests' own side of it.
int32_t HostTestAllocationErrors();   // NoteAllocationError calls so far

// Large blocks of the framework allocator (mapped on 2 MiB boundaries). Offering them
// for huge pages can be switched off, as on a kernel that refuses them (the variable
// VEXAL_HOST_HUGEPAGES=0 does the same for a whole program).
void HostTestSetHugePages(bool offered);
// Bytes of freed large blocks kept for reuse; less than 0 restores the default (1 GiB;
// VEXAL_HOST_BLOCK_CACHE=BYTES sets it for a whole program).
void HostTestSetLargeBlockCache(int64_t bytes);
struct HostTestLargeBlockStats {
  int64_t mapped = 0;           // mappings made
  int64_t hugePageBlocks = 0;   // of them, accepted for huge pages by the kernel
  int64_t reused = 0;           // requests served from freed blocks
  int64_t cachedBytes = 0;      // bytes of freed blocks held now
  int64_t inUseBytes = 0;       // mapping bytes of the blocks handed out now
  int64_t peakBytes = 0;        // the most of them at once; the cache stays within the gap
};
HostTestLargeBlockStats HostTestLargeBlocks();

// The file open's loader thread cannot be started (as when memory for its stack runs
// out): the open answers HOST_FILEERROR_OUTOFMEMORY.
void HostTestFailThreadStart(bool fail);

// Modelling commands (host/HostModeling.h): the n-th run of the command from now fails
// (1 = the next); 0 = none.
void HostTestFailModelingCommandAt(int32_t command, int32_t n);
// Runs of each command so far (since HostTestReset).
int32_t HostTestModelingCommandRuns(int32_t command);
// The work of the commands so far (since HostTestReset): polygon normals, edge uses and
// partners looked at. Tests bound its growth with the size of an object; it is no time.
int64_t HostTestModelingSteps();

// Change events posted so far.
int32_t HostTestChangeEvents();

// Opens a memory block as a read-only file (fuzzing and tests); the block must outlive it.
struct HostFile;
bool HostTestFileOpenMemory(HostFile* f, const void* data, int64_t length);
// Read buffer size of files opened from now on (tests shrink it to cross buffer edges).
void HostTestSetFileBufferSize(int64_t bytes);
// Text files the host reads whole or as they come (documents, string tables, scripts)
// stop after this many bytes: with a read error, or (shortRead) as if the file ended
// there while its size says more. Less than 0: never.
void HostTestFailFileReads(int64_t afterBytes, bool shortRead);

// Resets console (echo on), status (echo off), busy state, input script, answers and
// shown messages, change events, failure injection, allocation statistics other than
// the blocks still out, the file buffer size, plug-in preferences, resource strings
// and the plug-in folder to a fresh host; frees the host's open documents and clears
// node failure injection. Plug-in registrations stay (HostTestClearPlugins).
void HostTestReset();
// Registers a resource string directly (tests that do not load a res folder).
void HostTestSetResourceString(int32_t id, const char* utf8);
// The id that the loaded string table gives a symbol; -1 for none.
int32_t HostTestResourceId(const char* symbol);

// Messages shown so far are kept until the reset; this forgets them earlier.
void HostTestClearMessages();
