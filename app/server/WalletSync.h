#pragma once
// Brings the game server up to date with the wallet: an unsettled entries purchase is asked for
// again under its own request id (the server answers a repeat as it answered the first time),
// then an owed balance report is sent, then the worlds bought whose report did not arrive. Each
// waits for its own reply; one that does not arrive leaves the item owed for the next contact
// (the start-up ping, any later reply, the store opening). Reports wait while a purchase is
// unsettled, so a report can never restore coins the server has taken.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/core/Wallet.h"
#include "engine/util/Lifetime.h"

namespace app {

struct App;

struct EntriesOutcome {
  enum class Kind {
    Paid,         // the server holds the entries and the coins left the balance
    PaidUnsaved,  // the server holds them; the payment is finished at the next start
    Refused,      // the server refused them (its text in `message`); nothing was paid
    Unknown,      // no answer that settles it (time-out, lost reply, the server's own failure):
                  // the purchase stays pending and is asked for again, never bought twice
    NotSaved,     // the purchase could not be journaled, so it was not sent
  };
  Kind kind = Kind::Unknown;
  std::string message;      // the server's or the channel's error text
  PendingEntries purchase;  // what was bought or asked for
};

class WalletSync {
 public:
  explicit WalletSync(App& app);
  WalletSync(const WalletSync&) = delete;
  WalletSync& operator=(const WalletSync&) = delete;

  // Sends what is owed, unless a round of it is already under way.
  void flush();

  using EntriesDone = std::function<void(const EntriesOutcome&)>;
  // Buys `count` entries of the product at `cost`: journaled, sent, settled from the answer. With
  // a purchase still unsettled, that one is asked for again instead (same id, same count).
  void buyEntries(int64_t count, const nlohmann::json& productId, int64_t cost, EntriesDone done,
                  engine::Owner owner);

  bool busy() const { return busy_; }

 private:
  void sendPending(EntriesDone done);
  void next();
  void stop();
  void sendReport();
  void sendWorld(const std::string& world);
  EntriesOutcome settle(const PendingEntries& asked, const std::optional<nlohmann::json>& reply);

  App& app_;
  bool busy_ = false;                  // a request of ours is on its way
  std::function<void()> deferredBuy_;  // a purchase waiting for that request's answer
  // Who asked for the unsettled purchase and had no answer yet: told when a later contact
  // settles it.
  EntriesDone waiting_;
  engine::LifeToken life_;
};

}  // namespace app
