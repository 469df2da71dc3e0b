/*
 * Starts a server executable as a child process, learns its ports from its log, and later stops
 * and reaps it. The constructor spawns the child with its output on a pipe, reads that pipe until
 * the listening line appears, then hands it to a background thread and probes over HTTP. Every way
 * of stopping goes through one function, which clears the process id so that a child is reaped
 * only once. Small helpers write key files, run commands and split tables.
 */
#include "support/ServerProcess.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace test {

std::string ServerProcess::binary() {
#ifdef PAILPOP_SERVER_BIN
  return PAILPOP_SERVER_BIN;
#else
  return {};
#endif
}

ServerProcess::ServerProcess(ServerOptions options) {
  const std::string bin = binary();
  if (bin.empty()) return;
  // Port 0: the server binds a free port itself and names it in its log, so no other test can
  // take the port between choosing and binding it.
  std::vector<std::string> args = {bin, "serve", "--listen", "127.0.0.1:0"};
  args.insert(args.end(), options.store.begin(), options.store.end());
  args.insert(args.end(), {"--api-key-file", options.keyFile.string()});
  if (options.unlimited)
    args.insert(args.end(),
                {"--api-rate", "0", "--upload-rate", "0", "--max-connections-per-address", "0"});
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  // These pointers lead into the strings of `args`, so `args` must stay unchanged until the spawn;
  // the list ends with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (::posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  log_ = ::fdopen(fds[0], "r");

  std::ofstream copy;
  if (!options.logFile.empty()) copy.open(options.logFile, std::ios::app);
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  static const std::regex metrics(R"(metrics on http://127\.0\.0\.1:(\d+)/)");
  char line[512];
  // A child that exits early closes its end of the pipe, so the loop ends with `port_` still 0.
  // The metrics port is picked up only if its line comes no later than the listening line.
  while (pid_ > 0 && std::fgets(line, sizeof line, log_)) {
    if (copy) copy << line << std::flush;
    std::cmatch m;
    if (std::regex_search(line, m, metrics)) metricsPort_ = std::stoi(m[1].str());
    if (std::regex_search(line, m, listening)) {
      port_ = std::stoi(m[1].str());
      break;
    }
  }
  // Keep draining the log so that the child never blocks on a full pipe.
  drain_ = std::thread([f = log_, copy = std::move(copy)]() mutable {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f))
      if (copy) copy.write(buf.data(), static_cast<std::streamsize>(n)).flush();
  });
  // The log line comes once the socket is bound; wait until requests are answered too.
  if (port_) {
    httplib::Client probe("127.0.0.1", port_);
    probe.set_connection_timeout(0, 200000);
    // Any HTTP reply ends the wait, whatever its status; the pauses add up to at most 100 x 50 ms
    // = 5 s.
    for (int i = 0; i < 100 && !probe.Get("/frothify/conntest.asp"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ServerProcess::~ServerProcess() {
  stop(SIGTERM);
  // The thread ends when the pipe does, so the child is stopped first, and the log is closed only
  // after its reader has finished.
  if (drain_.joinable()) drain_.join();
  if (log_) std::fclose(log_);
}

void ServerProcess::kill9() { stop(SIGKILL); }

int ServerProcess::terminate() { return stop(SIGTERM); }

int ServerProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // An exit code of 3 returns 3; death by a signal returns -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeKeyFile(const std::filesystem::path& file, const std::string& key) {
  std::ofstream(file) << key << "\n";
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::string runCapture(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const auto& a : argv) cmd += "'" + a + "' ";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::vector<std::string>> tableRows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<std::string> fields;
    // "a\t\tb" gives three fields, the middle one empty, but "a\tb\t" gives two, since nothing
    // follows the last tab.
    for (std::string f; std::getline(row, f, '\t');) fields.push_back(f);
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace test
