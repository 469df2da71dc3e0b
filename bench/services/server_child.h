#pragma once
// A pailpop-server child of a benchmark: pinned to its cores, its port read from its log, which
// is then drained so that the server never blocks on a full pipe.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// CPU time of a process so far, in microseconds; with `children`, also its waited-for children.
inline double cpuMicros(pid_t pid, bool children = false) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  const size_t end = all.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(all.substr(end + 2));
  std::string f;
  double ticks = 0;
  // utime, stime, cutime, cstime are the 12th to 15th fields after the name.
  for (int i = 1; i <= 15 && fields >> f; ++i) {
    if (i == 12 || i == 13 || (children && i >= 14)) ticks += std::atof(f.c_str());
  }
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline cpu_set_t cores(int first, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = first; c < first + count; ++c) CPU_SET(c, &set);
  return set;
}

struct Child {
  pid_t pid = -1;
  int port = 0;
};

inline void stop(std::vector<Child>& children) {
  for (auto& c : children) {
    if (c.pid > 0) kill(c.pid, SIGKILL), waitpid(c.pid, nullptr, 0);
  }
  children.clear();
}

// Runs `args` (the program first) on `count` cores from `firstCore`; port 0 when it never said
// where it listens.
inline Child spawnServer(std::vector<std::string> args, int firstCore, int count = 2) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    cpu_set_t set = cores(firstCore, count);
    sched_setaffinity(0, sizeof set, &set);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  FILE* log = fdopen(fds[0], "r");
  char line[512];
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  while (std::fgets(line, sizeof line, log)) {
    std::cmatch m;
    if (std::regex_search(line, m, listening)) {
      c.port = std::stoi(m[1].str());
      break;
    }
  }
  // The access log goes on: keep reading it so the server never blocks on a full pipe.
  std::thread([log] {
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, log) > 0) {
    }
    std::fclose(log);
  }).detach();
  return c;
}

}  // namespace bench
