#pragma once
// The real pailpop-server as a child process on a free loopback port.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test {

struct ServerOptions {
  // The store as the command line names it: {"--data", DIR} or {"--database", URL}.
  std::vector<std::string> store{};
  std::filesystem::path keyFile{};
  // No rate limits and no per-address connection bound: a test's whole load comes from one
  // address.
  bool unlimited = false;
  // Further serve options ("--max-photo-bytes", "1024").
  std::vector<std::string> extraArgs{};
  // Where the server's log goes; empty: read and dropped.
  std::filesystem::path logFile{};
};

class ServerProcess {
 public:
  // Starts `pailpop-server serve` on 127.0.0.1:0 and waits until it answers; port() is 0 when
  // it did not start.
  explicit ServerProcess(ServerOptions options);
  // Stops the server as an operator would (SIGTERM) and waits for it.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  // The --metrics-listen port the server named; 0 without one.
  int metricsPort() const { return metricsPort_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Kills the server at once, as a crash or a power cut would.
  void kill9();
  // Sends SIGTERM and waits: the exit code, or -1 when the server did not exit by itself.
  int terminate();

  // The program's path; empty when this build has none.
  static std::string binary();

 private:
  int stop(int signal);
  pid_t pid_ = -1;
  int port_ = 0;
  int metricsPort_ = 0;
  FILE* log_ = nullptr;
  std::thread drain_;
};

// Writes `key` to a file only its owner can read, as the server wants its key file.
void writeKeyFile(const std::filesystem::path& file, const std::string& key);

// Runs a program to its end and returns what it wrote to stdout.
std::string runCapture(const std::vector<std::string>& argv);

// The rows of an admin command's table (tab-separated, under a header line), each split into its
// fields.
std::vector<std::vector<std::string>> tableRows(const std::string& table);

}  // namespace test
