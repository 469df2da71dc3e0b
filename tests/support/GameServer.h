#pragma once
// The real game and photo server for the game's tests: pailpop-server over a data folder of the
// test's own, with the key the game is configured with.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ServerProcess.h"

namespace test {

// Whether this build has pailpop-server to run.
bool haveServer();

class GameServer {
 public:
  // Data in `root`/server; `key` empty: the key of the shipped settings. `extraArgs` go after
  // the serve options ("--max-photo-bytes", "1024").
  explicit GameServer(const std::filesystem::path& root, const std::string& key = "",
                      std::vector<std::string> extraArgs = {});

  int port() const { return process_->port(); }
  // With "--metrics-listen" among the extra arguments: the port it named.
  int metricsPort() const { return process_->metricsPort(); }
  std::string baseUrl() const { return process_->baseUrl(); }
  const std::filesystem::path& dataDir() const { return data_; }
  // The admin's player table, one line per player after the header.
  std::vector<std::string> players() const;

 private:
  std::filesystem::path data_;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace test
