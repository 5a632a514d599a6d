// What the programs (vexal-host, vexal-inspect, vexal-gen, vexal-tables) share where they
// meet the user's files and streams: how a run starts and is stopped, how its lines reach
// standard output and standard error, and whether and how a file of its own may be put
// at a path. It sits below the host and rests on the document format and Common/ alone,
// so that a tool links it without the host.
//
// Reading goes through the host's one open (HostOpenRegular, and the host's readers built
// on it: regular files only, never blocking); writing through HostWhyNotWritable and the
// replacing writers (HostWriteFileReplacing, the host's HostSaveDocumentFile) with a
// HostPlacement.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/HostFileBasics.h"

// --- start-up --------------------------------------------------------------------------
// The first call of every program (vexal-host, vexal-inspect, vexal-gen, vexal-tables),
// before it opens anything. /dev/null goes onto any of descriptors 0, 1 and 2 that is
// closed (a supervisor or daemon may start a program so), so that no file the run opens
// takes their number and with it the lines meant for the stream. Where /dev/null cannot
// be opened (a sandbox or chroot whose /dev has none), a pipe whose other end is closed
// goes there instead: reading finds its end, writing fails, and it is never a file the
// run writes. Where not even that can be put there, the program ends at once with
// status 2: what it would say could not be read anyway. SIGPIPE and SIGXFSZ are
// ignored: a reader that went away or a file-size limit (ulimit -f) makes a write fail
// (EPIPE, EFBIG) as a full disk does, and the run goes on to say so, rather than ending
// with nothing said and its temporary files left.
void HostPrepareProgram() noexcept;
// Whether descriptor `fd` (0, 1 or 2) was closed when the program started: for a program
// whose product is that stream, a call it cannot answer.
bool HostStreamClosedAtStart(int fd) noexcept;

// --- stop signals ----------------------------------------------------------------------
// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the process's temporary files, print
// "<program>: interrupted" on standard error and end the process as the signal does (the
// shell sees 128 + the signal). A second stop signal meanwhile waits for that clean-up
// and is then lost: the status is the first one's (of several waiting at once, the
// system hands over the lowest-numbered first). Call it after HostPrepareProgram, before
// threads start.
void HostCatchStopSignals(const char* program);

// Memory that runs out where nothing can take it (an exception that leaves a function
// that must not throw, or a task on a worker thread) ends the program as running out
// anywhere else does: its temporary files removed, "<program>: out of memory" on standard
// error, "result: -7" on standard output, exit status 1. Any other such exception is a
// fault and aborts. Call it first, with HostCatchStopSignals.
void HostCatchOutOfMemory(const char* program);
// Says that memory ran out, as above, without the heap's help; the exit status (1).
int HostOutOfMemory(const char* program);

// While one lives, the stop signals wait on this thread and come when it goes (or at
// LetGo). Threads started meanwhile never take them, so that they reach the thread that
// holds them.
class HostStopSignalsHeld {
 public:
  HostStopSignalsHeld() noexcept;
  ~HostStopSignalsHeld() { LetGo(); }
  HostStopSignalsHeld(const HostStopSignalsHeld&) = delete;
  HostStopSignalsHeld& operator=(const HostStopSignalsHeld&) = delete;
  void LetGo() noexcept;
  // The thread's signal mask before, while held: what a wait that lets them come uses.
  const sigset_t* Before() const noexcept { return held_ ? &previous_ : nullptr; }

 private:
  sigset_t previous_;
  bool held_ = false;
};

// --- output streams --------------------------------------------------------------------
// Writes the parts to the stream as one piece: in one write where the system takes it
// so, the rest retried at once, with the stop signals waiting meanwhile, so that a run
// stopped between two lines leaves both whole. They wait so for no longer than the stop's
// own line waits for its stream (250 ms), also where the caller holds them: a stream that
// takes the line no sooner (a pipe nobody reads, one another writer has just filled, a
// terminal stopped with Ctrl-S) gets the rest with the signals let through, so that a
// stop is obeyed though the line is then cut. False when the stream is closed or fails
// (the run goes on; a closed stream takes nothing more).
bool HostWriteWhole(int fd, std::initializer_list<std::string_view> parts) noexcept;

