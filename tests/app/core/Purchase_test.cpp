// Purchases across a crash: a child process runs one purchase and is killed (SIGKILL) at each
// step of its save in turn; the next start must show the coins or the thing bought, never
// neither, never both, and no leftovers of the interrupted save. The same for a kill during the
// start-up replay of a journal such a crash left.
#include "app/core/Purchase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "app/core/App.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "support/Runtime.h"

namespace app {
namespace {

using test::TempDir;

enum class Outcome { Killed, Finished, Failed };

// Runs `body` in a child process; whether it was killed, finished or failed.
Outcome inChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    ::_exit(0);  // no destructors or exit handlers of the test process in the child
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return Outcome::Failed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Outcome::Killed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Outcome::Finished;
  return Outcome::Failed;
}

// Runs `buy` in a child whose storage kills it on its `killAt`-th save step (1-based).
Outcome runKilledAt(const std::filesystem::path& docs, int killAt,
                    const std::function<void(App&)>& buy) {
  return inChild([&] {
    auto rt = test::makeRuntime(docs);
    rt->console().setEcho(false);
    App app(*rt);
    int steps = 0;
    rt->storage().setSaveStepHook([&](const char*) {
      if (++steps == killAt) ::raise(SIGKILL);
    });
    buy(app);
  });
}

std::vector<std::string> leftovers(const std::filesystem::path& docs) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(docs)) {
    const auto name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name == "saves.journal") found.push_back(name);
  }
  return found;
}

struct PurchaseCase {
  const char* what;
  double price;
  std::function<void(App&)> buy;
  std::function<bool(App&)> owned;  // entries: whether the coins were charged is all there is
  // The same read from the stored documents, as the next start will read them.
  std::function<bool(engine::Storage&)> stored;
  int documents;  // how many documents its save writes together
};

const std::vector<PurchaseCase>& purchaseCases() {
  static const std::vector<PurchaseCase> cases = {
      {"world", 10000, [](App& a) { purchaseWorld(a, "goats"); },
       [](App& a) { return a.constants.checkAnimalUnlocked("goats").value_or(false); },
       [](engine::Storage& s) {
         return s.loadTable("WORLDS.json")
             .value_or(nlohmann::json())["goats"]
             .value("unlocked", false);
       },
       3},
      {"frame", FRAME_PRICE, [](App& a) { purchaseFrame(a, 4); },
       [](App& a) { return a.constants.checkIfBackgroundBought(4); },
       [](engine::Storage& s) {
         const auto& data = s.box("BOUGHT_BACKGROUNDS").get("data");
         return data.is_array() && std::find(data.begin(), data.end(), 4) != data.end();
       },
       3},
      // Entries the server accepted: the journaled purchase settled as paid.
      {"entries", 700,
       [](App& a) {
         if (auto p = a.wallet.beginEntries(7, "1", 700))
           a.wallet.settleEntries(p->requestId, true);
       },
       nullptr, nullptr, 2},
  };
  return cases;
}

// A first launch writes the fresh documents; the balance they hold.
double firstLaunch(const std::filesystem::path& docs) {
  auto rt = test::makeRuntime(docs);
  rt->console().setEcho(false);
  App app(*rt);
  return app.user.coins();
}

TEST(PurchaseKill, EveryStepOfEveryPurchaseLeavesCoinsOrTheThing) {
  for (const auto& c : purchaseCases()) {
    SCOPED_TRACE(c.what);
    bool sawBefore = false, sawAfter = false;
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE("killed at save step " + std::to_string(killAt));
      TempDir dir;
      const auto docs = dir.path() / "docs";
      const double before = firstLaunch(docs);
      const Outcome out = runKilledAt(docs, killAt, c.buy);
      ASSERT_NE(out, Outcome::Failed);

      auto rt = test::makeRuntime(docs);
      rt->console().setEcho(false);
      App app(*rt);
      EXPECT_EQ(leftovers(rt->storage().dirs().documents), std::vector<std::string>{});
      const double coins = app.user.coins();
      const bool charged = coins == before - c.price;
      EXPECT_TRUE(charged || coins == before) << coins;
      if (c.owned) {
        EXPECT_EQ(c.owned(app), charged);
      }
      (charged ? sawAfter : sawBefore) = true;
      if (out == Outcome::Finished) {
        EXPECT_TRUE(charged);
        break;
      }
      ASSERT_LT(killAt, 50) << "the purchase never finished";
    }
    EXPECT_TRUE(sawBefore && sawAfter) << "the kills did not span the commit point";
  }
}

TEST(PurchaseKill, AKillAtEveryStepOfTheStartUpReplayStillFinishesThePurchase) {
  TempDir fresh;
  const double before = firstLaunch(fresh.path() / "docs");
  for (const auto& c : purchaseCases()) {
    // The purchase itself was killed with its last document's temporary written: the
    // journal is in place, the documents before that one are new, that one is old.
    const int after = 3 * c.documents - 2;
    SCOPED_TRACE(c.what);
    TempDir left;
    const auto leftDocs = left.path() / "docs";
    std::filesystem::copy(fresh.path() / "docs", leftDocs,
                          std::filesystem::copy_options::recursive);
    ASSERT_EQ(inChild([&] {
                auto rt = test::makeRuntime(leftDocs);
                rt->console().setEcho(false);
                App app(*rt);
                test::killAfterJournal(rt->storage(), after);
                c.buy(app);
              }),
              Outcome::Killed);
    const auto leftFolder = leftDocs / "documents";
    ASSERT_TRUE(std::filesystem::exists(leftFolder / "saves.journal"));

    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE("replay killed at step " + std::to_string(killAt));
      TempDir dir;
      const auto docs = dir.path() / "docs";
      std::filesystem::copy(leftDocs, docs, std::filesystem::copy_options::recursive);
      // The next start is killed while it opens the storage, that is while it replays.
      const Outcome out = inChild([&] {
        engine::Console console;
        console.setEcho(false);
        int steps = 0;
        engine::Storage storage(engine::Dirs::under(test::resourcesDir(), docs), console,
                                [&](const char*) {
                                  if (++steps == killAt) ::raise(SIGKILL);
                                });
      });
      ASSERT_NE(out, Outcome::Failed);

      // The start after that: the purchase is done once, whole, and nothing is left over.
      engine::Console console;
      console.setEcho(false);
      engine::Storage storage(engine::Dirs::under(test::resourcesDir(), docs), console);
      EXPECT_EQ(leftovers(storage.dirs().documents), std::vector<std::string>{});
      const auto inventory = storage.loadTable("user_inventory.json");
      ASSERT_TRUE(inventory.has_value());
      EXPECT_EQ(inventory->value("USER_COINS", 0.0), before - c.price);
      if (c.stored) {
        EXPECT_TRUE(c.stored(storage));
      }
      if (out == Outcome::Finished) {
        EXPECT_GT(killAt, 2) << "the replay had no steps to kill at";
        // And the game itself, started over what is left, shows the purchase.
        auto rt = test::makeRuntime(docs);
        rt->console().setEcho(false);
        App app(*rt);
        EXPECT_EQ(app.user.coins(), before - c.price);
        if (c.owned) {
          EXPECT_TRUE(c.owned(app));
        }
        break;
      }
      ASSERT_LT(killAt, 30) << "the replay never finished";
    }
  }
}

}  // namespace
}  // namespace app
