#pragma once
// A pailpop-server child of a benchmark: pinned to its cores, its port read from its log, which
// is then drained so that the server never blocks on a full pipe.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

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
