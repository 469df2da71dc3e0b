#pragma once
// The offer at the end of a round: the coins drawn for it, and a choice between doubling them
// by watching a rewarded video and taking them as they are. Either way the coins are credited
// once, sent to the game server, and the round is left.
#include <functional>

#include "app/game/RoundView.h"
#include "engine/display/Objects.h"
#include "engine/util/Lifetime.h"

namespace app {

struct App;
class RoundModel;

class CoinOffer {
 public:
  static constexpr const char* AD_TYPE = "rewardedVideo";

  // `round` must outlive the offer; `leave` takes the player out of the round.
  CoinOffer(App& app, RoundModel& round, std::function<void()> leave);

  // The overlay, hidden; built between the round's field and its spill.
  void build(engine::Group& view, const RoundLayout& layout);
  // Draws the coins and puts the overlay up.
  void show();
  // The "Double Coins" button: the rewarded video when one is loaded, an alert otherwise.
  void requestDoubling();
  // "No thanks": the coins as drawn.
  void decline();
  // The video's reward: twice the coins drawn. Nothing once the coins have been paid.
  void creditDoubled();

 private:
  void payOut(double amount);

  App& app_;
  RoundModel& round_;
  std::function<void()> leave_;
  engine::Group* overlay_ = nullptr;
  engine::Text* amountText_ = nullptr;
  engine::Emitter* coinGlow_ = nullptr;
  engine::LifeToken life_;
};

}  // namespace app
