// Runs a measured step in a process of its own, as a person starts one: the benchmarks
// that set the host programs beside the peer and the floor share these, so every figure
// of theirs is taken the same way.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The folder of the running benchmark, where the built programs are.
inline std::filesystem::path BinFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

struct Run {
  bool ok = false;
  double seconds = 0;
  double peakMB = 0;
  double cpuSeconds = 0;
};

// Runs `child` in a process of its own (its return value is the exit status) and
// measures it from the fork to its end; the peak is the process's own resident
// high-water mark.
inline Run InChild(const std::function<int()>& child) {
  Run run;
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) _exit(child());
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakMB = double(usage.ru_maxrss) / 1024.0;
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return run;
}

// In the child: a program with its standard output in `output` (or discarded); its
// progress on the standard error is discarded.
inline int Exec(const std::vector<std::string>& args, const std::string& output) {
  const int fd = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    close(fd);
  }
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    dup2(quiet, 2);
    close(quiet);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  return 127;
}
