#pragma once
// pailpop-server as a child process, for the tests that kill it or run several at once.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace services::test {

// pailpop-server serve as a child process; the port is read from its first log line.
class ServerProcess {
 public:
  // `store` names the store as the command line does: {"--data", DIR} or {"--database", URL}.
  ServerProcess(std::vector<std::string> store, const std::filesystem::path& keyFile) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string bin = PAILPOP_SERVER_BIN, k = keyFile.string();
    std::vector<char*> argv = {bin.data(), const_cast<char*>("serve"),
                               const_cast<char*>("--listen"), const_cast<char*>("127.0.0.1:0")};
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(const_cast<char*>("--api-key-file"));
    argv.push_back(k.data());
    // All the load of a test comes from one address.
    for (const char* a :
         {"--api-rate", "0", "--upload-rate", "0", "--max-connections-per-address", "0"})
      argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    stderr_ = fdopen(fds[0], "r");
    char line[512];
    static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
    while (pid_ > 0 && std::fgets(line, sizeof line, stderr_)) {
      std::cmatch m;
      if (std::regex_search(line, m, listening)) {
        port_ = std::stoi(m[1].str());
        break;
      }
    }
    // Keep draining the log so the child never blocks on a full pipe.
    drain_ = std::thread([f = stderr_] {
      char buf[4096];
      while (std::fread(buf, 1, sizeof buf, f) > 0) {
      }
    });
  }
  ~ServerProcess() {
    kill9();
    if (drain_.joinable()) drain_.join();
    if (stderr_) std::fclose(stderr_);
  }
  int port() const { return port_; }
  void kill9() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* stderr_ = nullptr;
  std::thread drain_;
};

}  // namespace services::test
