// How earning coins and the sign-up form read on the phone and on a tall screen: laid out for
// the room they have, every label against what is under it, and against reference pictures.
#include "engine/services/Ads.h"
#include "support/Game.h"
#include "support/LabelContrast.h"
#include "support/ReferenceImage.h"

namespace test {
namespace {

using PrizesLookTest = GameTest;

engine::Rect shownBounds(Game& g, const std::string& name) {
  auto* o = g.findVisible(name);
  EXPECT_NE(o, nullptr) << name;
  return o ? o->contentBounds() : engine::Rect{};
}

TEST_F(PrizesLookTest, EarnCoinsAndTheFormFitTheirRoomReadAndMatchTheirReferences) {
  // A video is offered only where the game reaches its server.
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  for (const ReferenceScreen& screen : kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    auto& g = launchToMenu({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    const double h = g.rt->content().height;
    TempDir out;
    auto shot = [&](const std::string& name) {
      EXPECT_TRUE(screenMatchesReference(*g.rt, out.path(), name + "-" + screen.name));
    };

    // Earning coins: the panel (and the play button in its middle) centred below the title.
    g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
    ASSERT_TRUE(g.tap("band3"));
    g.advance(800);
    ASSERT_EQ(g.scene(), "EarnCoinsScene") << (g.alert() ? g.alert()->message : "no alert");
    const auto play = shownBounds(g, "btnPlay");
    EXPECT_NEAR(play.y + play.h / 2, (130 + h) / 2, 1e-6);
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "earn coins"), 1u);
    shot("earncoins");
    ASSERT_TRUE(g.tap("btnPlay"));
    g.rt->ads().closeShowing();
    g.settle(300);
    ASSERT_TRUE(g.find("rewardGroup")->isVisible);
    // "ok" and "No Thanks" on their buttons.
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "earn coins reward"), 3u);
    shot("earncoins-reward");
    ASSERT_TRUE(g.tap("back"));
    g.advance(800);
    ASSERT_EQ(g.scene(), "MainMenuScene");

    // The form: from its first field to its legal notice, in the middle of the room between the
    // header and the links (on the phone that room is all taken).
    ASSERT_TRUE(g.tap("profile"));
    g.advance(800);
    ASSERT_EQ(g.overlay(), "SignUpScene");
    const double above = shownBounds(g, "first").y -
                         (shownBounds(g, "signupHeader").y + shownBounds(g, "signupHeader").h + 10);
    const double below = shownBounds(g, "privacyLink").y -
                         (shownBounds(g, "legalNotice").y + shownBounds(g, "legalNotice").h);
    // (the first field sits 2 units inside its box)
    if (h > 480) {
      EXPECT_NEAR(above - 2, below, 0.5);
    }
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "sign-up"), 1u);
    shot("signup");
  }
}

}  // namespace
}  // namespace test
