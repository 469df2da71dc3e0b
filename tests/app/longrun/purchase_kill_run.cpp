// The long kill run: a child process buys worlds and frames as fast as it can and is killed
// (SIGKILL) at a random moment; after each kill the next start must balance: the coins left
// plus the price of everything owned equal what the player started with. Prints the figures;
// exits non-zero when any run lost or doubled a purchase. Used by tools/purchase-kill-run.sh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "../core_support.h"
#include "app/core/App.h"
#include "app/core/Purchase.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStartCoins = 1000000;
constexpr int kFrames = 40;

nlohmann::json readJson(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in, nullptr, false);
}

void seed(const fs::path& docs) {
  fs::remove_all(docs);
  auto rt = app::test::makeRuntime(docs);
  rt->console().setEcho(false);
  app::App a(*rt);
  a.user.giveUserCoins(kStartCoins - a.user.coins());
}

[[noreturn]] void buyForever(const fs::path& docs, int readyFd) {
  auto rt = app::test::makeRuntime(docs);
  rt->console().setEcho(false);
  app::App a(*rt);
  const char ready = 1;
  if (::write(readyFd, &ready, 1) != 1) ::_exit(3);
  for (;;) {
    bool bought = false;
    for (const auto& world : a.constants.ORDER_OF_PLAY)
      if (!bought && app::purchaseWorld(a, world) == app::PurchaseResult::Bought) bought = true;
    for (int n = 2; !bought && n <= kFrames; ++n)
      if (app::purchaseFrame(a, n) == app::PurchaseResult::Bought) bought = true;
    if (!bought) ::_exit(0);  // everything owned
  }
}

// Coins plus the price of everything owned, read the way the next start reads it.
double ledger(const fs::path& root, int& leftovers) {
  engine::Console console;
  console.setEcho(false);
  engine::Storage storage(engine::Dirs::under(app::test::resourcesDir(), root), console);
  const fs::path docs = storage.dirs().documents;
  (void)storage;  // opening it replays a journal and removes temporaries
  leftovers = 0;
  for (const auto& e : fs::directory_iterator(docs)) {
    const auto name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name == "saves.journal") ++leftovers;
  }
  const auto inv = readJson(docs / "user_inventory.json");
  const auto worlds = readJson(docs / "WORLDS.json");
  const auto frames = readJson(docs / "BOUGHT_BACKGROUNDS.box.json");
  double total = inv.value("USER_COINS", 0.0);
  for (const auto& [id, rec] : worlds.items())
    if (rec.value("unlocked", false)) total += rec.value("price", 0.0);
  total += app::FRAME_PRICE *
           (static_cast<double>(frames.value("data", nlohmann::json::array()).size()) - 1);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 200;
  const fs::path root =
      argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "pailpop-kill-run";
  const int maxDelayMs = argc > 3 ? std::atoi(argv[3]) : 40;
  const fs::path docs = root / "device";  // the runtime keeps its documents folder below this
  std::mt19937 rng(std::random_device{}());
  seed(docs);
  int killed = 0, finished = 0, unbalanced = 0, leftoverRuns = 0;
  const auto start = std::chrono::steady_clock::now();
  while (killed < kills) {
    int fds[2];
    if (::pipe(fds) != 0) return 2;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      buyForever(docs, fds[1]);
    }
    ::close(fds[1]);
    char ready = 0;
    const bool up = ::read(fds[0], &ready, 1) == 1;
    ::close(fds[0]);
    if (up)
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxDelayMs * 1000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    int leftovers = 0;
    const double total = ledger(docs, leftovers);
    if (total != kStartCoins) {
      ++unbalanced;
      std::printf("run %d: coins plus possessions %.0f, expected %.0f\n", killed + finished, total,
                  kStartCoins);
    }
    if (leftovers) ++leftoverRuns;
    if (wasKilled) {
      ++killed;
    } else {
      ++finished;
      seed(docs);  // everything bought: start over
    }
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "kills %d, runs that bought everything %d, unbalanced after restart %d, "
      "leftovers after restart %d, %.0f s\n",
      killed, finished, unbalanced, leftoverRuns, secs);
  return unbalanced || leftoverRuns ? 1 : 0;
}
