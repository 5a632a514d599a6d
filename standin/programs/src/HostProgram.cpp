// The programs' seam: stop signals, whole lines on their streams, and the one check
// and the one writer for the files they put down.
#include "programs/HostProgram.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "HostHeldWrite.h"
#include "docfile/DocFile.h"
#include "programs/HostFileBasics.h"
#include "programs/HostLoadedFiles.h"
#include "vexc4d_StringUtf8.h"

namespace {

using programs::kStopSignals;
constexpr size_t kProgramNameBytes = 64;
char g_interrupted[kProgramNameBytes + sizeof ": interrupted\n"] = "interrupted\n";
size_t g_interruptedLength = std::strlen("interrupted\n");
// The signals the tests ask for (HostTestRaiseDuringSave, HostTestRaiseAtRename).
int g_raiseDuringSave = 0;
int g_raiseAtRename = 0;

// How long a line of the program's own waits, with the stop signals held, for a stream
// that has no room: a reader a moment behind still gets it, one that is stuck does not
// keep the run from ending.
constexpr int kRoomWaitMs = 250;

// The standard descriptors that were closed when the program started, a bit each.
unsigned g_closedAtStart = 0;

std::atomic<bool> g_stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop handler reads it");

// A run stopped by the user leaves no temporary file behind and nothing half-written,
// and ends as the signal ends a program (128 + the signal for the shell). The other stop
// signals wait on this thread meanwhile (the handler's mask), and one that reaches
// another thread waits there, so that a second Ctrl-C never cuts the clean-up short.
void OnStop(int signal) {
  if (g_stopping.exchange(true))
    for (;;) ::pause();
  docfile::TemporaryFiles::RemoveAll();
  // The line goes where the stream takes it within the wait; a stream that does not (one
  // nobody reads, or one another writer filled a moment ago) gets it cut or not at all,
  // and the run ends all the same.
  {
    const programs::HeldWriteDeadline deadline(kRoomWaitMs);
    programs::TestFillBeforeLine(STDERR_FILENO, true);
    for (size_t done = 0; done < g_interruptedLength && !deadline.Passed();) {
      const ssize_t put = ::write(STDERR_FILENO, g_interrupted + done, g_interruptedLength - done);
      if (put > 0) done += static_cast<size_t>(put);
      if (put == 0 || (put < 0 && errno != EINTR)) break;
    }
  }
  ::signal(signal, SIG_DFL);
  std::raise(signal);  // waits for the mask; let through, it ends the process
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

// What the start of the open file `fd` says: the scene files' mark, or no mark, or that
// it cannot be read to tell.
enum class Head { Other, Scene, Unreadable };
Head HeadOf(int fd) {
  static constexpr char kMark[] = "VXALBIN";
  char head[sizeof kMark - 1] = {};
  ssize_t got = 0;
  do got = ::pread(fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) return Head::Unreadable;
  return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMark, sizeof head) == 0 ? Head::Scene
                                                                                                : Head::Other;
}

bool BeginsAsScene(int fd) { return HeadOf(fd) == Head::Scene; }

// What a file that is not a regular one is, in the words every refusal uses, whether it is
// named ("not a regular file (a pipe)") or a link leads to it ("leads to a pipe"); null
// for a regular file.
const char* KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) {
    // The consoles, serial lines and pseudo-terminals, by the system's device numbers.
    const unsigned type = major(st.st_rdev);
    return type == 4 || type == 5 || (type >= 136 && type <= 143) ? "a terminal" : "a device";
  }
  if (S_ISBLK(st.st_mode)) return "a device";
  return "something";
}

// The words for what a program's file must not replace; empty for what it may (nothing, a
// regular file, a link).
std::string NotAFile(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  const std::string kind = KindOf(st);
  return kind == "something" ? "not a regular file" : "not a regular file (" + kind + ")";
}

HostWriteRefusal Refused(HostWriteRefusal::Kind kind, std::string why) {
  return HostWriteRefusal{kind, std::move(why)};
}

// The folder of a native path and the name in it.
std::pair<std::string, std::string> FolderAndName(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return {".", native};
  return {slash == 0 ? "/" : native.substr(0, slash), native.substr(slash + 1)};
}

