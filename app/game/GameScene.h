#pragma once
// The milking round: one animal, its teats pulled by up to as many fingers as it has teats,
// each full pull one squirt of a tenth of a bucket, until the udder runs dry. Then the animal
// is locked for the time block, a coin amount is drawn and offered for doubling by rewarded
// video, and the round returns to "LevelSelectScene". Built afresh at every entry; the way out
// removes it.
//
// Stacking, bottom to top: play area, animal layer (inside-udder background, milk column,
// gauge, picture), bucket back and milk, teats with their squirts, bucket front, finger markers,
// coin prompt, spilled milk, pause menu, score badge with the pause and resume buttons.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/game/AnimalTemplate.h"
#include "engine/anim/Timers.h"
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace engine {
struct Sound;
}

namespace app {

struct App;

class GameScene : public engine::Scene {
 public:
  static constexpr const char* AD_TYPE = "rewardedVideo";
  static constexpr double QUIT_FADE_MS = 200;
  static constexpr double BUCKET_TRAVEL = 45;  // bucketMilkStartY - bucketMilkTopY

  // `catalogue` must outlive the scene.
  GameScene(App& app, const AnimalTemplate& catalogue);
  ~GameScene() override;

  void create(engine::Group& view, const engine::SceneParams& params) override;
  void show(engine::ScenePhase phase, const engine::SceneParams& params) override;
  void hide(engine::ScenePhase phase) override;
  void destroy() override;

  // Play.
  void squirtMilk(int teat);
  void updateBuckets();
  void initUdderLevel();
  void lowerUdderLevel();
  void releaseTeat(int teat);
  // End, prompt, pause and the way out.
  void endRound();
  void doubleCoins();
  void declineDoubling();
  void creditDoubledCoins();
  void pauseGame();
  void resumeGame();
  void toggleSound();
  void toggleMusic();
  void quitGameFromPaused();
  void quitGame();

  // Round state, for the test driver and tests.
  const AnimalRecord& currentAnimal() const { return *currentAnimal_; }
  bool gameIsRunning() const { return gameIsRunning_; }
  double bucketsMilked() const { return bucketsMilked_; }
  bool pullLatched() const { return pullLatched_; }
  double udderLevel() const { return udderLevel_; }
  std::optional<int> udderPortions() const { return udderPortions_; }
  std::optional<double> levelStep() const { return levelStep_; }
  double roundCoins() const { return roundCoins_; }
  bool doublingRequested() const { return doublingRequested_; }
  int squirts() const { return squirts_; }
  std::size_t fingerMarkers() const { return markers_.size(); }
  double bucketMilkY() const;
  // Stretch (vertical scale) of teat n, from 1.
  double teatStretch(int teat) const;
  bool teatIsTouched(int teat) const;
  // The teat's current bounds in content units (edges count as inside).
  engine::Rect teatBounds(int teat) const;

 private:
  struct Teat {
    int id = 0;  // teat number, from 1
    engine::Image* image = nullptr;
    engine::Image* squirt = nullptr;
    bool isTouched = false;
    double firstTouch = 0;
    double xoff = 0, yoff = 0;  // squirt offsets, already scaled
    double h = 0;               // unscaled catalogue height: the pull's measure
  };
  struct Marker {
    engine::Circle* circle = nullptr;
    std::optional<int> id;  // the teat it holds
  };

  void chooseAnimal(const engine::SceneParams& params);
  void buildPlayArea(engine::Group& view);
  void buildBadge(engine::Group& view);
  void buildBucket(engine::Group& view);
  void buildAnimal(engine::Group& view);
  void buildTeats(engine::Group& view);
  void buildCoinPrompt(engine::Group& view);
  void buildPauseMenu(engine::Group& view);
  void setUdderLevel(double level);
  void showCoinPrompt();
  void payOut(double amount);
  void playMusic();
  void showSwitches();

  bool onTouchDown(const engine::TouchEvent& ev);
  bool onMarkerEvent(int finger, const engine::TouchEvent& ev);
  void onPull(const Marker& marker, const engine::TouchEvent& ev);
  void removeMarker(int finger);
  void removeAllMarkers();

  App& app_;
  const AnimalTemplate& catalogue_;
  const AnimalRecord* currentAnimal_ = nullptr;
  double playedX_ = 0, playedY_ = 0;  // where the played animal sits on the level select
  double sx_ = 1, sy_ = 1, width_ = 320, height_ = 480;

  // Round state.
  bool gameIsRunning_ = false;
  double bucketsMilked_ = 0;
  bool pullLatched_ = false;
  bool levelNeedsInit_ = true;
  std::optional<double> levelStep_;
  std::optional<int> udderPortions_;
  double udderLevel_ = 0;
  double bucketMilkStartY_ = 0, bucketMilkTopY_ = 0;
  double roundCoins_ = 0;
  bool doublingRequested_ = false;
  bool paused_ = false;
  bool paidOut_ = false;  // coins credited once, whichever way the round is left
  int squirts_ = 0;

  const engine::Sound* milkSound1_ = nullptr;
  const engine::Sound* milkSound2_ = nullptr;
  const engine::Sound* music_ = nullptr;

  engine::Image* playArea_ = nullptr;
  engine::Group* animalLayer_ = nullptr;
  engine::Image* insideUdderBG_ = nullptr;
  engine::Image* insideUdderMilk_ = nullptr;
  engine::Image* GraduatedTicker_ = nullptr;
  engine::Image* animalPicture_ = nullptr;
  engine::Group* bucketBackLayer_ = nullptr;
  engine::Image* bucketMilk_ = nullptr;
  engine::Group* teatLayer_ = nullptr;
  engine::Image* bucketFront_ = nullptr;
  engine::Group* markerLayer_ = nullptr;
  engine::Group* gameOverViewCow_ = nullptr;
  engine::Text* amountText_ = nullptr;
  engine::Emitter* coinGlow_ = nullptr;
  engine::Image* spilledMilk_ = nullptr;
  engine::Group* pauseMenu_ = nullptr;
  engine::Button* musicOn_ = nullptr;
  engine::Button* musicOff_ = nullptr;
  engine::Button* soundOn_ = nullptr;
  engine::Button* soundOff_ = nullptr;
  engine::Group* badge_ = nullptr;
  engine::Text* bucketText_ = nullptr;
  engine::Button* pauseButton_ = nullptr;
  engine::Button* resumeButton_ = nullptr;

  std::vector<Teat> Teats;
  std::map<int, Marker> markers_;  // by finger (touch id)
};

}  // namespace app
