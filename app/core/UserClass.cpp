/*
 * Keeps the player's coins and items in one JSON object and reads the balance from it on each
 * call, so replacing userInventory after a purchase needs no other update. The two coin-changing
 * methods save immediately, while inventoryWithCoins returns an altered copy and leaves saving to
 * the caller.
 */
#include "app/core/UserClass.h"

#include "app/core/Documents.h"
#include "app/core/GameConstants.h"
#include "engine/storage/Storage.h"

namespace app {

nlohmann::json UserClass::defaultInventory() {
  auto item = [](const char* id, const char* graphic, int order) {
    return nlohmann::json{{"ammount", 1}, {"id", id}, {"graphic", graphic}, {"order", order}};
  };
  // Each inner pair starts with a string, so the JSON library reads these braces as objects keyed
  // by item id, not as arrays.
  return {{"USER_COINS", 10000},
          {"USER_ITEMS",
           {{"udder_balm", item("udder_balm", "udder_balm.png", 1)},
            {"flypaper", item("flypaper", "flypaper.png", 2)},
            {"hairbrush", item("hairbrush", "hairbrush.png", 3)}}}};
}

UserClass::UserClass(engine::Storage& storage) : storage_(storage) {
  if (auto table = storage.loadTable("user_inventory.json", documents::inventory());
      table && table->is_object()) {
    userInventory = std::move(*table);
    // A field that was missing or of the wrong type takes its default.
    const auto defaults = defaultInventory();
    // Fills in top-level fields only, so an item missing inside an existing USER_ITEMS is not
    // restored. The result is not saved until the next change.
    for (auto& [key, value] : defaults.items())
      if (!userInventory.contains(key)) userInventory[key] = value;
  } else {
    userInventory = defaultInventory();
    saveUserInventoryData();
  }
}

double UserClass::coins() const {
  // A missing balance reads as 0.
  return toNumber(userInventory.value("USER_COINS", nlohmann::json(0)));
}

double UserClass::giveUserCoins(double amount) {
  const double balance = coins() + amount;
  userInventory["USER_COINS"] = jsonNumber(balance);
  saveUserInventoryData();
  return balance;
}

void UserClass::reduceCoinsByAmmount(double amount) {
  userInventory["USER_COINS"] = jsonNumber(coins() - amount);
  saveUserInventoryData();
}

nlohmann::json UserClass::inventoryWithCoins(double balance) const {
  auto inventory = userInventory;
  inventory["USER_COINS"] = jsonNumber(balance);
  return inventory;
}

bool UserClass::checkForEnoughCoins(double amount) const { return amount <= coins(); }

void UserClass::saveUserInventoryData() {
  storage_.saveTable("user_inventory.json", userInventory);
}

}  // namespace app