// A piece of a program's own line. A literal is the program's own words and goes as it
// is; any other text (a path, an argument, a reason from elsewhere) is echoed, escaped as
// the console escapes names (EscapeControls), so that no line can carry a control
// character from outside.
class HostLinePiece {
 public:
  template <size_t N>
  HostLinePiece(const char (&literal)[N]) : text_(literal, N - 1) {}                     // NOLINT: implicit on purpose
  HostLinePiece(std::string_view echoed);                                                // NOLINT
  HostLinePiece(const std::string& echoed) : HostLinePiece(std::string_view(echoed)) {}  // NOLINT
  HostLinePiece(int64_t number);                                                         // NOLINT
  HostLinePiece(int32_t number) : HostLinePiece(int64_t{number}) {}                      // NOLINT
  std::string_view Text() const { return text_; }

 private:
  std::string text_;
};

// A text from outside (an argument, a script's text) as a refusal echoes it: its first 200
// characters, cut on a character's border, and "…" after them where it is longer, so
// that no word of a call makes a line of a refusal unreadable.
std::string HostCutEcho(std::string_view text);

// One line of a program: the pieces and a line break, written whole (HostWriteWhole).
bool HostWriteLine(int fd, std::initializer_list<HostLinePiece> pieces);
// The same line as text, for a program that prints to a stream it is handed.
std::string HostLineText(std::initializer_list<HostLinePiece> pieces);

// --- files the programs write ----------------------------------------------------------
// The files of the run: no file a program writes ever goes there, by any name. Each
// becomes the run's as soon as the run knows it: said here where the run names it (the
// scene, the script, the preferences file and its lock), and at the moment it is opened
// for reading (the one open), loaded (the module loader) or written (a texture, the
// material file). `what` names it in a refusal ("it is the script s.json that the run
// reads").
enum class HostRunUse { Reads, Keeps, Loads, Writes };
void HostRunFile(const HostPath& path, std::string what, HostRunUse use = HostRunUse::Reads);
// The file at `native` (by its identity, device and inode: `identity` where the caller
// has it, else as the path names it now) is the run's.
void HostRunFileAt(const std::string& native, std::string what, HostRunUse use, const struct stat* identity = nullptr);
// The document the run loaded (--doc) is no file of the run: saving over it is how a
// user updates a saved document.
void HostRunFileUpdated(const HostPath& path);

// What a writer may replace at its path, declared once for each (HostWriter below). Only
// nothing, a regular file or a link may ever be there; never a folder, a FIFO, a device
// or a socket. A link is judged by what it leads to: one that leads to a regular file or
// to nothing is replaced (its target kept), one that leads to anything else (a pipe, a
// terminal, a device, a socket, a folder, or through /proc to a process's descriptor) is
// refused as that thing ("out.json leads to a pipe, not a regular file"). Then each
// writer takes its own kinds of regular file:
//   AnyButScene  any file but one that begins as a scene file does ("VXALBIN") or that
//                cannot be read to tell (it may be one): the save, the dump, the
//                preferences;
//   Scene        a scene file only, its own earlier output (vexal-gen's scene): any other
//                file is refused as what it is ("doc.json is a document, not a scene file");
//   Ply          a PLY file only, one that begins "ply" (vexal-gen's PLY): "doc.json is
//                a document, not a PLY file";
//   Regular      any regular file (a texture or photometric file, the material file).
// No file of the run (HostRunFile) is ever replaced, by any name (a link or a hard link
// to one, another spelling), except by the writers of the run's own files: the
// preferences, and the texture folder's files and the material file, which a second
// import in one session writes again. Whatever any writer finds at its rename that is
// not the file its last look found is kept (HostPlaceFile).
struct HostWriter {
  enum class Replaces { AnyButScene, Scene, Ply, Regular };
  Replaces replaces;
  const char* kind;   // what it writes, in the refusals that name it: "a scene file"
  bool namesPath;     // refusals name the path ("tex/brick.bmp is a pipe")
  bool keepsRunFile;  // it replaces a file of the run (the run's own of its kind)
};
inline constexpr HostWriter kHostSaveWriter{HostWriter::Replaces::AnyButScene, "a document", false, false};
inline constexpr HostWriter kHostDumpWriter{HostWriter::Replaces::AnyButScene, "a dump", false, false};
inline constexpr HostWriter kHostSceneWriter{HostWriter::Replaces::Scene, "a scene file", false, false};
inline constexpr HostWriter kHostPlyWriter{HostWriter::Replaces::Ply, "a PLY file", false, false};
inline constexpr HostWriter kHostTextureWriter{HostWriter::Replaces::Regular, "a texture", true, true};
inline constexpr HostWriter kHostPreferencesWriter{HostWriter::Replaces::AnyButScene, "preferences", false, true};

