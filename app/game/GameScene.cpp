#include "app/game/GameScene.h"

#include "app/core/App.h"
#include "app/game/CoinOffer.h"
#include "app/game/PauseMenu.h"
#include "app/game/RoundModel.h"
#include "app/game/RoundView.h"
#include "app/game/TeatGrip.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/anim/Tweens.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/util/Random.h"

namespace app {

GameScene::GameScene(App& app, const AnimalTemplate& catalogue) : app_(app), catalogue_(catalogue) {
  app_.round.showDoubledScore = false;
  app_.rt.input().setMultitouch(true);
}

GameScene::~GameScene() = default;

void GameScene::chooseAnimal() {
  // The level select sets the stage before entering.
  currentAnimal_ = catalogue_.find(app_.constants.currentStagePlayed);
  if (!currentAnimal_) {
    // Cannot come from the level select; the first record is played rather than no animal.
    app_.log("GameScene: no animal \"" + app_.constants.currentStagePlayed + "\"; playing " +
             catalogue_.animalTemplates().front().id);
    currentAnimal_ = &catalogue_.animalTemplates().front();
  }
  playedX_ = app_.constants.currentStagePlayedX;
  playedY_ = app_.constants.currentStagePlayedY;
}

void GameScene::create(engine::Group& view, const engine::SceneParams&) {
  app_.market();  // built and saved on first load, as the level select does
  auto& rt = app_.rt;
  chooseAnimal();
  const AnimalRecord& a = *currentAnimal_;
  const RoundLayout layout{.width = rt.content().width, .height = rt.content().height};
  milkSound1_ = rt.audio().loadSound("sounds/" + a.milkSound1);
  milkSound2_ = rt.audio().loadSound("sounds/" + a.milkSound2);
  music_ = rt.audio().loadStream("sounds/" + a.world + ".wav");

  model_ = std::make_unique<RoundModel>(a, layout.height);
  view_ = std::make_unique<RoundView>(app_, a, layout);
  offer_ = std::make_unique<CoinOffer>(app_, *model_, [this] { quitGame(); });
  pauseMenu_ = std::make_unique<PauseMenu>(
      app_, [this] { playMusic(); }, [this] { quitGameFromPaused(); });

  // Built from the bottom of the stack to the top, so the order of adding is the stacking.
  view_->buildField(view);
  offer_->build(view, layout);
  view_->buildSpill(view);
  pauseMenu_->build(view, layout);
  view_->buildBadge(
      view, [this] { pauseGame(); }, [this] { resumeGame(); });

  grip_ = std::make_unique<TeatGrip>(rt, *model_, a, layout.sx(), view_->teatImages(),
                                     view_->markerLayer(), [this](int n) { squirtMilk(n); });
  view_->playArea().addTouchListener([this](const engine::TouchEvent& ev) {
    // Later phases of a finger reach the round only through its marker.
    return ev.phase == engine::TouchPhase::Began && grip_->touchDown(ev);
  });
}

void GameScene::show(engine::ScenePhase phase, const engine::SceneParams&) {
  if (phase == engine::ScenePhase::Did && app_.constants.musicOn()) playMusic();
}

void GameScene::hide(engine::ScenePhase phase) {
  // Fingers still down when the round is left hold nothing any more and squirt nothing.
  if (phase == engine::ScenePhase::Will && grip_) grip_->dropAll();
}

void GameScene::destroy() {
  if (!model_) return;
  model_->stop();
  grip_->forget();
}

void GameScene::playMusic() {
  auto& audio = app_.rt.audio();
  if (!audio.isActive(1)) audio.play(music_, {.channel = 1, .loops = -1});
}

void GameScene::squirtMilk(int n) {
  auto& rt = app_.rt;
  view_->squirt(n, grip_->bounds(n));
  if (app_.constants.soundOn()) {
    const bool first = rt.random().between(0, 1) == 1;
    rt.audio().play(first ? milkSound1_ : milkSound2_);
  }
  const bool dry = model_->squirt();
  view_->showBuckets(model_->bucketsMilked());
  view_->showUdderLevel(model_->udderLevel());
  view_->showBucketMilk(model_->bucketMilkY());
  if (dry) endRound();
}

void GameScene::endRound() {
  // The lock goes to the animal this round played, whatever has named another since.
  auto& c = app_.constants;
  c.currentStagePlayed = currentAnimal_->id;
  c.currentStagePlayedX = playedX_;
  c.currentStagePlayedY = playedY_;
  c.addToLockedTable();
  c.lockAnimalById(c.currentStagePlayed);
  grip_->dropAll();
  view_->spill([this] { offer_->show(); });
  if (!c.getCanEarn()) c.resetWatchCount();
}

void GameScene::pauseGame() {
  if (!model_->pause()) return;
  logAction(app_, "User paused game");
  view_->showPaused(true);
  pause();  // the round's own tweens and timers stand still; nothing else of the game does
  pauseMenu_->show();
}

void GameScene::resumeGame() {
  model_->resume();
  logAction(app_, "User resumed game");
  view_->showPaused(false);
  resume();
  pauseMenu_->hide();
}

void GameScene::quitGameFromPaused() {
  logAction(app_, "User quit game");
  quitGame();
}

void GameScene::quitGame() {
  // The round's sounds end as it is left: its removal waits for the end of the fade, by which
  // time the level select has started its own music.
  app_.rt.audio().stop();
  auto& scenes = app_.rt.scenes();
  const std::string self = name();
  scenes.gotoScene(scene::kLevelSelect,
                   {.effect = engine::TransitionEffect::Fade, .time = QUIT_FADE_MS});
  scenes.removeScene(self);
}

}  // namespace app
