/*
 * Changes the player's coins together with what they pay for, and keeps a journal of what the
 * server has still to hear. Each change is prepared as copies, saved, and moved into memory only
 * if the save succeeded. A purchase of entries takes two steps: beginEntries records it and holds
 * its cost back from the balance, and settleEntries later charges or releases it. Credits and
 * purchases of worlds or frames mark a balance report as owed until reportDelivered clears it.
 */
#include "app/core/Wallet.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "app/core/GameConstants.h"
#include "app/core/UserClass.h"
#include "engine/storage/Storage.h"

namespace app {
namespace {

constexpr const char* kInventory = "user_inventory.json";
constexpr const char* kWorlds = "WORLDS.json";

// Unique across installs and restarts without a counter to keep: 128 random bits.
std::string newRequestId() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Four draws of 32 bits give eight hex digits each, lowest digit first (0x1234abcd becomes
  // "dcba4321"), so an id has 32 characters.
  for (int i = 0; i < 4; ++i) {
    uint32_t r = rd();
    for (int j = 0; j < 8; ++j, r >>= 4) id += kHex[r & 15];
  }
  return id;
}

std::optional<int64_t> wholeField(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_number()) return std::nullopt;
  const double v = j[key].get<double>();
  // Refuses fractions such as 2.5 and values beyond 1e15 either way, so the cast below is exact.
  // Negative numbers pass; the caller checks the sign.
  if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 1e15) return std::nullopt;
  return static_cast<int64_t>(v);
}

}  // namespace

Wallet::Wallet(engine::Storage& storage, UserClass& user, GameConstants& constants)
    : storage_(storage), user_(user), constants_(constants) {
  load();
}

void Wallet::load() {
  auto doc = storage_.loadTable(kJournal);
  if (!doc || !doc->is_object()) return;  // a fresh install: one report owed, nothing pending
  reportOwed_ = doc->value("reportOwed", true) == true;
  if (auto w = doc->find("worldsOwed"); w != doc->end() && w->is_array()) {
    for (const auto& id : *w)
      if (id.is_string()) worldsOwed_.push_back(id.get<std::string>());
  }
  if (auto e = doc->find("entries"); e != doc->end() && e->is_object()) {
    auto rid = e->find("rid");
    const auto count = wholeField(*e, "amount"), cost = wholeField(*e, "cost"),
               remaining = wholeField(*e, "coins");
    // A pending purchase is restored only when every field it needs is usable; otherwise it is
    // ignored and no cost is held back.
    if (rid != e->end() && rid->is_string() && !rid->get<std::string>().empty() && count && cost &&
        remaining && *count > 0 && *cost >= 0) {
      // The last field, accepted, is not kept in the journal, so after a restart the purchase
      // counts as unanswered.
      pending_ = PendingEntries{rid->get<std::string>(),
                                *count,
                                e->contains("prodId") ? (*e)["prodId"] : nlohmann::json(""),
                                *cost,
                                *remaining,
                                false};
    }
  }
}

// Takes the state as arguments instead of reading the members, so a caller can write the state it
// is about to enter while memory still holds the old one.
nlohmann::json Wallet::journal(const std::optional<PendingEntries>& pending, bool reportOwed,
                               const std::vector<std::string>& worlds) const {
  nlohmann::json doc = {{"reportOwed", reportOwed}, {"worldsOwed", worlds}};
  if (pending) {
    doc["entries"] = {{"rid", pending->requestId},
                      {"amount", pending->count},
                      {"prodId", pending->productId},
                      {"cost", pending->cost},
                      {"coins", pending->remaining}};
  } else {
    // Null is not an object, so load reads it back as no pending purchase.
    doc["entries"] = nullptr;
  }
  return doc;
}

bool Wallet::saveJournal(const std::optional<PendingEntries>& pending, bool reportOwed,
                         const std::vector<std::string>& worlds) {
  return storage_.saveTable(kJournal, journal(pending, reportOwed, worlds));
}

double Wallet::balance() const {
  // The stored coins stay untouched while entries are pending: with 100 coins and a pending cost
  // of 30 the player can spend 70.
  return user_.coins() - (pending_ ? static_cast<double>(pending_->cost) : 0.0);
}

int64_t Wallet::wholeBalance() const {
  const double b = balance();
  // Rounds down, so 99.7 gives 99; a negative or non-finite balance gives 0, and the cap keeps the
  // cast in range.
  return std::isfinite(b) && b > 0 ? static_cast<int64_t>(std::floor(std::min(b, 1e15))) : 0;
}

bool Wallet::credit(double amount) {
  // Starts from the stored coins and not from balance(), since a pending cost is taken off when it
  // is settled; using balance() would charge it twice.
  auto inventory = user_.inventoryWithCoins(user_.coins() + amount);
  if (!storage_.saveTogether(
          {{kInventory, inventory}, {kJournal, journal(pending_, true, worldsOwed_)}}))
    return false;
  user_.userInventory = std::move(inventory);
  reportOwed_ = true;
  // A new generation makes reportDelivered ignore the confirmation of a report sent before this
  // change.
  ++reportGeneration_;
  return true;
}

