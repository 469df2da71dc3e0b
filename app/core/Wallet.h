#pragma once
// The one owner of the player's coins on the device. Every change of the balance goes through
// here: it is saved first, together with whatever it pays for and with what the game server is
// owed to hear of it, and only then changed in memory, so that memory, disk and screen agree.
//
// The purchase journal ("purchases.json") holds what has not reached the server yet:
// - an entries purchase sent but not settled (its request id, count, product, cost and the
//   balance it leaves); its cost is held back from the balance until the server's answer
//   settles it, so the coins can be spent neither twice nor by the next balance report;
// - whether a balance report is owed (a fresh install owes one, so the server learns the
//   opening balance), and the worlds bought whose report has not been delivered.
// The game-server side of these is WalletSync (app/server).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Purchase.h"

namespace engine {
class Storage;
}

namespace app {

class GameConstants;
class UserClass;

struct PendingEntries {
  std::string requestId;
  int64_t count = 0;
  nlohmann::json productId;  // as the store's product record has it
  int64_t cost = 0;
  int64_t remaining = 0;  // the balance the server is told is left after paying
  bool accepted = false;  // the server took them, but the payment could not be saved yet
};

enum class Settled {
  Paid,         // the coins left the balance, saved
  PaidUnsaved,  // accepted, but the payment could not be saved: it stays in the journal and is
                // finished at the next start; the cost stays held back meanwhile
  Released,     // refused: the held-back cost is the player's again
  NotPending,   // no such purchase (already settled)
};

class Wallet {
 public:
  static constexpr const char* kJournal = "purchases.json";

  Wallet(engine::Storage& storage, UserClass& user, GameConstants& constants);

  // What the player holds and may spend: the saved balance less an unsettled purchase.
  double balance() const;
  // The same as a whole number of coins (a damaged or negative balance counts as 0).
  int64_t wholeBalance() const;
  bool canPay(double amount) const { return amount <= balance(); }

  // A round's or a video's coins; saved with a balance report owed. False when nothing could be
  // saved (then nothing changed).
  bool credit(double amount);

  PurchaseResult buyWorld(const std::string& worldId);
  PurchaseResult buyFrame(int frame, double price);

  // Entries: journaled before they are sent. Refused (nothing) while another is unsettled or
  // when the journal cannot be written.
  std::optional<PendingEntries> beginEntries(int64_t count, const nlohmann::json& productId,
                                             int64_t cost);
  const std::optional<PendingEntries>& pendingEntries() const { return pending_; }
  Settled settleEntries(const std::string& requestId, bool accepted);

  // What the server is owed.
  bool reportOwed() const { return reportOwed_; }
  // Bumped by every change that owes a report, so a report delivered while a newer change was
  // made does not clear the newer one.
  int reportGeneration() const { return reportGeneration_; }
  void reportDelivered(int generation);
  const std::vector<std::string>& worldsOwed() const { return worldsOwed_; }
  void worldDelivered(const std::string& worldId);

 private:
  nlohmann::json journal(const std::optional<PendingEntries>& pending, bool reportOwed,
                         const std::vector<std::string>& worlds) const;
  bool saveJournal(const std::optional<PendingEntries>& pending, bool reportOwed,
                   const std::vector<std::string>& worlds);
  void load();

  engine::Storage& storage_;
  UserClass& user_;
  GameConstants& constants_;
  std::optional<PendingEntries> pending_;
  bool reportOwed_ = true;
  int reportGeneration_ = 0;
  std::vector<std::string> worldsOwed_;
};

}  // namespace app
