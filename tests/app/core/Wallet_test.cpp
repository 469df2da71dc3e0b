// The wallet over a real documents folder: what a purchase holds back, what survives a restart,
// what the server is still owed, and saves that fail part of the way.
#include "app/core/Wallet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/App.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "support/Runtime.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each test gets a folder of its own and, through SetUp, a first start in it. A value checked
// after a later restart() comes from what the previous start left on disk.
class WalletTest : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  // The next start of the same install.
  void restart() {
    // The app was built on a reference to the runtime, so it goes before the runtime is replaced.
    app.reset();
    rt = test::makeRuntime(dir.path());
    rt->console().setEcho(false);
    app = std::make_unique<App>(*rt);
  }
  Wallet& wallet() { return app->wallet; }
  fs::path docs() const { return rt->storage().dirs().documents; }
  // A folder where a document goes: that document cannot be written until it is removed.
  void block(const std::string& file) {
    // The inner folder keeps the outer one from being empty, so neither a plain remove nor a file
    // renamed onto it can clear the way. What the document held is lost, so after unblock() it is
    // missing until something writes it again.
    fs::remove(docs() / file);
    fs::create_directories(docs() / file / "blocked");
  }
  void unblock(const std::string& file) { fs::remove_all(docs() / file); }

  // Declared first so that it is destroyed last: the app goes, then the runtime, and only then the
  // folder beneath them.
  TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
  std::unique_ptr<App> app;
};

TEST_F(WalletTest, AFreshInstallOwesTheServerItsOpeningBalanceUntilAReportIsDelivered) {
  EXPECT_EQ(wallet().balance(), 10000);
  EXPECT_TRUE(wallet().reportOwed());
  // A report sent before a newer change does not clear the newer one.
  const int sent = wallet().reportGeneration();
  ASSERT_TRUE(wallet().credit(50));
  wallet().reportDelivered(sent);
  EXPECT_TRUE(wallet().reportOwed());
  wallet().reportDelivered(wallet().reportGeneration());
  EXPECT_FALSE(wallet().reportOwed());
  restart();
  EXPECT_FALSE(wallet().reportOwed());
  EXPECT_EQ(wallet().balance(), 10050);
  // A credit owes a report again, and that survives a restart too.
  ASSERT_TRUE(wallet().credit(5));
  restart();
  EXPECT_TRUE(wallet().reportOwed());
}

TEST_F(WalletTest, AnUnsettledPurchaseHoldsItsCostBackAcrossARestartUntilSettled) {
  auto p = wallet().beginEntries(3, "7", 300);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->remaining, 9700);
  EXPECT_EQ(wallet().balance(), 9700);
  EXPECT_FALSE(wallet().beginEntries(1, "7", 100)) << "one purchase at a time";
  EXPECT_FALSE(wallet().canPay(9701));
  restart();
  ASSERT_TRUE(wallet().pendingEntries());
  EXPECT_EQ(wallet().pendingEntries()->requestId, p->requestId);
  EXPECT_EQ(wallet().pendingEntries()->productId, "7");
  EXPECT_EQ(wallet().balance(), 9700);
  // An answer for another id leaves the purchase pending, and the first pass of the loop below
  // relies on that.
  EXPECT_EQ(wallet().settleEntries("another", true), Settled::NotPending);

  struct Case {
    bool accepted;
    Settled settled;
    double balance;
  };
  // The order of the cases matters. The refusal settles the purchase of 300 still pending from
  // above and brings 9700 back to 10000; the acceptance then finds nothing pending, begins one for
  // 100 and ends at 9900.
  for (const Case& c : {Case{false, Settled::Released, 10000}, Case{true, Settled::Paid, 9900}}) {
    SCOPED_TRACE(c.accepted ? "accepted" : "refused");
    if (!wallet().pendingEntries()) {
      ASSERT_TRUE(wallet().beginEntries(1, "7", 100));
    }
    EXPECT_EQ(wallet().settleEntries(wallet().pendingEntries()->requestId, c.accepted), c.settled);
    EXPECT_EQ(wallet().balance(), c.balance);
    restart();
    EXPECT_FALSE(wallet().pendingEntries());
    EXPECT_EQ(wallet().balance(), c.balance);
  }
}

