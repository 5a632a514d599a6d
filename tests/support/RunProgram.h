// How every test starts a program: the program and its arguments as a vector, handed to
// it as they are (no shell between, so nothing is quoted), standard input empty, standard
// output and standard error each read whole, and how it ended (its exit status, or the
// signal that ended it). A test that needs a shell pipeline runs "/bin/sh", "-c" and a
// script of its own, and says so.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildWait.h"
#include "TestVariables.h"

extern char** environ;

struct ProgramRun {
  int exitStatus = -1;  // -1: ended by a signal, or never started
  int signal = 0;       // the signal that ended it; 0: it exited
  std::string out;      // standard output
  std::string err;      // standard error

  // As a shell shows it: 128 + the signal that ended it.
  int ShellStatus() const { return signal != 0 ? 128 + signal : exitStatus; }
  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
};

// What a run asks beyond its command line, said as RunOptions().Set("A", "1").Within(64).
struct RunOptions {
  // Variables set (added or replaced) in the program's environment; the rest is the test's.
  std::vector<std::pair<std::string, std::string>> environment;
  // The program's address space in MiB, limited as `ulimit -v` does; 0: no limit.
  int64_t addressSpaceMegabytes = 0;
  // The same in KiB, for a test that steps through a narrow band; 0: as above.
  int64_t addressSpaceKilobytes = 0;
  // The size of the pipe that standard output goes into; 0: the system's own.
  int outputPipeBytes = 0;
  // Standard output a pipe that nobody reads from, from the start: a reader that went
  // away (`| head -1` having read its line). Its writes fail with EPIPE (or SIGPIPE).
  bool outputClosed = false;
  // Standard output this file, opened for writing as `> path` opens it (/dev/full: a full
  // disk), in place of a pipe; empty: the pipe.
  std::string outputFile;
  // The program is held to the files' permission bits as every other user is, also when
  // the test runs as root (root's power to read and write past them is dropped).
  bool permissionsBind = false;
  // Standard output a pipe already full when the program starts, read only at Finish: a
  // reader that stopped (a pager left waiting, a terminal stopped with Ctrl-S).
  bool outputFull = false;
  // Standard error the same: a pipe already full when the program starts, read only at
  // Finish.
  bool errorFull = false;
  // Both pipes' open descriptions made non-blocking, as another program sharing them may
  // make them (with OutputFull and ErrorFull: a stream that is full and does not wait),
  // and read a little at a time, at the reader's own pace.
  bool notWaiting = false;
  // Standard descriptors the program starts without, as a supervisor or `2>&-` starts it.
  std::vector<int> closedStreams;
  // The largest file the program may write, as `ulimit -f` sets it; 0: no limit.
  int64_t fileSizeBytes = 0;
  // The folder the program starts in; empty: the test's own.
  std::string folder;
  // Standard input this file, opened for reading as `< path` opens it (a FIFO the test
  // holds open for writing and reading, so that the open does not wait; a folder); empty:
  // /dev/null.
  std::string inputFile;
  // Standard input's open description made non-blocking, as another program sharing it
  // may make it.
  bool inputNotWaiting = false;

  // The run plays another party's step through the test build of the program
  // (test-vexal-host beside vexal-host): set by a variable of that build's (Set).
  bool testBuild = false;

  // The variables a program's test build reads (tests/support/programs): a run that sets
  // one is a run of that build.
  static bool IsTestVariable(const std::string& name) {
    for (const char* test : test_variables::kAll)
      if (name == test) return true;
    return false;
  }

  RunOptions& Set(const std::string& name, const std::string& value) {
    testBuild = testBuild || IsTestVariable(name);
    for (auto& [setName, setValue] : environment)
      if (setName == name) {
        setValue = value;
        return *this;
      }
    environment.emplace_back(name, value);
    return *this;
  }
  RunOptions& Within(int64_t megabytes) {
    addressSpaceMegabytes = megabytes;
    return *this;
  }
  RunOptions& WithinKilobytes(int64_t kilobytes) {
    addressSpaceKilobytes = kilobytes;
    return *this;
  }
  RunOptions& OutputPipe(int bytes) {
    outputPipeBytes = bytes;
    return *this;
  }
  RunOptions& OutputClosed() {
    outputClosed = true;
    return *this;
  }
  RunOptions& OutputInto(const std::string& path) {
    outputFile = path;
    return *this;
  }
  RunOptions& PermissionsBind() {
    permissionsBind = true;
    return *this;
  }
  RunOptions& OutputFull() {
    outputFull = true;
    return *this;
  }
  RunOptions& ErrorFull() {
    errorFull = true;
    return *this;
  }
  RunOptions& NotWaitingAndDrainedSlowly() {
    notWaiting = true;
    return *this;
  }
  RunOptions& Closing(int stream) {
    closedStreams.push_back(stream);
    return *this;
  }
  RunOptions& In(const std::string& startFolder) {
    folder = startFolder;
    return *this;
  }
  RunOptions& InputFrom(const std::string& path) {
    inputFile = path;
    return *this;
  }
  RunOptions& InputNotWaiting() {
    inputNotWaiting = true;
    return *this;
  }
  // The run stops itself (SIGSTOP) just before its first write to stream `fd` (a pipe)
  // that finds no room there: WaitUntilStopped then knows it is at that write.
  RunOptions& StopWhenStreamFull(int fd) { return Set(test_variables::kProgramStopAtFullStream, std::to_string(fd)); }
  RunOptions& FileSizeLimit(int64_t bytes) {
    fileSizeBytes = bytes;
    return *this;
  }
};

