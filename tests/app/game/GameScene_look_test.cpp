// How the round's end and its pause read on the phone and on a tall screen: the coin prompt's
// labels against the art under them, and the prompt and the pause menu against their reference
// pictures.
#include "game_support.h"
#include "support/LabelContrast.h"
#include "support/ReferenceImage.h"

namespace game_test {
namespace {

// The prompt with its drawn amount and its glow held still, so the picture depends on the
// layout and the art alone.
void holdPromptStill(GameScene& s) {
  dynamic_cast<engine::Text*>(findNamed(s.view(), "coinAmount"))->setText("10");
  findNamed(s.view(), "coinGlow")->isVisible = false;
}

TEST(RoundLook, CoinPromptLabelsReadAndThePromptMatchesItsReference) {
  for (const test::ReferenceScreen& screen : test::kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    test::TempDir out;
    RoundWorld w({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    GameScene& s = w.enter("cow1");
    w.milkDry();
    w.waitForPrompt();
    ASSERT_TRUE(findNamed(s.view(), "gameOverViewCow")->isVisible);
    // "Double Coins" on its button and "No thanks" on the prompt's art.
    EXPECT_EQ(test::expectReadableLabels(w.rt(), out.path() / "label.png", "coin prompt"), 2u);
    holdPromptStill(s);
    EXPECT_TRUE(
        test::screenMatchesReference(w.rt(), out.path(), std::string("prompt-") + screen.name));
  }
}

TEST(RoundLook, PauseMenuMatchesItsReference) {
  for (const test::ReferenceScreen& screen : test::kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    test::TempDir out;
    RoundWorld w({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    GameScene& s = w.enter("cow1");
    w.tap({23, 30});
    ASSERT_TRUE(findNamed(s.view(), "pauseMenu")->isVisible);
    EXPECT_TRUE(
        test::screenMatchesReference(w.rt(), out.path(), std::string("pause-") + screen.name));
  }
}

}  // namespace
}  // namespace game_test
