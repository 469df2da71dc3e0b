#pragma once
// The player's purse on the device ("user_inventory.json"): the coin balance the game trusts
// and the consumable items. Each change writes the whole document before returning.
#include <nlohmann/json.hpp>

namespace engine {
class Storage;
}

namespace app {

class UserClass {
 public:
  // Reads "user_inventory.json", or builds the default inventory and saves it at once.
  explicit UserClass(engine::Storage& storage);
  // {USER_COINS: number, USER_ITEMS: {id: {ammount, id, graphic, order}}}
  nlohmann::json userInventory;
  static nlohmann::json defaultInventory();

  double coins() const;  // USER_INVENTORY.USER_COINS
  // Adds and saves; returns the new balance.
  double giveUserCoins(double amount);
  // Subtracts and saves without checking the balance (callers check first).
  void reduceCoinsByAmmount(double amount);
  bool checkForEnoughCoins(double amount) const;
  // The inventory as it would be with that balance (for a purchase saved with other documents).
  nlohmann::json inventoryWithCoins(double balance) const;
  void saveUserInventoryData();

 private:
  engine::Storage& storage_;
};

}  // namespace app
