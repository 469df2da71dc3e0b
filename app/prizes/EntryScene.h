#pragma once
// The entries overlay: a registered player picks how many entries of one prize drawing the
// balance pays for, confirms, and the entries go to the game server with the balance that will
// remain. Coins leave the balance only when the server accepts. Built afresh on every showing.
//
// A product whose cost per entry is missing, not a number or below 1 is shown but cannot be
// entered: the count stays at 0 and Submit says the prize is not open for entries, so no entry
// is ever free and nothing divides by zero. A fractional cost counts as the next whole coin.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/prizes/Entries.h"
#include "app/server/WalletSync.h"
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

class EntryScene : public engine::Scene {
 public:
  explicit EntryScene(App& app) : app_(app) {}
  // Opened through kEntriesOverlay (EntryParams); answers an EntryResult when it closes.
  void create(engine::Group& view, const engine::SceneParams& params) override;

  void up();
  void down();
  void max();
  void submit();
  void close();

  int entryCount() const { return entryCount_; }
  long long remainingCoins() const;
  bool requestPending() const { return pending_; }

 private:
  void refresh();
  void showPending();
  nlohmann::json productId() const;
  void sendEntries();
  void onOutcome(const EntriesOutcome& outcome);
  long long balance() const;

  App& app_;
  nlohmann::json product_;
  std::optional<long long> price_;
  int entryCount_ = 0;
  bool added_ = false;
  bool pending_ = false;  // an "addEnt" is on its way; the overlay waits for its answer
  bool closing_ = false;
  engine::Text* count_ = nullptr;
  engine::Text* remaining_ = nullptr;
  engine::Image* remainingCoin_ = nullptr;
};

}  // namespace app