// The way a link at the path takes, hop by hop to its end: the last name it comes to
// (the path itself when it is no link), and whether it passes through /proc, where a
// process's descriptor leads to whatever that process has open.
struct LinkWay {
  std::string end;
  bool throughProcesses = false;
};
LinkWay WayOf(const std::string& native) {
  constexpr int kMostHops = 40;  // the system's own limit
  LinkWay way{native};
  for (int hop = 0; hop < kMostHops; ++hop) {
    struct stat st {};
    if (::lstat(way.end.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const std::string folder = FolderAndName(way.end).first;
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC) way.throughProcesses = true;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(way.end.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) break;
    const std::string next(target, static_cast<size_t>(length));
    way.end = next[0] == '/' ? next : folder + "/" + next;
  }
  // A way that ends in /proc (a descriptor that is closed now, /proc/self/fd/9) leads to
  // whatever the process opens under that number next, the run's own temporary among
  // them: it is judged by where it leads, not by what is there at this look.
  struct statfs system {};
  if (::statfs(FolderAndName(way.end).first.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC)
    way.throughProcesses = true;
  return way;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA != hasB) return false;
  if (!hasA) {
    // Neither is there yet: one name in one folder, however each is spelled, a link that
    // leads nowhere by the name it leads to.
    const auto [folderA, nameA] = FolderAndName(WayOf(a).end);
    const auto [folderB, nameB] = FolderAndName(WayOf(b).end);
    if (nameA != nameB || ::stat(folderA.c_str(), &sa) != 0 || ::stat(folderB.c_str(), &sb) != 0) return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What the regular file at the path begins as (Other also when there is none, or no
// regular file). A look only: the file does not become the run's.
Head HeadAt(const std::string& native, bool followLinks) {
  struct stat st {};
  HostOpenFailure failure;
  const int fd = HostOpenRegularToLook(native, &st, &failure, followLinks);
  const Head head = fd >= 0                                          ? HeadOf(fd)
                    : S_ISREG(st.st_mode) && failure.error != ENOENT ? Head::Unreadable
                                                                     : Head::Other;
  if (fd >= 0) ::close(fd);
  return head;
}

// Whether the open file begins "ply", as every PLY file does.
bool BeginsAsPly(const std::string& native, bool followLinks) {
  struct stat st {};
  const int fd = HostOpenRegularToLook(native, &st, nullptr, followLinks);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t got = 0;
  do got = ::pread(fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "ply", 3) == 0 &&
         (head[3] == '\n' || head[3] == '\r');
}

// A regular file there that begins as a scene file, or that cannot be read to tell
// (another user's, say): it may be one, so it is never replaced.
HostWriteRefusal SceneRefusal(const std::string& native, bool followLinks) {
  const Head head = HeadAt(native, followLinks);
  if (head == Head::Scene) return Refused(HostWriteRefusal::Kind::SceneFile, "it is a scene file");
  if (head == Head::Unreadable)
    return Refused(HostWriteRefusal::Kind::SceneFile, "it cannot be read, so it may be a scene file");
  return {};
}

// A writer of one kind of file (scenes, PLY files) replaces only a file of that kind, its
// own earlier output: any other regular file there is refused as what it is. `shown` is
// the path the words name (the file may be judged under another name).
HostWriteRefusal OtherKindRefusal(const std::string& native, const std::string& shown, bool followLinks,
                                  const HostWriter& writer) {
  struct stat st {};
  if ((followLinks ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st)) != 0 || !S_ISREG(st.st_mode))
    return {};
  const bool scenes = writer.replaces == HostWriter::Replaces::Scene;
  const Head head = HeadAt(native, followLinks);
  if (head == Head::Unreadable)
    return Refused(HostWriteRefusal::Kind::NotAFile, shown + " cannot be read to tell that it is " + writer.kind);
  if (scenes ? head == Head::Scene : BeginsAsPly(native, followLinks)) return {};
  const bool link = ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const char* what = head == Head::Scene                                          ? "a scene file"
                     : HostKindOfFile(HostPath{native}) == HostFileKind::Document ? "a document"
                                                                                  : nullptr;
  std::string words = shown + (link ? " leads to " : " is ");
  if (what)
    words += std::string(what) + ", not " + writer.kind;
  else
    words = shown + (link ? " leads to a file that is not " : " is not ") + writer.kind;
  return Refused(head == Head::Scene ? HostWriteRefusal::Kind::SceneFile : HostWriteRefusal::Kind::NotAFile,
                 std::move(words));
}

// The regular file at the path, judged by the kinds the writer replaces.
HostWriteRefusal KindRefusal(const std::string& native, const std::string& shown, bool followLinks,
                             const HostWriter& writer) {
  switch (writer.replaces) {
    case HostWriter::Replaces::AnyButScene: return SceneRefusal(native, followLinks);
    case HostWriter::Replaces::Scene:
    case HostWriter::Replaces::Ply: return OtherKindRefusal(native, shown, followLinks, writer);
    case HostWriter::Replaces::Regular: break;
  }
  return {};
}

// A link at the path, judged by what it leads to: a regular file or nothing may be
// replaced (the link, its target kept); anything else is refused as that thing. A way
// through /proc (/dev/stdout, /proc/self/fd/1) leads to whatever a process has open,
// so it is refused whatever that is now. Followed hop by hop to see the way it takes.
HostWriteRefusal LinkRefusal(const std::string& native, const std::string& shown) {
  struct stat end {};
  const char* kind = ::stat(native.c_str(), &end) == 0 ? KindOf(end) : nullptr;
  if (!kind && WayOf(native).throughProcesses) kind = "a process's descriptor in /proc";
  if (!kind) return {};
  return Refused(HostWriteRefusal::Kind::NotAFile, shown + " leads to " + kind + ", not a regular file");
}

// What the target is, never opened: no file, a regular file, a link that may be
// replaced (nothing refused), or the refusal of anything else.
HostWriteRefusal WhatIsThere(const std::string& native, const std::string& shown, const struct stat& st,
                             const HostWriter& writer) {
  if (S_ISLNK(st.st_mode)) return LinkRefusal(native, shown);
  const std::string why = NotAFile(st);
  if (why.empty()) return {};
  if (!writer.namesPath) return Refused(HostWriteRefusal::Kind::NotAFile, why);
  // The kind alone, after the path: "tex/brick.bmp is a pipe".
  const std::string kind = KindOf(st);
  return Refused(HostWriteRefusal::Kind::NotAFile,
                 shown + " is " + (kind == "something" ? "not a regular file" : kind));
}

// The files of the run: those said by name (HostRunFile), in the words a refusal names
// them with, and those known by their identity since the run opened, loaded or wrote
// them. Opened on the run's worker threads too, so held under a lock.
struct RunFile {
  HostPath path;
  std::string what;
  HostRunUse use;
};
struct RunFileRegistry {
  std::mutex lock;
  std::vector<RunFile> named;
  std::map<std::pair<dev_t, ino_t>, RunFile> known;
  std::set<std::pair<dev_t, ino_t>> updated;  // the --doc: no file of the run
};
RunFileRegistry& RunFiles() {
  static RunFileRegistry files;
  return files;
}

const char* Verb(HostRunUse use) {
  switch (use) {
    case HostRunUse::Reads: return "reads";
    case HostRunUse::Keeps: return "keeps";
    case HostRunUse::Loads: return "loads";
    case HostRunUse::Writes: return "writes";
  }
  return "reads";
}

HostWriteRefusal RunFileRefusal(const RunFile& file) {
  return Refused(HostWriteRefusal::Kind::RunFile,
                 "it is " + file.what + " " + file.path.text + " that the run " + Verb(file.use));
}

// A file the process has loaded (the program, a library), as the system's loader knows
// it now.
HostWriteRefusal LoadedFileRefusal(const struct stat& st) {
  HostLoadedFile loaded;
  if (!HostLoadedFileAt(st, &loaded)) return {};
  return Refused(HostWriteRefusal::Kind::RunFile, loaded.program
                                                      ? "it is the program " + loaded.path + " that the run executes"
                                                      : "it is the library " + loaded.path + " that the run loads");
}

// Whether the file at `native` (links followed), or the name a file of the run has, is
// one of the run's; `st` is what is there, when the caller has looked.
HostWriteRefusal RunFileAt(const std::string& native, const struct stat* there) {
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  // A file of the run that is not there yet is still its name in its folder.
  for (const RunFile& file : files.named)
    if (HostSameFile(file.path, HostPath{native})) return RunFileRefusal(file);
  struct stat st {};
  if (there)
    st = *there;
  else if (::stat(native.c_str(), &st) != 0)
    return {};
  const auto found = files.known.find({st.st_dev, st.st_ino});
  if (found == files.known.end()) return LoadedFileRefusal(st);
  // A file of the run that has gone from its name since leaves its number to any file.
  struct stat known {};
  const std::string& name = found->second.path.text;
  if (::stat(name.c_str(), &known) != 0 || known.st_dev != st.st_dev || known.st_ino != st.st_ino)
    return LoadedFileRefusal(st);
  return RunFileRefusal(found->second);
}

// Why the folder of the target cannot take the file (it is written beside its target,
// then renamed), in the system's words; empty when it can.
std::string WhyTheFolderCannotTake(const std::string& native) {
  const auto [folder, file] = FolderAndName(native);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + ": " + HostSystemWords(errno);
  if (!S_ISDIR(st.st_mode)) return "its folder " + folder + " is not a folder";
  // A read-only file system is said as such: root, whom the bits do not hold, meets it too.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "its folder " + folder + ": " + HostSystemWords(errno);
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && file.size() > static_cast<size_t>(longest)) return "file name too long";
  return "";
}

// The target as it is at the rename, never through a link: a file of the run, what is
// there, and whether a regular file there is of a kind the writer replaces. `native` is
// where the file is looked at, `shown` the path the words name.
HostWriteRefusal WhyNotReplaceableNow(const std::string& native, const std::string& shown, const HostWriter& writer) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return writer.keepsRunFile ? HostWriteRefusal{} : RunFileAt(shown, nullptr);
  if (!writer.keepsRunFile)
    if (HostWriteRefusal refusal = RunFileAt(native, S_ISLNK(st.st_mode) ? nullptr : &st)) return refusal;
  if (HostWriteRefusal refusal = WhatIsThere(native, shown, st, writer)) return refusal;
  return KindRefusal(native, shown, false, writer);
}

// What may be said of a file that was put at the target (`shown`) between the look and
// the rename, looked at where it is now (`native`).
HostWriteRefusal ArrivedRefusal(const std::string& native, const std::string& shown, const HostWriter& writer) {
  if (HostWriteRefusal refusal = WhyNotReplaceableNow(native, shown, writer)) return refusal;
  return Refused(HostWriteRefusal::Kind::Moved, shown + " was put there by another program meanwhile");
}

// The one-step renames, where the test layer may stand in for another party.
std::string g_moveFrom;
std::string g_moveOnto;
bool g_renameFlagsRefused = false;

int RenameInOneStep(const std::string& from, const std::string& to, unsigned flags) {
  if (g_renameFlagsRefused) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// Where the file system takes no one-step rename: the target looked at, then renamed over.
int LookThenRename(const std::string& temp, const std::string& target, const HostWriter& writer,
                   HostWriteRefusal* refusal) {
  if ((*refusal = WhyNotReplaceableNow(target, target, writer))) return -1;
  return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

namespace {

const char* g_program = "";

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

[[noreturn]] void OnTerminate() {
  if (IsOutOfMemory(std::current_exception())) {
    docfile::TemporaryFiles::RemoveAll();
    std::_Exit(HostOutOfMemory(g_program));
  }
  std::fflush(nullptr);  // whatever a plug-in left in the C library's buffers
  std::abort();
}

}  // namespace

void HostCatchOutOfMemory(const char* program) {
  g_program = program;
  std::set_terminate(OnTerminate);
}

static_assert(HOST_FILEERROR_OUTOFMEMORY == -7, "the text below spells the code");
int HostOutOfMemory(const char* program) {
  HostWriteWhole(STDERR_FILENO, {program, ": out of memory\n"});
  HostWriteWhole(STDOUT_FILENO, {"result: -7\n"});
  return 1;
}

void HostPrepareProgram() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closedAtStart |= 1u << fd;
    // The lowest free number, this one (those below are open by now); kept for children.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) {
      // No /dev/null here: a pipe's end whose other end goes at once. Its ends take the
      // lowest free numbers, this one among them; the end this stream needs goes there.
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(2);
      const int kept = fd == STDIN_FILENO ? ends[0] : ends[1];
      const int other = fd == STDIN_FILENO ? ends[1] : ends[0];
      if (other != fd) ::close(other);
      opened = kept;
    }
    if (opened != fd) {
      if (::dup2(opened, fd) != fd) ::_exit(2);
      ::close(opened);
    }
  }
  // A reader that went away (a pipe into `head`) or a file-size limit makes the writes
  // fail, not the run end.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool HostStreamClosedAtStart(int fd) noexcept {
  return fd >= STDIN_FILENO && fd <= STDERR_FILENO && (g_closedAtStart & (1u << fd)) != 0;
}

