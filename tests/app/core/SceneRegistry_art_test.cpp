// Every screen a player reaches shows real art: no picture on screen is the runtime's
// placeholder for a missing or broken file, and nothing was reported missing on the console.
#include <gmock/gmock.h>

#include "app/game/AnimalTemplate.h"
#include "engine/util/Random.h"
#include "support/Game.h"

namespace test {
namespace {

using ScreensArtTest = GameTest;

// Walks the display tree depth first and appends the path of each placeholder picture to `out`. A
// removed or hidden object ends the walk at that branch, so a broken picture inside a hidden group
// is not reported.
void collectPlaceholders(const engine::DisplayObject& o, std::vector<std::string>& out) {
  if (o.isRemoved() || !o.isVisible) return;
  if (auto* img = dynamic_cast<const engine::Image*>(&o); img && img->isPlaceholder())
    out.push_back(img->options().path);
  if (auto* g = dynamic_cast<const engine::Group*>(&o))
    for (std::size_t i = 0; i < g->numChildren(); ++i) collectPlaceholders(g->child(i), out);
}

// Draws a frame (so every picture on screen is loaded) and lists the placeholders.
std::vector<std::string> placeholdersOnScreen(Game& g, const std::string& screen) {
  // `screen` becomes the file name, so each call in a test passes its own. A failed screenshot is
  // recorded, but the walk still runs.
  EXPECT_TRUE(g.rt->screenshot(g.rt->storage().dirs().caches / (screen + ".png")));
  std::vector<std::string> found;
  collectPlaceholders(g.rt->root(), found);
  return found;
}

// Picks console lines by case-sensitive substring. A line holding two of the phrases is listed
// once.
std::vector<std::string> missingReports(Game& g) {
  std::vector<std::string> out;
  for (const auto& line : g.rt->console().lines())
    if (line.find("missing") != std::string::npos || line.find("cannot") != std::string::npos ||
        line.find("not found") != std::string::npos)
      out.push_back(line);
  return out;
}

TEST_F(ScreensArtTest, EveryMenuScreenShowsItsOwnPictures) {
  auto& g = launch();
  g.advance(300);
  EXPECT_EQ(g.scene(), "sceneLoading");
  EXPECT_THAT(placeholdersOnScreen(g, "loading"), ::testing::IsEmpty());

  g.toMainMenu();
  // An assert, because the tap below needs this overlay open; closing it is what leads to the
  // sign-up overlay.
  ASSERT_EQ(g.overlay(), "sceneHelpOverlay");
  EXPECT_THAT(placeholdersOnScreen(g, "help"), ::testing::IsEmpty());
  g.tap("helpClose");
  g.advance(600);
  ASSERT_EQ(g.overlay(), "SignUpScene");
  EXPECT_THAT(placeholdersOnScreen(g, "signup"), ::testing::IsEmpty());
  g.tap("close");
  g.advance(600);
  EXPECT_THAT(placeholdersOnScreen(g, "menu"), ::testing::IsEmpty());

  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  EXPECT_THAT(placeholdersOnScreen(g, "levelselect"), ::testing::IsEmpty());

  g.rt->scenes().gotoScene("MainMenuScene");
  g.advance(800);
  // The wait's result is not checked here; the asserts on the tap and the scene decide whether the
  // test goes on.
  g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
  ASSERT_TRUE(g.tap("band3"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "EarnCoinsScene");
  EXPECT_THAT(placeholdersOnScreen(g, "earncoins"), ::testing::IsEmpty());

  EXPECT_THAT(missingReports(g), ::testing::IsEmpty());
}

TEST_F(ScreensArtTest, EveryAnimalsRoundShowsItsOwnPictures) {
  auto& g = launchToMenu();
  // The fixed seed gives the catalogue the same draws on every run.
  engine::Random draws(1);
  const app::AnimalTemplate catalogue(draws);
  for (const auto& animal : catalogue.animalTemplates()) {
    SCOPED_TRACE(animal.id);
    // Set before the scene change, since the round is built for the animal named here.
    g.app->constants.currentStagePlayed = animal.id;
    g.rt->scenes().gotoScene("GameScene");
    g.advanceUntil([&] { return !g.rt->scenes().isBusy(); }, 3000);
    ASSERT_EQ(g.scene(), "GameScene");
    auto* picture = g.find<engine::Image>("animalBG");
    ASSERT_NE(picture, nullptr);
    // The placeholder check alone would pass with another animal's picture, as long as that file
    // loads; comparing paths catches it.
    EXPECT_EQ(picture->options().path, animal.animalBG);
    EXPECT_THAT(placeholdersOnScreen(g, "round-" + animal.id), ::testing::IsEmpty());
    // Moves to the menu and lets the change finish first, so the round is no longer the current
    // scene when it is removed.
    g.rt->scenes().gotoScene("MainMenuScene");
    g.advanceUntil([&] { return !g.rt->scenes().isBusy(); }, 3000);
    // The round is discarded when left, so the next one is built for its own animal.
    g.rt->scenes().removeScene("GameScene");
  }
  // Runs after the loop, so it covers the console lines of all the rounds together, outside any
  // animal's trace.
  EXPECT_THAT(missingReports(g), ::testing::IsEmpty());
}

}  // namespace
}  // namespace test