// Why the writer must not put its file at `path`, and in which words; kind None when it
// may. Its folder must take the file too: be there, be a folder the user may write in,
// and take a name that long.
struct HostWriteRefusal {
  enum class Kind { None, NotAFile, SceneFile, RunFile, Folder, Moved };
  Kind kind = Kind::None;
  std::string why;  // "a folder", "not a regular file (a pipe)", "it is a scene file", ...
  explicit operator bool() const { return kind != Kind::None; }
};
HostWriteRefusal HostWhyNotWritable(const HostPath& path, const HostWriter& writer = kHostSaveWriter);
// The same without the folder: only what is at the path, and whether it is the run's.
HostWriteRefusal HostWhyNotReplaceable(const HostPath& path, const HostWriter& writer);

// Puts the finished file `temp` at `target` (beside it) in one step: where nothing is at
// the target, a rename that never replaces (a file that arrived meanwhile is kept, and
// the rename refused); where a file the writer may replace is there, the two are
// exchanged, and what came out is judged as the writer's rules judge it: a file it must
// not replace that was put there meanwhile (a scene, a file of the run's) is exchanged
// back, and the rename refused. Only the writer's file is ever left at `temp` (the file
// it replaced is removed). Where the file system takes neither (EINVAL, ENOSYS,
// EOPNOTSUPP), the target is looked at and then renamed over, as a plain rename does.
// Stop signals wait on this thread meanwhile. 0 when placed; else an errno, or -1 with
// *refusal set.
int HostPlaceFile(const std::string& temp, const std::string& target, const HostWriter& writer,
                  HostWriteRefusal* refusal);

// The path of a file a program writes, as the user gave it, spelled once as the host
// writes it (a '\' is a separator, as '/' is), so that the checks, the lines that name
// it and the write all take that one spelling.
std::string HostProgramPath(const std::string& given);

// Whether two paths name one file: the same file when both are there (by any name: a
// link or a hard link to it, another spelling), else the same name in the same folder.
bool HostSameFile(const HostPath& a, const HostPath& b);

// What a file that a program was given begins as, so that a refusal can call it what it
// is: a scene file ("VXALBIN"), a document (a JSON object: "{" after any blanks), else
// something else (also when it cannot be read).
enum class HostFileKind { Other, Scene, Document };
HostFileKind HostKindOfFile(const HostPath& path);