void HostCatchStopSignals(const char* program) {
  const size_t length = std::min(std::strlen(program), kProgramNameBytes);
  std::memcpy(g_interrupted, program, length);
  std::memcpy(g_interrupted + length, ": interrupted\n", sizeof ": interrupted\n");
  g_interruptedLength = length + sizeof ": interrupted\n" - 1;
  // The tests' other writer of standard error (HostTestFillBeforeLine), for a whole program:
  // VEXAL_PROGRAM_FILL_STDERR=N fills it before its N-th line, =stop before the stop's own.
  if (const char* fill = std::getenv("VEXAL_PROGRAM_FILL_STDERR"))
    HostTestFillBeforeLine(STDERR_FILENO, std::strcmp(fill, "stop") == 0
                                              ? HOST_TEST_STOP_LINE
                                              : static_cast<int>(std::strtol(fill, nullptr, 10)));
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_mask = programs::StopSignalSet();
  for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

HostStopSignalsHeld::HostStopSignalsHeld() noexcept {
  const sigset_t stop = programs::StopSignalSet();
  held_ = ::pthread_sigmask(SIG_BLOCK, &stop, &previous_) == 0;
}

void HostStopSignalsHeld::LetGo() noexcept {
  if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  held_ = false;
}

bool HostWriteWhole(int fd, std::initializer_list<std::string_view> parts) noexcept {
  constexpr size_t kMostParts = 8;
  iovec vectors[kMostParts];
  size_t count = 0;
  for (const std::string_view part : parts)
    if (!part.empty() && count < kMostParts) vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  const HostStopSignalsHeld held;
  // The stop signals wait for the line as long as the stream takes it within the wait; no
  // look for room can promise that it will (another writer of a shared pipe may fill it
  // between the look and the write), so the held writes themselves end at the deadline.
  const programs::HeldWriteDeadline deadline(kRoomWaitMs);
  programs::TestFillBeforeLine(fd, false);
  iovec* next = vectors;
  while (count > 0) {
    // A pipe's atomic size goes whole, with the stop signals held. Past the deadline the
    // rest may wait for its reader as long as it likes: a stop then comes, also where the
    // caller holds it, and the line is cut.
    iovec taken[kMostParts];
    size_t pieces = 0;
    const bool waited = deadline.Passed();
    for (size_t left = PIPE_BUF; pieces < count && (waited || left > 0); ++pieces) {
      taken[pieces] = next[pieces];
      if (!waited) taken[pieces].iov_len = std::min(taken[pieces].iov_len, left);
      left -= std::min(left, taken[pieces].iov_len);
    }
    const programs::StopSignalsLetThrough open(waited);
    const ssize_t put = ::writev(fd, taken, static_cast<int>(pieces));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    // The rest of a part the system took only in part goes in the next write.
    size_t done = static_cast<size_t>(put);
    for (; count > 0 && done >= next->iov_len; ++next, --count) done -= next->iov_len;
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

std::string HostCutEcho(std::string_view text) {
  constexpr size_t kMostEchoed = 200;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == kMostEchoed)
      return std::string(text.substr(0, i)) + "\u2026";
  return std::string(text);
}

HostLinePiece::HostLinePiece(std::string_view echoed) : text_(EscapeControls(echoed)) {}
HostLinePiece::HostLinePiece(int64_t number) : text_(std::to_string(number)) {}

std::string HostLineText(std::initializer_list<HostLinePiece> pieces) {
  std::string line;
  for (const HostLinePiece& piece : pieces) line += piece.Text();
  return line + '\n';
}

bool HostWriteLine(int fd, std::initializer_list<HostLinePiece> pieces) {
  return HostWriteWhole(fd, {HostLineText(pieces)});
}

HostFileKind HostKindOfFile(const HostPath& path) {
  struct stat st {};
  const int fd = HostOpenRegularToLook(HostNativePath(path), &st, nullptr);
  if (fd < 0) return HostFileKind::Other;
  HostFileKind kind = BeginsAsScene(fd) ? HostFileKind::Scene : HostFileKind::Other;
  char head[64] = {};
  ssize_t got = 0;
  do got = ::pread(fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  ::close(fd);
  for (ssize_t i = 0; kind == HostFileKind::Other && i < got; ++i) {
    if (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r') continue;
    if (head[i] == '{') kind = HostFileKind::Document;
    break;
  }
  return kind;
}

std::string HostProgramPath(const std::string& given) { return HostNativePath(HostPathFromCString(given.c_str())); }

bool HostSameFile(const HostPath& a, const HostPath& b) {
  return !a.text.empty() && !b.text.empty() && SameFile(HostNativePath(a), HostNativePath(b));
}

void HostRunFile(const HostPath& path, std::string what, HostRunUse use) {
  if (path.text.empty()) return;
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  files.named.push_back(RunFile{path, std::move(what), use});
}

void HostRunFileAt(const std::string& native, std::string what, HostRunUse use, const struct stat* identity) {
  struct stat st {};
  if (identity)
    st = *identity;
  else if (native.empty() || ::stat(native.c_str(), &st) != 0)
    return;
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  if (files.updated.count({st.st_dev, st.st_ino}) != 0) return;
  const auto [known, made] = files.known.try_emplace({st.st_dev, st.st_ino}, RunFile{HostPath{native}, what, use});
  // One known by a name it no longer has (renamed since) is known by this one now.
  struct stat was {};
  const std::string& name = known->second.path.text;
  if (!made && (::stat(name.c_str(), &was) != 0 || was.st_dev != st.st_dev || was.st_ino != st.st_ino))
    known->second = RunFile{HostPath{native}, std::move(what), use};
}

void HostRunFileUpdated(const HostPath& path) {
  struct stat st {};
  if (path.text.empty() || ::stat(HostNativePath(path).c_str(), &st) != 0) return;
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  files.known.erase({st.st_dev, st.st_ino});
  files.updated.insert({st.st_dev, st.st_ino});
}

HostWriteRefusal HostWhyNotReplaceable(const HostPath& path, const HostWriter& writer) {
  const std::string native = HostNativePath(path);
  if (native.empty()) return {};
  struct stat st {};
  const bool there = ::lstat(native.c_str(), &st) == 0;
  if (!writer.keepsRunFile)
    if (HostWriteRefusal refusal = RunFileAt(native, nullptr)) return refusal;
  if (!there) return {};
  if (HostWriteRefusal refusal = WhatIsThere(native, native, st, writer)) return refusal;
  // Through the host's one open: a link to what is no regular file is never opened.
  return KindRefusal(native, native, true, writer);
}

HostWriteRefusal HostWhyNotWritable(const HostPath& path, const HostWriter& writer) {
  if (HostWriteRefusal refusal = HostWhyNotReplaceable(path, writer)) return refusal;
  const std::string native = HostNativePath(path);
  if (native.empty()) return {};
  if (std::string why = WhyTheFolderCannotTake(native); !why.empty())
    return Refused(HostWriteRefusal::Kind::Folder, std::move(why));
  return {};
}

int HostPlaceFile(const std::string& temp, const std::string& target, const HostWriter& writer,
                  HostWriteRefusal* refusal) {
  // No stop on this thread between the exchange and its taking back.
  const HostStopSignalsHeld held;
  struct stat st {};
  const bool found = ::lstat(target.c_str(), &st) == 0;
  if ((*refusal = WhyNotReplaceableNow(target, target, writer))) return -1;
  if (!g_moveFrom.empty() && target == g_moveOnto)
    (void)::rename(std::exchange(g_moveFrom, std::string()).c_str(), target.c_str());
  if (RenameInOneStep(temp, target, found ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return LookThenRename(temp, target, writer, refusal);
    if (error == EEXIST) {
      *refusal = ArrivedRefusal(target, target, writer);
      return -1;
    }
    // What the look found went meanwhile: there is nothing to keep, but nothing may come.
    if (found && error == ENOENT) return RenameInOneStep(temp, target, RENAME_NOREPLACE) == 0 ? 0 : errno;
    return error;
  }
  if (!found) return 0;
  // What came out is at the temporary name now: put back unless it is the file the look
  // found, still of a kind the writer replaces.
  struct stat out {};
  const bool same = ::lstat(temp.c_str(), &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
  try {
    *refusal = same ? WhyNotReplaceableNow(temp, target, writer) : ArrivedRefusal(temp, target, writer);
  } catch (...) {
    // Memory ran out while judging it: it goes back untold.
    (void)RenameInOneStep(temp, target, RENAME_EXCHANGE);
    throw;
  }
  if (*refusal) {
    if (RenameInOneStep(temp, target, RENAME_EXCHANGE) != 0) {
      // Never removed: the file put there meanwhile goes under a name of its own, away
      // from the temporary's, which the writer removes.
      const std::string kept = temp + ".kept";
      if (RenameInOneStep(temp, kept, RENAME_NOREPLACE) == 0) refusal->why += "; it is kept as " + kept;
    }
    return -1;
  }
  ::unlink(temp.c_str());
  return 0;
}

bool HostPlacement::BeforeRename(const std::string&) {
  held_.emplace();
  if (g_raiseAtRename != 0) std::raise(g_raiseAtRename);
  return true;
}

bool HostPlacement::Place(const std::string& temp, const std::string& nativePath, int* systemError) {
  *systemError = HostPlaceFile(temp, nativePath, *writer_, &refusal_);
  return *systemError == 0;
}

std::string HostSystemWords(int error) {
  if (error == ENOSPC) return "no space left on the device";
  // A missing part of the path reads as the host says it when it opens a file.
  if (error == ENOENT || error == ENOTDIR) return "no such file";
  std::string words = std::strerror(error);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

std::string HostPlacement::SystemReason() const { return systemError_ == 0 ? "" : HostSystemWords(systemError_); }

int32_t HostWriteFileReplacing(const HostPath& path, const HostFileContent& content, HostPlacement* placement) {
  try {
    const std::string native = HostNativePath(path);
    docfile::ReplacingFile file(native);
    const auto failed = [&](int32_t code) {
      if (placement) placement->Failed(file.Error());
      return code;
    };
    if (!file.IsOpen()) return failed(HOST_FILEERROR_OPEN);
    if (!content([&file](std::string_view bytes) { return file.Write(bytes); })) return failed(HOST_FILEERROR_WRITE);
    if (g_raiseDuringSave != 0) std::raise(g_raiseDuringSave);
    HostWriteRefusal refusal;
    const auto place = [&](const std::string& temp, const std::string& target) {
      int error = 0;
      if (!placement) return HostPlaceFile(temp, target, kHostSaveWriter, &refusal);
      return placement->Place(temp, target, &error) ? 0 : error;
    };
    if (file.Commit([&] { return !placement || placement->BeforeRename(native); }, place)) return HOST_FILEERROR_NONE;
    return placement && placement->Refusal() ? HOST_FILEERROR_OPEN : failed(HOST_FILEERROR_WRITE);
  } catch (const std::bad_alloc&) {
    return HOST_FILEERROR_OUTOFMEMORY;
  }
}

int32_t HostWriteFileReplacing(const HostPath& path, std::string_view bytes, HostPlacement* placement) {
  return HostWriteFileReplacing(
      path, [bytes](const HostWriteBytes& put) { return put(bytes); }, placement);
}

void HostTestRaiseDuringSave(int signal) { g_raiseDuringSave = signal; }
void HostTestRaiseAtRename(int signal) { g_raiseAtRename = signal; }
void HostTestMoveAtRename(const std::string& from, const std::string& onto) {
  g_moveFrom = from;
  g_moveOnto = onto;
}
void HostTestMoveAtRenameFromEnvironment() {
  const char* from = std::getenv("VEXAL_TEST_MOVE_FROM");
  const char* onto = std::getenv("VEXAL_TEST_MOVE_ONTO");
  if (from && onto) HostTestMoveAtRename(from, onto);
}
void HostTestRenameFlagsRefused(bool refused) { g_renameFlagsRefused = refused; }
void HostTestForgetRunFiles() {
  RunFileRegistry& files = RunFiles();
  const std::lock_guard<std::mutex> held(files.lock);
  files.named.clear();
  files.known.clear();
  files.updated.clear();
}
