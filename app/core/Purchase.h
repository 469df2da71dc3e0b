#pragma once
// Purchases: every way the player spends coins on something kept on the device goes through
// here, so that the coins and the thing bought are saved together (engine::Storage::
// saveTogether). After a crash at any moment the player has either the coins or the thing,
// never neither and never both. Memory changes only once the group is saved.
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

// A world of the worlds table at its price: the coins and "WORLDS.json" together.
PurchaseResult purchaseWorld(App& app, const std::string& worldId);
// A photo frame: the coins and the box "BOUGHT_BACKGROUNDS" together.
PurchaseResult purchaseFrame(App& app, int frame, double price = FRAME_PRICE);
// Prize entries the game server has already accepted: the coins only, through the same path.
// Not checked against the balance (the server accepted the reported remainder).
PurchaseResult payForEntries(App& app, double cost);

}  // namespace app
