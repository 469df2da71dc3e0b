/*
 * Runs each purchase along one path: build changed copies of the documents, save them as a group,
 * then move the copies over the live ones. Nothing live is altered before saveTogether succeeds,
 * so a failed save needs no rollback.
 */
#include "app/core/Purchase.h"

#include "app/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/storage/Storage.h"

namespace app {
namespace {

constexpr const char* kInventory = "user_inventory.json";
constexpr const char* kWorlds = "WORLDS.json";

}  // namespace

PurchaseResult purchaseWorld(App& app, const std::string& worldId) {
  auto& c = app.constants;
  const auto price = c.getWorldPrice(worldId);
  if (!price) return PurchaseResult::NotForSale;
  // An unknown unlock state counts as locked, so the purchase goes on.
  if (c.checkAnimalUnlocked(worldId).value_or(false)) return PurchaseResult::AlreadyOwned;
  // A balance equal to the price is enough: 150 coins buy a world priced 150 and leave 0.
  if (!app.user.checkForEnoughCoins(*price)) return PurchaseResult::NotEnoughCoins;
  auto worlds = c.worldsWithUnlocked(worldId);
  auto inventory = app.user.inventoryWithCoins(app.user.coins() - *price);
  if (!app.rt.storage().saveTogether({{kInventory, inventory}, {kWorlds, worlds}}))
    return PurchaseResult::NotSaved;
  app.user.userInventory = std::move(inventory);
  c.worldBox = std::move(worlds);
  return PurchaseResult::Bought;
}

PurchaseResult purchaseFrame(App& app, int frame, double price) {
  auto& frames = app.constants.boughtBackgrounds;
  if (frames.checkIfBackgroundBought(frame)) return PurchaseResult::AlreadyOwned;
  if (!app.user.checkForEnoughCoins(price)) return PurchaseResult::NotEnoughCoins;
  // Both copies are built from the current state, so neither document may change between here and
  // the two assignments after the save.
  auto box = frames.boxWithFrame(frame);
  auto inventory = app.user.inventoryWithCoins(app.user.coins() - price);
  if (!app.rt.storage().saveTogether({{kInventory, inventory}, {frames.fileName(), box}}))
    return PurchaseResult::NotSaved;
  app.user.userInventory = std::move(inventory);
  frames.adopt(std::move(box));
  return PurchaseResult::Bought;
}

PurchaseResult payForEntries(App& app, double cost) {
  // The subtraction has no floor: a cost of 50 against 30 coins gives a balance of -20.
  auto inventory = app.user.inventoryWithCoins(app.user.coins() - cost);
  if (!app.rt.storage().saveTogether({{kInventory, inventory}})) return PurchaseResult::NotSaved;
  app.user.userInventory = std::move(inventory);
  return PurchaseResult::Bought;
}

}  // namespace app