// The end of a replacing write done for a program: immediately before the rename the
// stop signals are held (they wait until the program has said what became of the file,
// so that "interrupted" always means the earlier file is in place) and the target is
// checked again as it is then, never opened through a link (a scene moved there
// meanwhile, or a link to a pipe, is refused and the temporary removed), and the rename
// is done in one step with what that look found (HostPlaceFile). A write that failed
// leaves the system's reason.
class HostPlacement {
 public:
  explicit HostPlacement(const HostWriter& writer = kHostSaveWriter) : writer_(&writer) {}
  // The writer's last step before the rename; false refuses it (Refusal says why).
  bool BeforeRename(const std::string& nativePath);
  // The rename itself, in one step (HostPlaceFile); false when refused or failed.
  bool Place(const std::string& temp, const std::string& nativePath, int* systemError);
  const HostWriteRefusal& Refusal() const { return refusal_; }
  // The writer's failure: errno of the step that failed, 0 when none is known.
  void Failed(int systemError) noexcept { systemError_ = systemError; }
  // Why the file could not be created or written, in the programs' words ("no space
  // left on the device", "file too large", ...); empty when the system gave no reason.
  std::string SystemReason() const;
  // The program has said what became of the file: the signals come now. That line's own
  // write lets them come earlier where the stream has not taken it within the stop
  // handler's own wait for its line (250 ms, HostWriteWhole), so that a stop is obeyed
  // though that line is cut (the file is whole in place, or the earlier one kept, by then).
  void LetGo() noexcept { held_.reset(); }

 private:
  const HostWriter* writer_;
  std::optional<HostStopSignalsHeld> held_;
  HostWriteRefusal refusal_;
  int systemError_ = 0;
};

// Where the bytes of a file being written go, piece by piece; false when they cannot.
using HostWriteBytes = std::function<bool(std::string_view bytes)>;
// What writes a file's bytes, in order, through the `put` it is given; false when it
// cannot (a put failed, or the content itself).
using HostFileContent = std::function<bool(const HostWriteBytes& put)>;

// Writes the whole file at `path`: beside it under a temporary name, renamed over it at
// the end (its permission bits, and group where the user may, kept), so that the path
// holds the earlier file or the whole new one. The content goes to the file as it comes
// (unbuffered: a content that writes small pieces gathers them first). A host file
// error, 0 when done; HOST_FILEERROR_OPEN with placement->Refusal() set when the target
// was refused, else the system's reason in placement->SystemReason();
// HOST_FILEERROR_OUTOFMEMORY when the content threw std::bad_alloc (any other exception
// passes on, the temporary removed).
int32_t HostWriteFileReplacing(const HostPath& path, const HostFileContent& content, HostPlacement* placement);
// The same for bytes held whole.
int32_t HostWriteFileReplacing(const HostPath& path, std::string_view bytes, HostPlacement* placement);

// The system's words for an errno value as a line of ours goes on: "file too large",
// "read-only file system", "no space left on the device", "no such file". Every reason
// the host and its programs give for a system error is worded here, so that one error
// reads the same wherever it is met.
std::string HostSystemWords(int error);

// --- for the tests ---------------------------------------------------------------------
// A document save or a program's replacing write (HostWriteFileReplacing) raises this
// signal once its text is written and before it is renamed into place, as a user's Ctrl-C
// would come in the middle of it; 0 = none.
void HostTestRaiseDuringSave(int signal);
// A program's replacing write (HostPlacement) raises this signal once it holds the stop
// signals, just before the rename, as a user's Ctrl-C would come at that moment; 0 = none.
void HostTestRaiseAtRename(int signal);
// Another writer of a stream the program shares (two programs logging into one pipe)
// fills it just before the program's `line`-th whole line to `fd` from now (1 = the next;
// 0 = none), or before the stop's own "interrupted" line (HOST_TEST_STOP_LINE, standard
// error only): the moment between a look for room and the write. Once.
constexpr int HOST_TEST_STOP_LINE = -1;
void HostTestFillBeforeLine(int fd, int line);
// Another party's step at the exact point before a one-step rename (HostPlaceFile), after
// the writer's last look: the file at `from` is moved onto the target, once, at the
// rename whose target is `onto`; empty = none.
void HostTestMoveAtRename(const std::string& from, const std::string& onto);
// The same move as the environment asks for it, in every program:
// VEXAL_TEST_MOVE_FROM=F and VEXAL_TEST_MOVE_ONTO=T.
void HostTestMoveAtRenameFromEnvironment();
// The file system refuses the one-step renames (as some do, with EINVAL): the writers
// look, then rename. False restores the system's answer.
void HostTestRenameFlagsRefused(bool refused);
// The files of the run forgotten, as a new run starts knowing none.
void HostTestForgetRunFiles();