PurchaseResult Wallet::buyWorld(const std::string& worldId) {
  const auto price = constants_.getWorldPrice(worldId);
  if (!price) return PurchaseResult::NotForSale;
  // Ownership is tested before the price, so an owned world is reported as such even to a player
  // who could not afford it.
  if (constants_.checkAnimalUnlocked(worldId).value_or(false)) return PurchaseResult::AlreadyOwned;
  if (!canPay(*price)) return PurchaseResult::NotEnoughCoins;
  auto worlds = constants_.worldsWithUnlocked(worldId);
  auto inventory = user_.inventoryWithCoins(user_.coins() - *price);
  auto owed = worldsOwed_;
  // A world already waiting for delivery is not listed a second time.
  if (std::find(owed.begin(), owed.end(), worldId) == owed.end()) owed.push_back(worldId);
  if (!storage_.saveTogether(
          {{kInventory, inventory}, {kWorlds, worlds}, {kJournal, journal(pending_, true, owed)}}))
    return PurchaseResult::NotSaved;
  // Reached only after the group was saved, so a failed save leaves coins, worlds and journal
  // state in memory as they were.
  user_.userInventory = std::move(inventory);
  constants_.worldBox = std::move(worlds);
  worldsOwed_ = std::move(owed);
  reportOwed_ = true;
  ++reportGeneration_;
  return PurchaseResult::Bought;
}

PurchaseResult Wallet::buyFrame(int frame, double price) {
  auto& frames = constants_.boughtBackgrounds;
  if (frames.checkIfBackgroundBought(frame)) return PurchaseResult::AlreadyOwned;
  if (!canPay(price)) return PurchaseResult::NotEnoughCoins;
  // A copy of the box with the frame added; the live box changes only through adopt, after the
  // save.
  auto box = frames.boxWithFrame(frame);
  auto inventory = user_.inventoryWithCoins(user_.coins() - price);
  if (!storage_.saveTogether({{kInventory, inventory},
                              {frames.fileName(), box},
                              {kJournal, journal(pending_, true, worldsOwed_)}}))
    return PurchaseResult::NotSaved;
  user_.userInventory = std::move(inventory);
  frames.adopt(std::move(box));
  reportOwed_ = true;
  ++reportGeneration_;
  return PurchaseResult::Bought;
}

std::optional<PendingEntries> Wallet::beginEntries(int64_t count, const nlohmann::json& productId,
                                                   int64_t cost) {
  // Only one purchase of entries can be pending, and its cost must fit in what earlier holds have
  // left.
  if (pending_ || count <= 0 || cost < 0 || static_cast<double>(cost) > balance())
    return std::nullopt;
  // With a balance of 120.5 and a cost of 20, remaining is 120 - 20 = 100.
  PendingEntries p{newRequestId(), count, productId, cost, wholeBalance() - cost, false};
  // Written before the caller receives the request id, so that after a restart load finds the same
  // id and cost.
  if (!saveJournal(p, reportOwed_, worldsOwed_)) return std::nullopt;
  pending_ = std::move(p);
  return pending_;
}

Settled Wallet::settleEntries(const std::string& requestId, bool accepted) {
  // An answer for another request, or a second one after settling, changes nothing.
  if (!pending_ || pending_->requestId != requestId) return Settled::NotPending;
  if (!accepted) {
    // If the release cannot be saved, the purchase stays pending and its cost stays held.
    if (!saveJournal(std::nullopt, reportOwed_, worldsOwed_)) return Settled::NotPending;
    pending_.reset();
    return Settled::Released;
  }
  // The server set its balance to what the purchase left, so no report is owed for it.
  auto inventory = user_.inventoryWithCoins(user_.coins() - static_cast<double>(pending_->cost));
  if (!storage_.saveTogether(
          {{kInventory, inventory}, {kJournal, journal(std::nullopt, reportOwed_, worldsOwed_)}})) {
    // The coins are not yet reduced, but the entry stays pending, so balance() still leaves out
    // its cost. Settling the same id again as accepted retries the save.
    pending_->accepted = true;
    return Settled::PaidUnsaved;
  }
  user_.userInventory = std::move(inventory);
  pending_.reset();
  return Settled::Paid;
}

void Wallet::reportDelivered(int generation) {
  // If a report goes out at generation 4 and a credit then raises it to 5, the confirmation for 4
  // is ignored, because the server has not yet seen the newer balance.
  if (generation != reportGeneration_ || !reportOwed_) return;
  if (!saveJournal(pending_, false, worldsOwed_)) return;  // owed still: sent again next time
  reportOwed_ = false;
}

void Wallet::worldDelivered(const std::string& worldId) {
  auto owed = worldsOwed_;
  owed.erase(std::remove(owed.begin(), owed.end(), worldId), owed.end());
  // Equal sizes mean the world was not owed, so nothing is written. After a failed save it stays
  // owed in memory too.
  if (owed.size() == worldsOwed_.size() || !saveJournal(pending_, reportOwed_, owed)) return;
  worldsOwed_ = std::move(owed);
}

}  // namespace app