// A program started and not yet waited for. Finish reads what it prints and waits for its
// end; until then the program runs on by itself (and stops at a full pipe). It starts with
// every signal at its default and none blocked, whatever the test program did with them,
// and a run that ends by a signal leaves no core file. One that cannot be started says so
// on its standard error and ends with 127 (no such program), 126 (it cannot be run) or
// 125 (its limits or streams could not be set up), as a shell's would.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    Start(argv, options);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    CloseReading();
    int status = 0;
    Wait(&status);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Sends `signal` to the program; nothing where it never started (a failed fork's -1
  // would send it to every process the account may signal).
  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // Whether the program has stopped itself (SIGSTOP: a test build's step makes it stop at a
  // chosen point, so that the test can act then and let it go on with SIGCONT); false
  // once it ends instead. `boundMs` bounds a hang only: past it the program is killed.
  bool WaitUntilStopped(int boundMs) const { return WaitForChild(pid_, true, boundMs) == ChildState::Stopped; }
  // Whether the program has come to the step its test build stops at, after which it is let
  // go on at once: the test knows the run has passed that point.
  bool WaitUntilPast(int boundMs) const {
    if (!WaitUntilStopped(boundMs)) return false;
    Signal(SIGCONT);
    return true;
  }
  // What the pipe of standard output holds before the program has to wait; -1 unknown.
  int OutputPipeBytes() const { return outputCapacity_; }
  // Whether the program has ended (it is not waited for yet); 0: whether it has by now.
  // Past `boundMs`, a bound against a hang, it is killed and the answer is false.
  bool WaitUntilEnded(int boundMs) const {
    return boundMs == 0 ? ChildHasEnded(pid_) : WaitForChild(pid_, false, boundMs) == ChildState::Ended;
  }
  // Whether the program has printed to standard output within `milliseconds`.
  bool WaitForOutput(int milliseconds) const {
    pollfd p{out_, POLLIN, 0};
    return out_ >= 0 && ::poll(&p, 1, milliseconds) == 1 && (p.revents & POLLIN) != 0;
  }
  ProgramRun Finish() {
    ProgramRun run;
    ReadAll(&run);
    CloseReading();
    if (int status = 0; Wait(&status)) {
      if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    return run;
  }

 private:
  // argv[0] as execve takes it: looked up in PATH when it names no folder, as a shell does.
  static std::string ExecutablePath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
      const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
  }

  static std::vector<std::string> Environment(const RunOptions& options) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const auto& [name, value] : options.environment) replaced |= entry.rfind(name + "=", 0) == 0;
      if (!replaced) all.push_back(entry);
    }
    for (const auto& [name, value] : options.environment) all.push_back(name + "=" + value);
    return all;
  }

  static std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  // The command line with the program (the first word that names one of the programs
  // with a test build by its path, after any launcher) swapped for its test build, which
  // lies beside it.
  static std::vector<std::string> WithTestBuild(std::vector<std::string> argv) {
    for (std::string& word : argv) {
      const size_t slash = word.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string name = word.substr(slash + 1);
      if (name == "vexal-host" || name == "vexal-inspect" || name == "vexal-gen") {
        word.insert(slash + 1, "test-");
        break;
      }
    }
    return argv;
  }

  // Everything the child needs is made before fork: between fork and exec it only makes
  // system calls (the test program may have other threads, holding locks).
  void Start(const std::vector<std::string>& command, const RunOptions& options) {
    if (command.empty()) return;
    const std::vector<std::string> argv = options.testBuild ? WithTestBuild(command) : command;
    const std::string path = ExecutablePath(argv[0]);
    std::vector<std::string> args = argv, env = Environment(options);
    const std::vector<char*> argp = Pointers(args), envp = Pointers(env);
    const std::string cannotRun = "RunProgram: cannot run " + path + "\n";
    const std::string cannotSetUp = "RunProgram: cannot set up " + path + "\n";
    const rlimit noCore{0, 0};
    const rlim_t bytes = options.addressSpaceKilobytes > 0 ? static_cast<rlim_t>(options.addressSpaceKilobytes) << 10
                                                           : static_cast<rlim_t>(options.addressSpaceMegabytes) << 20;
    const rlimit addressSpace{bytes, bytes};
    const rlimit fileSize{static_cast<rlim_t>(options.fileSizeBytes), static_cast<rlim_t>(options.fileSizeBytes)};
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    const int in = ::open(options.inputFile.empty() ? "/dev/null" : options.inputFile.c_str(),
                          O_RDONLY | O_CLOEXEC | (options.inputNotWaiting ? O_NONBLOCK : 0));
    const int outFile = options.outputFile.empty()
                            ? -1
                            : ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || (!options.outputFile.empty() && outFile < 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      for (const int fd : {in, outFile, out[0], out[1], err[0], err[1]})
        if (fd >= 0) ::close(fd);
      return;
    }
    if (options.outputClosed) {
      ::close(out[0]);
      out[0] = -1;
    }
    outputCapacity_ = options.outputPipeBytes > 0 ? ::fcntl(out[1], F_SETPIPE_SZ, options.outputPipeBytes)
                                                  : ::fcntl(out[1], F_GETPIPE_SZ);
    if (options.outputFull) Fill(out[1]);
    if (options.errorFull) Fill(err[1]);
    if (options.notWaiting) {
      for (const int end : {out[1], err[1]}) ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
      slowly_ = true;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      // Handled signals are reset by exec itself; ignored ones would stay ignored.
      for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &byDefault, nullptr);
      bool ready = ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0 && ::dup2(in, STDIN_FILENO) >= 0 &&
                   ::dup2(outFile >= 0 ? outFile : out[1], STDOUT_FILENO) >= 0 && ::dup2(err[1], STDERR_FILENO) >= 0 &&
                   ::setrlimit(RLIMIT_CORE, &noCore) == 0 &&
                   (bytes == 0 || ::setrlimit(RLIMIT_AS, &addressSpace) == 0) &&
                   (options.fileSizeBytes == 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) == 0) &&
                   (!options.permissionsBind || ::geteuid() != 0 ||
                    (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                     ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0));
      for (const int stream : options.closedStreams) ready = ready && ::close(stream) == 0;
      ready = ready && (options.folder.empty() || ::chdir(options.folder.c_str()) == 0);
      if (ready) ::execve(path.c_str(), argp.data(), envp.data());
      const std::string& why = ready ? cannotRun : cannotSetUp;
      [[maybe_unused]] const ssize_t said = ::write(err[1], why.data(), why.size());
      ::_exit(!ready ? 125 : errno == ENOENT ? 127 : 126);
    }
    const int forkError = errno;
    for (const int fd : {in, outFile, out[1], err[1]})
      if (fd >= 0) ::close(fd);
    out_ = out[0];
    err_ = err[0];
    if (pid_ < 0) {
      ADD_FAILURE() << "RunProgram: " << path << " cannot be started: fork: " << std::strerror(forkError);
      CloseReading();
    }
  }

  // Writes into the pipe until it takes no more, without waiting.
  static void Fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '.');
    while (::write(fd, block.data(), block.size()) > 0 || errno == EINTR) {}
    ::fcntl(fd, F_SETFL, flags);
  }

  // Both streams at once, so that neither fills up while the other is read.
  void ReadAll(ProgramRun* run) const {
    pollfd streams[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* into[2] = {&run->out, &run->err};
    char buffer[65536];
    const size_t most = slowly_ ? 512 : sizeof buffer;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
      if (::poll(streams, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < 2; ++i) {
        if (streams[i].fd < 0 || streams[i].revents == 0) continue;
        const ssize_t n = ::read(streams[i].fd, buffer, most);
        if (n > 0 && slowly_) ::usleep(200);  // the reader's pace, so that the writer meets a full pipe again
        if (n > 0)
          into[i]->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
          streams[i].fd = -1;  // closed by the program: poll passes over it from now on
      }
    }
  }

  void CloseReading() {
    for (int* fd : {&out_, &err_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // Whether the program was there to wait for; its status in `status`.
  bool Wait(int* status) {
    if (pid_ <= 0) return false;
    pid_t ended = -1;
    while ((ended = ::waitpid(pid_, status, 0)) < 0 && errno == EINTR) {}
    pid_ = -1;
    return ended > 0;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int outputCapacity_ = -1;
  bool slowly_ = false;
};

inline ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
  return RunningProgram(argv, options).Finish();
}
