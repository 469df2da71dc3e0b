// Purchases across a crash: a child process runs one purchase and is killed (SIGKILL) at each
// step of its save in turn; the next start must show the coins or the thing bought, never
// neither, never both, and no leftovers of the interrupted save.
#include "app/core/Purchase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "app/core/App.h"
#include "core_support.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"

namespace app {
namespace {

using test::TempDir;

enum class Outcome { Killed, Finished, Failed };

// Runs `buy` in a child whose storage kills it on its `killAt`-th save step (1-based).
Outcome runKilledAt(const std::filesystem::path& docs, int killAt,
                    const std::function<void(App&)>& buy) {
  const pid_t pid = fork();
  if (pid == 0) {
    auto rt = test::makeRuntime(docs);
    rt->console().setEcho(false);
    App app(*rt);
    int steps = 0;
    rt->storage().setSaveStepHook([&](const char*) {
      if (++steps == killAt) ::raise(SIGKILL);
    });
    buy(app);
    ::_exit(0);  // no destructors or exit handlers of the test process in the child
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return Outcome::Failed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Outcome::Killed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Outcome::Finished;
  return Outcome::Failed;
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
};

const std::vector<PurchaseCase>& purchaseCases() {
  static const std::vector<PurchaseCase> cases = {
      {"world", 10000, [](App& a) { purchaseWorld(a, "goats"); },
       [](App& a) { return a.constants.checkAnimalUnlocked("goats").value_or(false); }},
      {"frame", FRAME_PRICE, [](App& a) { purchaseFrame(a, 4); },
       [](App& a) { return a.constants.checkIfBackgroundBought(4); }},
      {"entries", 700, [](App& a) { payForEntries(a, 700); }, nullptr},
  };
  return cases;
}

TEST(PurchaseKill, EveryStepOfEveryPurchaseLeavesCoinsOrTheThing) {
  for (const auto& c : purchaseCases()) {
    SCOPED_TRACE(c.what);
    bool sawBefore = false, sawAfter = false;
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE("killed at save step " + std::to_string(killAt));
      TempDir dir;
      const auto docs = dir.path() / "docs";
      double before = 0;
      {  // a first launch writes the fresh documents
        auto rt = test::makeRuntime(docs);
        rt->console().setEcho(false);
        App app(*rt);
        before = app.user.coins();
      }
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

}  // namespace
}  // namespace app
