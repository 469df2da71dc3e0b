#pragma once
// The milking round: one animal, its teats pulled by up to as many fingers as it has teats,
// each full pull one squirt of a tenth of a bucket, until the udder runs dry. Then the animal
// is locked for the time block, a coin amount is drawn and offered for doubling by rewarded
// video, and the round returns to "LevelSelectScene". Built afresh at every entry; the way out
// removes it.
//
// The scene ties together the round's parts: its state (RoundModel), its pictures (RoundView),
// the fingers on the teats (TeatGrip), the coin offer (CoinOffer) and the pause menu
// (PauseMenu). Stacking, bottom to top: the view's field (play area to finger markers), the
// coin offer, the spilled milk, the pause menu, the score badge.
#include <memory>

#include "app/game/AnimalTemplate.h"
#include "engine/scene/Scene.h"

namespace engine {
struct Sound;
}

namespace app {

struct App;
class CoinOffer;
class PauseMenu;
class RoundModel;
class RoundView;
class TeatGrip;

class GameScene : public engine::Scene {
 public:
  static constexpr double QUIT_FADE_MS = 200;

  // `catalogue` must outlive the scene.
  GameScene(App& app, const AnimalTemplate& catalogue);
  ~GameScene() override;

  void create(engine::Group& view, const engine::SceneParams& params) override;
  void show(engine::ScenePhase phase, const engine::SceneParams& params) override;
  void hide(engine::ScenePhase phase) override;
  void destroy() override;

  // The round's parts, built by `create` and kept until the scene is freed.
  const RoundModel& model() const { return *model_; }
  const TeatGrip& grip() const { return *grip_; }
  CoinOffer& offer() { return *offer_; }

  void pauseGame();
  void resumeGame();
  // The pause menu's home button: logged, then the way out.
  void quitGameFromPaused();
  // Back to the level select; the round is removed once the fade has played.
  void quitGame();

 private:
  void chooseAnimal();
  void squirtMilk(int teat);
  void endRound();
  void playMusic();

  App& app_;
  const AnimalTemplate& catalogue_;
  const AnimalRecord* currentAnimal_ = nullptr;
  double playedX_ = 0, playedY_ = 0;  // where the played animal sits on the level select

  const engine::Sound* milkSound1_ = nullptr;
  const engine::Sound* milkSound2_ = nullptr;
  const engine::Sound* music_ = nullptr;

  std::unique_ptr<RoundModel> model_;
  std::unique_ptr<RoundView> view_;
  std::unique_ptr<TeatGrip> grip_;
  std::unique_ptr<CoinOffer> offer_;
  std::unique_ptr<PauseMenu> pauseMenu_;
};

}  // namespace app
