// The long kill run: a child process buys worlds and frames as fast as it can and is killed
// (SIGKILL) at a random moment; after each kill the next start must balance: the coins left
// plus the price of everything owned equal what the player started with. Prints the figures;
// exits non-zero when any run lost or doubled a purchase. Used by tools/purchase-kill-run.sh.
//
// With "replay" it kills the start-up replay instead: a purchase is killed just after its
// journal is in place, then one to three starts are killed at a random moment while they open
// the storage (and so replay the journal); the start after that must show the purchase done
// once and balance, with nothing left over.
//
// With "server" (and "server-drop") the child is a registered player buying prize entries and
// frames against the real game server, through a stand-in that in "server-drop" loses the reply
// to every third request after the server did the work. After each kill the next start talks to
// the server until nothing is owed; then the coins on the device, the frames owned and the
// server's entries and recorded balance must agree: device coins plus everything bought equal
// the opening balance, and the server records the device's balance.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "app/core/App.h"
#include "app/core/Purchase.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "support/GameServer.h"
#include "support/Loopback.h"
#include "support/Runtime.h"
#include "support/ServerProcess.h"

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

// --- Against the real server.

constexpr int64_t kEntryPrice = 100;

test::DeviceSetup deviceFor(int port) {
  test::DeviceSetup setup;
  setup.settings = {{"BASE_URL", "http://127.0.0.1:" + std::to_string(port) + "/"},
                    {"PROBE_HOST", "127.0.0.1"},
                    {"PROBE_PORT", port}};
  return setup;
}

// Everything the server is owed has been delivered.
bool settledWithServer(app::App& a) {
  return a.constants.getPlayerID() && !a.wallet.pendingEntries() && !a.wallet.reportOwed() &&
         a.wallet.worldsOwed().empty() && !a.walletSync.busy();
}

// Pumps the game, contacting the server now and then as a playing game does, until nothing is
// owed; false when that took longer than `realMs`.
bool settle(engine::Runtime& rt, app::App& a, int realMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (std::chrono::steady_clock::now() < until) {
    if (settledWithServer(a)) return true;
    if (!a.walletSync.busy()) a.api.pingServer();
    test::pumpUntil(
        rt, [&] { return settledWithServer(a); }, 300);
  }
  return settledWithServer(a);
}

// The player's process. It is started afresh (exec) rather than forked from the harness, whose
// server threads may hold locks at the fork that the child would then wait on forever.
[[noreturn]] void playAndBuy(const fs::path& docs, int port, int readyFd) {
  auto rt = test::makeRuntime(docs, deviceFor(port));
  rt->console().setEcho(false);
  app::App a(*rt);
  engine::LifeToken life;
  test::pumpUntil(
      *rt, [&] { return a.constants.getPlayerID().has_value(); }, 5000);
  if (!a.constants.getHasRegistered()) {
    bool done = false;
    a.api.registerUser(
        {{"first", "Kim"},
         {"last", "Ode"},
         {"email", "kim@example.com"},
         {"phone", "555"},
         {"birth", "1/2/1990"},
         {"country", "US"}},
        [&](const std::optional<nlohmann::json>&) { done = true; }, life.owner());
    test::pumpUntil(
        *rt, [&] { return done; }, 5000);
  }
  const char ready = 1;
  if (::write(readyFd, &ready, 1) != 1) ::_exit(3);
  std::mt19937 rng(std::random_device{}());
  for (;;) {
    auto& w = a.wallet;
    int frame = 0;
    for (int n = 2; !frame && n <= kFrames; ++n)
      if (!a.constants.checkIfBackgroundBought(n)) frame = n;
    const bool canEnter = w.pendingEntries() || w.balance() >= kEntryPrice;
    if (canEnter && (!frame || rng() % 2)) {
      // An answer that settles nothing is followed by the one that does, later: the flag
      // outlives this turn of the loop.
      auto done = std::make_shared<bool>(false);
      a.walletSync.buyEntries(
          1, 1, kEntryPrice, [done](const app::EntriesOutcome&) { *done = true; }, life.owner());
      test::pumpUntil(
          *rt, [&] { return *done; }, 5000);
    } else if (frame && w.canPay(app::FRAME_PRICE)) {
      w.buyFrame(frame, app::FRAME_PRICE);
      a.walletSync.flush();
      test::pumpUntil(
          *rt, [&] { return !a.walletSync.busy(); }, 2000);
    } else {
      settle(*rt, a, 10000);
      ::_exit(0);  // everything bought
    }
  }
}

struct ServerLedger {
  bool settled = false;
  double deviceCoins = 0;
  int64_t frames = 0;
  std::string pid;
  int64_t serverCoins = -1, serverEntries = -1;
};

