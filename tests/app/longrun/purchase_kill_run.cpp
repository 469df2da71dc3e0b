// The long kill run: a child process buys worlds and frames as fast as it can and is killed
// (SIGKILL) at a random moment; after each kill the next start must balance: the coins left
// plus the price of everything owned equal what the player started with. Prints the figures;
// exits non-zero when any run lost or doubled a purchase. Used by tools/purchase-kill-run.sh.
//
// With "replay" it kills the start-up replay instead: a purchase is killed just after its
// journal is in place, then one to three starts are killed at a random moment while they open
// the storage (and so replay the journal); the start after that must show the purchase done
// once and balance, with nothing left over.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "app/core/App.h"
#include "app/core/Purchase.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "support/Runtime.h"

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
  auto rt = test::makeRuntime(docs);
  rt->console().setEcho(false);
  app::App a(*rt);
  a.user.giveUserCoins(kStartCoins - a.user.coins());
}

[[noreturn]] void buyForever(const fs::path& docs, int readyFd) {
  auto rt = test::makeRuntime(docs);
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
  engine::Storage storage(engine::Dirs::under(test::resourcesDir(), root), console);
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

// Buys the next thing the balance allows in a child killed `after` save steps past the moment
// its journal is in place. False when everything is owned (the child finished).
bool leaveJournal(const fs::path& docs, int after) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto rt = test::makeRuntime(docs);
    rt->console().setEcho(false);
    app::App a(*rt);
    test::killAfterJournal(rt->storage(), after);
    for (const auto& world : a.constants.ORDER_OF_PLAY)
      if (app::purchaseWorld(a, world) == app::PurchaseResult::Bought) ::_exit(0);
    for (int n = 2; n <= kFrames; ++n)
      if (app::purchaseFrame(a, n) == app::PurchaseResult::Bought) ::_exit(0);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Runs `child` in a child process, handing it a pipe on which it writes one byte once it is under
// way; kills it with SIGKILL at a random moment up to `maxDelayUs` after that byte (at once if it
// never comes) and returns its wait status.
template <typename Child>
int killWhenUnderWay(Child child, std::mt19937& rng, int maxDelayUs) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  char ready = 0;
  const bool up = ::read(fds[0], &ready, 1) == 1;
  ::close(fds[0]);
  if (up)
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxDelayUs)(rng)));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Opens the storage (which replays the journal) in a child killed at a random moment after it
// starts to; true when the kill left the journal in place, that is interrupted the replay.
bool killReplay(const fs::path& root, std::mt19937& rng, int maxDelayUs) {
  killWhenUnderWay(
      [&](int readyFd) {
        engine::Console console;
        console.setEcho(false);
        const auto dirs = engine::Dirs::under(test::resourcesDir(), root);
        const char ready = 1;
        if (::write(readyFd, &ready, 1) != 1) ::_exit(3);
        engine::Storage storage(dirs, console);
        ::pause();  // replayed: wait for the kill
      },
      rng, maxDelayUs);
  return fs::exists(root / "documents" / "saves.journal");
}

double coinsOnDisk(const fs::path& root) {
  return readJson(root / "documents" / "user_inventory.json").value("USER_COINS", 0.0);
}

int replayRun(int kills, const fs::path& root, int maxDelayUs) {
  const fs::path docs = root / "device";
  std::mt19937 rng(std::random_device{}());
  seed(docs);
  int killed = 0, interrupted = 0, purchases = 0, unbalanced = 0, lost = 0, leftoverRuns = 0;
  const auto start = std::chrono::steady_clock::now();
  while (killed < kills) {
    const double before = coinsOnDisk(docs);
    if (!leaveJournal(docs, std::uniform_int_distribution<int>(0, 2)(rng))) {
      seed(docs);  // everything bought: start over
      continue;
    }
    ++purchases;
    const int starts = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < starts && killed < kills; ++i) {
      ++killed;
      if (killReplay(docs, rng, maxDelayUs)) ++interrupted;
    }
    int leftovers = 0;
    const double total = ledger(docs, leftovers);
    if (total != kStartCoins) {
      ++unbalanced;
      std::printf("purchase %d: coins plus possessions %.0f, expected %.0f\n", purchases, total,
                  kStartCoins);
    }
    if (coinsOnDisk(docs) >= before) {
      ++lost;
      std::printf("purchase %d: its journal was in place but it is not done\n", purchases);
    }
    if (leftovers) ++leftoverRuns;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "purchases left with a journal %d, starts killed while opening %d (replay interrupted, "
      "journal still there: %d), unbalanced %d, journaled purchase not done %d, leftovers %d, "
      "%.0f s\n",
      purchases, killed, interrupted, unbalanced, lost, leftoverRuns, secs);
  return unbalanced || lost || leftoverRuns ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "replay") == 0) {
    const int kills = argc > 2 ? std::atoi(argv[2]) : 200;
    const fs::path root =
        argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "pailpop-kill-run";
    return replayRun(kills, root, argc > 4 ? std::atoi(argv[4]) : 30000);
  }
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
    const int status =
        killWhenUnderWay([&](int readyFd) { buyForever(docs, readyFd); }, rng, maxDelayMs * 1000);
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
