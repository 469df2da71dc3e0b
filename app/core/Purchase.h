#pragma once
// What a purchase comes to. Every way the player spends coins on something kept on the device
// goes through the wallet (app/core/Wallet.h), which saves the coins and the thing bought
// together (engine::Storage::saveTogether): after a crash at any moment the player has either
// the coins or the thing, never neither and never both. Memory changes only once the group is
// saved.
#include <string>

namespace app {

struct App;

enum class PurchaseResult {
  Bought,          // saved; the balance and the possession changed together
  NotEnoughCoins,  // the price is above the balance; nothing changed
  AlreadyOwned,    // nothing changed, nothing charged
  NotForSale,      // no such world (or no price); nothing changed
  NotSaved,        // the documents could not be written; nothing changed
};

// What the frame chooser charges for one frame.
inline constexpr double FRAME_PRICE = 100;

// A world of the worlds table at its price: the coins, "WORLDS.json" and the report owed.
PurchaseResult purchaseWorld(App& app, const std::string& worldId);
// A photo frame: the coins, the box "BOUGHT_BACKGROUNDS" and the report owed.
PurchaseResult purchaseFrame(App& app, int frame, double price = FRAME_PRICE);

}  // namespace app