ServerLedger serverLedger(const fs::path& docs, const test::RecordingServer& standIn,
                          const fs::path& data, int& leftovers) {
  ServerLedger l;
  {
    auto rt = test::makeRuntime(docs, deviceFor(standIn.port()));
    rt->console().setEcho(false);
    app::App a(*rt);
    l.settled = settle(*rt, a, 20000);
    l.deviceCoins = a.wallet.balance();
    l.frames = static_cast<int64_t>(a.constants.boughtBackgrounds.data().size()) - 1;
    l.pid = a.constants.getPlayerID().value_or("");
  }
  leftovers = 0;
  for (const auto& e : fs::directory_iterator(docs / "documents")) {
    const auto name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name == "saves.journal") ++leftovers;
  }
  auto admin = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {test::ServerProcess::binary(), "admin", "--data",
                                     data.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runCapture(argv);
  };
  // pid, platform, device, coins
  for (const auto& row : test::tableRows(admin({"players", "list"})))
    if (row.size() > 3 && row[0] == l.pid) l.serverCoins = std::stoll(row[3]);
  // id, coins, active, picture, entries
  for (const auto& row : test::tableRows(admin({"product", "list"})))
    if (row.size() > 4 && row[0] == "1") l.serverEntries = std::stoll(row[4]);
  return l;
}

int serverRun(int kills, const fs::path& root, int maxDelayMs, bool drop) {
  if (!test::haveServer()) {
    std::printf("this build has no pailpop-server\n");
    return 2;
  }
  std::mt19937 rng(std::random_device{}());
  int killed = 0, installs = 0, unbalanced = 0, disagreeing = 0, unsettled = 0, leftoverRuns = 0;
  const auto start = std::chrono::steady_clock::now();
  while (killed < kills) {
    // A fresh install against a fresh server, until everything is bought.
    const fs::path installRoot = root / ("install-" + std::to_string(++installs));
    fs::remove_all(installRoot);
    fs::create_directories(installRoot);
    test::GameServer server(installRoot);
    test::runCapture({test::ServerProcess::binary(), "admin", "--data", server.dataDir().string(),
                      "product", "add", "--name", "Bike", "--coins", std::to_string(kEntryPrice)});
    test::RecordingServer standIn(server.port());
    const fs::path docs = installRoot / "device";
    for (bool done = false; !done && killed < kills;) {
      if (drop) standIn.dropEveryNth(3);
      const std::string self = fs::read_symlink("/proc/self/exe").string(), docsArg = docs.string(),
                        portArg = std::to_string(standIn.port());
      const char* const argv[] = {self.c_str(), "play", docsArg.c_str(), portArg.c_str(), nullptr};
      const int status = killWhenUnderWay(
          [&](int readyFd) {
            if (::dup2(readyFd, 3) < 0) ::_exit(3);
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(4);
          },
          rng, maxDelayMs * 1000);
      const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (wasKilled)
        ++killed;
      else
        done = true;
      standIn.dropEveryNth(0);  // the check itself asks plainly
      int leftovers = 0;
      const ServerLedger l = serverLedger(docs, standIn, server.dataDir(), leftovers);
      const double total = l.deviceCoins + static_cast<double>(l.frames) * app::FRAME_PRICE +
                           static_cast<double>(l.serverEntries * kEntryPrice);
      if (!l.settled) {
        ++unsettled;
        std::printf("install %d: the next start could not settle with the server\n", installs);
      }
      if (total != 10000) {
        ++unbalanced;
        std::printf("install %d: device %.0f + %lld frames + %lld entries = %.0f, expected 10000\n",
                    installs, l.deviceCoins, static_cast<long long>(l.frames),
                    static_cast<long long>(l.serverEntries), total);
      }
      if (l.settled && static_cast<double>(l.serverCoins) != l.deviceCoins) {
        ++disagreeing;
        std::printf("install %d: the server records %lld coins, the device holds %.0f\n", installs,
                    static_cast<long long>(l.serverCoins), l.deviceCoins);
      }
      if (leftovers) ++leftoverRuns;
    }
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "kills %d over %d installs%s, unbalanced %d, server and device disagreeing %d, not settled "
      "%d, leftovers %d, %.0f s\n",
      killed, installs, drop ? " (every third reply lost)" : "", unbalanced, disagreeing, unsettled,
      leftoverRuns, secs);
  return unbalanced || disagreeing || unsettled || leftoverRuns ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a pipe
  if (argc == 4 && std::strcmp(argv[1], "play") == 0) playAndBuy(argv[2], std::atoi(argv[3]), 3);
  if (argc > 1 &&
      (std::strcmp(argv[1], "server") == 0 || std::strcmp(argv[1], "server-drop") == 0)) {
    const bool drop = std::strcmp(argv[1], "server-drop") == 0;
    const int kills = argc > 2 ? std::atoi(argv[2]) : 200;
    const fs::path root =
        argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "pailpop-kill-run";
    return serverRun(kills, root, argc > 4 ? std::atoi(argv[4]) : 400, drop);
  }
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
