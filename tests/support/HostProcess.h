// vexal-host as the tests start it: its command line, and a run under an address-space
// limit, as `ulimit -v` sets one (how it ended, a signal or its exit status, its standard
// output line by line and its standard error).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The program and its arguments as exec takes them; Argv() points into this object.
class HostCommandLine {
 public:
  explicit HostCommandLine(const std::vector<std::string>& arguments)
      : all_{std::string(VEXAL_BIN_DIR) + "/vexal-host"} {
    all_.insert(all_.end(), arguments.begin(), arguments.end());
    for (std::string& a : all_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }
  char* const* Argv() const { return argv_.data(); }

 private:
  std::vector<std::string> all_;
  std::vector<char*> argv_;
};

struct LimitedRun {
  bool signalled = false;
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error

  std::string Text() const {
    std::string all = signalled ? "ended by a signal\n" : "status " + std::to_string(status) + "\n";
    for (const std::string& line : lines) all += line + "\n";
    return all + "--- standard error:\n" + errors;
  }
};

// vexal-host with its address space limited to `megabytes`, as `ulimit -v` does; its
// standard output and error pass through files in `folder`.
inline LimitedRun RunHostWithin(int64_t megabytes, const std::vector<std::string>& arguments,
                                const std::filesystem::path& folder) {
  const HostCommandLine command(arguments);
  const std::filesystem::path output = folder / "output.txt";
  const std::filesystem::path errors = folder / "errors.txt";
  LimitedRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{static_cast<rlim_t>(megabytes) << 20, static_cast<rlim_t>(megabytes) << 20};
    const rlimit noCore{0, 0};
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || setrlimit(RLIMIT_CORE, &noCore) != 0 ||
        setrlimit(RLIMIT_AS, &limit) != 0)
      _exit(125);
    execv(command.Argv()[0], command.Argv());
    _exit(126);
  }
  int raw = 0;
  if (pid < 0 || waitpid(pid, &raw, 0) != pid) return run;
  run.signalled = WIFSIGNALED(raw);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream lines(output);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  std::stringstream text;
  text << std::ifstream(errors).rdbuf();
  run.errors = text.str();
  return run;
}
