/*
 * Hands each purchase to the app's wallet, which checks, charges and saves it.
 */
#include "app/core/Purchase.h"

#include "app/core/App.h"

namespace app {

PurchaseResult purchaseWorld(App& app, const std::string& worldId) {
  return app.wallet.buyWorld(worldId);
}

PurchaseResult purchaseFrame(App& app, int frame, double price) {
  return app.wallet.buyFrame(frame, price);
}

}  // namespace app