TEST_F(WalletTest, APaymentThatCannotBeSavedStaysPendingAndHeldBack) {
  auto p = wallet().beginEntries(2, 4, 200);
  ASSERT_TRUE(p);
  // Blocked only after the purchase was begun, so the settling save is the one that fails. The 200
  // is deducted once throughout: 9800 while unsaved, once paid and after the restart.
  block("saves.journal");
  EXPECT_EQ(wallet().settleEntries(p->requestId, true), Settled::PaidUnsaved);
  EXPECT_EQ(wallet().balance(), 9800);
  EXPECT_TRUE(wallet().pendingEntries()->accepted);
  unblock("saves.journal");
  // The next answer for the same id finishes it.
  EXPECT_EQ(wallet().settleEntries(p->requestId, true), Settled::Paid);
  restart();
  EXPECT_EQ(wallet().balance(), 9800);
  EXPECT_FALSE(wallet().pendingEntries());
}

TEST_F(WalletTest, AWorldWhoseSaveFailedIsFinishedBeforeTheNextPurchaseIsSaved) {
  const double price = app->constants.getWorldPrice("goats").value_or(0);
  ASSERT_TRUE(wallet().credit(1000));
  block("WORLDS.json");
  // The group is durable through the storage's journal, so the world counts as bought.
  ASSERT_EQ(wallet().buyWorld("goats"), PurchaseResult::Bought);
  EXPECT_EQ(wallet().balance(), 11000 - price);
  unblock("WORLDS.json");
  // Settling this purchase needs another save after the world's failed one. After the restart both
  // must show: 10000 + 1000 - price - 100, with the world unlocked and still owed to the server.
  auto p = wallet().beginEntries(1, "1", 100);
  ASSERT_TRUE(p);
  ASSERT_EQ(wallet().settleEntries(p->requestId, true), Settled::Paid);
  restart();
  EXPECT_EQ(wallet().balance(), 10900 - price);
  EXPECT_TRUE(app->constants.checkAnimalUnlocked("goats").value_or(false));
  EXPECT_EQ(wallet().worldsOwed(), std::vector<std::string>{"goats"});
}

TEST_F(WalletTest, BuyingWhatIsOwnedOrCannotBePaidChangesNothing) {
  ASSERT_EQ(wallet().buyWorld("goats"), PurchaseResult::Bought);
  const double left = wallet().balance();
  // The setup purchase changes the balance itself. Clearing its report first lets the reportOwed()
  // checks below show that a refused purchase adds none.
  wallet().reportDelivered(wallet().reportGeneration());
  wallet().worldDelivered("goats");
  // An unchanged write time shows that no refusal rewrote the journal, which equal balances alone
  // would not reveal.
  const auto before = fs::last_write_time(docs() / Wallet::kJournal);
  struct Case {
    const char* what;
    std::function<PurchaseResult()> buy;
    PurchaseResult result;
  };
  const Case cases[] = {
      {"owned world", [&] { return wallet().buyWorld("goats"); }, PurchaseResult::AlreadyOwned},
      {"first world", [&] { return wallet().buyWorld("cows"); }, PurchaseResult::AlreadyOwned},
      {"no such world", [&] { return wallet().buyWorld("moon"); }, PurchaseResult::NotForSale},
      {"owned frame", [&] { return wallet().buyFrame(1, 100); }, PurchaseResult::AlreadyOwned},
      {"frame beyond the balance", [&] { return wallet().buyFrame(5, 1e9); },
       PurchaseResult::NotEnoughCoins},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.buy()), static_cast<int>(c.result)) << c.what;
    EXPECT_EQ(wallet().balance(), left) << c.what;
    EXPECT_FALSE(wallet().reportOwed()) << c.what;
  }
  EXPECT_EQ(fs::last_write_time(docs() / Wallet::kJournal), before);
}

}  // namespace
}  // namespace app
