// How the menus read on the phone and on a tall screen: a held band looks pushed in, every
// label reads against what is drawn under it, and the menu and the level select match their
// reference pictures.
#include "support/Game.h"
#include "support/LabelContrast.h"
#include "support/ReferenceImage.h"

namespace test {
namespace {

using MenuLookTest = GameTest;

TEST_F(MenuLookTest, AHeldBandShowsItsPressedPictureUntilTheFingerLeavesIt) {
  auto& g = launchToMenuAlone();
  for (int band = 1; band <= 4; ++band) {
    SCOPED_TRACE(band);
    const std::string n = "band" + std::to_string(band);
    const auto b = g.findVisible(n)->contentBounds();
    const engine::Point on{b.x + b.w / 2, b.y + b.h / 2};
    EXPECT_EQ(g.findVisible(n + "Pressed"), nullptr) << "pressed before any touch";
    g.touch(engine::TouchPhase::Began, on, 4);
    g.advance(20);
    EXPECT_NE(g.findVisible(n + "Pressed"), nullptr);
    EXPECT_NE(g.findVisible(n + "Shade"), nullptr);
    // Slid off the band (to the bottom row) and lifted there: back to rest, nothing opened.
    g.touch(engine::TouchPhase::Moved, {on.x, g.rt->content().height - 20}, 4);
    g.advance(20);
    EXPECT_EQ(g.findVisible(n + "Pressed"), nullptr);
    g.touch(engine::TouchPhase::Ended, {on.x, g.rt->content().height - 20}, 4);
    g.advance(300);
    EXPECT_EQ(g.findVisible(n + "Shade"), nullptr);
    ASSERT_EQ(g.scene(), "MainMenuScene");
  }
}

TEST_F(MenuLookTest, MenuAndWorldPanelLabelsReadAndTheMenuMatchesItsReference) {
  for (const ReferenceScreen& screen : kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    auto& g =
        launchToMenuAlone({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    g.advance(1500);
    TempDir out;
    // The help label on its tag.
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "main menu"), 1u);
    EXPECT_TRUE(screenMatchesReference(*g.rt, out.path(), std::string("menu-") + screen.name));

    // The level select's title and Buy buttons, then its purchase panel's Yes and No.
    ASSERT_TRUE(g.tap("band1"));
    g.advance(1200);
    ASSERT_EQ(g.scene(), "LevelSelectScene");
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "level select"), 2u);
    const auto rows = out.path() / "levelselect.png";
    ASSERT_TRUE(g.rt->screenshot(rows));
    EXPECT_TRUE(matchesReference(rows, std::string("levelselect-") + screen.name));
    ASSERT_TRUE(g.tap("buy_goats"));
    g.advance(400);
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "purchase panel",
                                   g.find("sureGroup")),
              2u);
  }
}

// The help's texts are drawn over a picture without words: in the player's language, on the
// title bar and the cards.
TEST_F(MenuLookTest, TheHelpSpeaksThePlayersLanguageOverItsPictureAndMatchesItsReference) {
  struct HelpScreen {
    const char* name;
    int pixelWidth, pixelHeight;
    const char* language;
  };
  for (const HelpScreen& screen :
       {HelpScreen{"phone", 320, 480, "en-US"}, HelpScreen{"android-fhd", 1080, 1920, "en-US"},
        HelpScreen{"phone-ar", 320, 480, "ar-EG"}}) {
    SCOPED_TRACE(screen.name);
    auto& g = launchToMenuAlone({.pixelWidth = screen.pixelWidth,
                                 .pixelHeight = screen.pixelHeight,
                                 .language = screen.language});
    ASSERT_TRUE(g.tap("help"));
    g.advance(600);
    ASSERT_EQ(g.overlay(), "sceneHelpOverlay");
    TempDir out;
    EXPECT_TRUE(screenMatchesReference(*g.rt, out.path(), std::string("help-") + screen.name));
  }
}

}  // namespace
}  // namespace test
