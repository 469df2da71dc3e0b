/*
 * Runs a game server over a folder inside the test's root, and the same binary's admin command
 * over that folder to read the players back. The folder and key file must exist before the process
 * starts, because its arguments name both.
 */
#include "support/GameServer.h"

#include <sstream>

#include "support/Runtime.h"

namespace test {

bool haveServer() { return !ServerProcess::binary().empty(); }

GameServer::GameServer(const std::filesystem::path& root, const std::string& key,
                       std::vector<std::string> extraArgs)
    : data_(root / "server") {
  std::filesystem::create_directories(data_);
  const auto keyFile = data_ / "api-key";
  writeKeyFile(keyFile, key.empty() ? shippedSettings().at("API_KEY").get<std::string>() : key);
  process_ = std::make_unique<ServerProcess>(ServerOptions{.store = {"--data", data_.string()},
                                                           .keyFile = keyFile,
                                                           .extraArgs = std::move(extraArgs),
                                                           .logFile = data_ / "server.log"});
}

std::vector<std::string> GameServer::players() const {
  std::istringstream in(
      runCapture({ServerProcess::binary(), "admin", "--data", data_.string(), "players", "list"}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The first line is the table's header: three lines of output give two players. Empty output, as
  // from a failed run, stays an empty list.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

}  // namespace test
