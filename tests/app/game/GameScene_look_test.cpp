// How the round's end and its pause read on the phone and on a tall screen: the coin prompt's
// labels against the art under them, and the prompt and the pause menu against their reference
// pictures.
#include "game_support.h"
#include "support/LabelContrast.h"
#include "support/ReferenceImage.h"

namespace game_test {
namespace {

struct RoundScreenSize {
  const char* name;
  int pixelWidth, pixelHeight;
};

constexpr RoundScreenSize kRoundScreens[] = {{"phone", 320, 480}, {"android-fhd", 1080, 1920}};

// The prompt with its drawn amount and its glow held still, so the picture depends on the
// layout and the art alone.
void holdPromptStill(GameScene& s) {
  dynamic_cast<engine::Text*>(findNamed(s.view(), "coinAmount"))->setText("10");
  findNamed(s.view(), "coinGlow")->isVisible = false;
}

TEST(RoundLook, CoinPromptLabelsReadAndThePromptMatchesItsReference) {
  for (const RoundScreenSize& screen : kRoundScreens) {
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
    const auto png = out.path() / "prompt.png";
    ASSERT_TRUE(w.rt().screenshot(png));
    EXPECT_TRUE(test::matchesReference(png, std::string("prompt-") + screen.name));
  }
}

TEST(RoundLook, PauseMenuMatchesItsReference) {
  for (const RoundScreenSize& screen : kRoundScreens) {
    SCOPED_TRACE(screen.name);
    test::TempDir out;
    RoundWorld w({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    GameScene& s = w.enter("cow1");
    w.tap({23, 30});
    ASSERT_TRUE(findNamed(s.view(), "pauseMenu")->isVisible);
    const auto png = out.path() / "pause.png";
    ASSERT_TRUE(w.rt().screenshot(png));
    EXPECT_TRUE(test::matchesReference(png, std::string("pause-") + screen.name));
  }
}

}  // namespace
}  // namespace game_test
