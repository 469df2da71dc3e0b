#pragma once
// The level select: the six worlds in their order of play, each with its four animal buttons
// (or placeholders, a price and a Buy button while locked), the time-block lock marks, world
// purchases behind a confirmation panel, and the balance count-up after a round. Built on first
// entry and kept; a purchase reloads it in place.
#include <ctime>
#include <string>
#include <vector>

#include "engine/anim/Timers.h"
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

// The text with a leading lower-case ASCII letter upper-cased.
std::string firstToUpper(std::string text);

class LevelSelectScene : public engine::Scene {
 public:
  static constexpr int COUNT_UP_STEP = 9;
  static constexpr int FLIP_MIN_DELAY = 3000;
  static constexpr int FLIP_MAX_DELAY = 10000;
  static constexpr int COINS_PER_BURST = 250;
  static constexpr double BURST_INTERVAL_MS = 300;

  explicit LevelSelectScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;
  void show(engine::ScenePhase phase, const engine::SceneParams& params) override;

  // Starts counting the balance text up from (balance - amount) to the balance.
  void updateCoinsAnim(double amount = 0);
  bool countUpRunning() const { return countRunning_; }
  void refreshUnavailibity();

 private:
  struct AnimalEntry {
    std::string id;
    engine::Button* button = nullptr;
    engine::Image* lock = nullptr;
  };

  void buildRow(engine::Group& list, const std::string& world, int row, const std::tm& now);
  void buildPanel(engine::Group& view);
  void coinAnimListener();
  void endCountUp();
  void showBalance();
  void onAnimalReleased(AnimalEntry& entry);
  void onBuy(const std::string& world);
  void hidePanel();
  void buyWorld();
  void showDoubledCoins();
  void openProfile();

  App& app_;
  engine::Text* coinsText_ = nullptr;
  engine::Group* sureGroup_ = nullptr;
  std::vector<AnimalEntry> animals_;
  std::vector<engine::Button*> flippingAnimals_;
  // Each locked world's price and its coin, so that every price shows at one size.
  std::vector<std::pair<engine::Text*, engine::Image*>> prices_;
  std::string pendingWorld_;
  // Count-up state.
  double countAmount_ = 0, countStart_ = 0, counter_ = 0;
  bool countRunning_ = false;
  engine::FrameActionId frameListener_;
};

}  // namespace app
