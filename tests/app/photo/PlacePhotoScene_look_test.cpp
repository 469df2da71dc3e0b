// How placing and finishing a photo read on the phone and on a tall screen: every label against
// what is drawn under it, and both screens against their reference pictures.
#include "app/photo/Names.h"
#include "photo_support.h"
#include "support/LabelContrast.h"
#include "support/ReferenceImage.h"

namespace photo_test {
namespace {

class PhotoLook : public PhotoTest {};

TEST_F(PhotoLook, PlacementAndFinalLabelsReadAndMatchTheirReferences) {
  for (const test::ReferenceScreen& screen : test::kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    TempDir out;
    auto shot = [&](Game& g, const std::string& name) {
      EXPECT_TRUE(test::screenMatchesReference(*g.rt, out.path(), name + "-" + screen.name));
    };
    auto& g = toPlacement({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    // The feature's scene on screen, not the menu left under it.
    auto onScreen = [&] { return Game::findIn(g.rt->stage(), directorScene()); };
    // "Place Photo" on its plate and "Finish" on its button.
    EXPECT_EQ(expectReadableLabels(*g.rt, out.path() / "label.png", "placement", onScreen()), 2u);
    shot(g, "photo-place");
    ASSERT_TRUE(press("btnFinish"));
    g.advance(400);
    // "Save and Share".
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "final", onScreen()), 1u);
    shot(g, "photo-final");
  }
}

// The home scene's buttons, the chooser's title on its plate, then its purchase panel's Buy and
// No (white, embossed); the home scene and the chooser against their reference pictures.
TEST_F(PhotoLook, HomeAndChooserLabelsReadAndMatchTheirReferences) {
  for (const test::ReferenceScreen& screen : test::kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    TempDir out;
    auto shot = [&](Game& g, const std::string& name) {
      EXPECT_TRUE(test::screenMatchesReference(*g.rt, out.path(), name + "-" + screen.name));
    };
    auto& g = launchWithPhoto({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    // The home scene's "Choose Photo" and "Take Picture" first.
    g.rt->director().gotoScene(app::photo::kHomeScene, engine::SlideEffect::SlideLeft, 250);
    g.advance(400);
    ASSERT_EQ(directorScene(), app::photo::kHomeScene);
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "photo home",
                                   Game::findIn(g.rt->stage(), directorScene())),
              2u);
    shot(g, "photo-home");
    g.rt->director().gotoScene(app::photo::kChooseFrameScene, engine::SlideEffect::SlideLeft, 250);
    g.advance(400);
    ASSERT_EQ(directorScene(), app::photo::kChooseFrameScene);
    auto* view = Game::findIn(g.rt->stage(), directorScene());
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "chooser", view), 1u);
    shot(g, "photo-chooser");
    // Frame 2 is not owned: a tap on it asks before buying.
    const double cx = g.rt->content().width / 2, cy = 240;
    g.touch(engine::TouchPhase::Began, {cx + 90, cy});
    g.advance(20);
    g.touch(engine::TouchPhase::Moved, {cx - 10, cy});
    g.advance(20);
    g.touch(engine::TouchPhase::Ended, {cx - 10, cy});
    g.advance(600);
    g.tapAt({cx, cy});
    g.advance(300);
    auto* panel = inScene("sureGroup");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->alpha, 1);
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "chooser panel", panel), 2u);
  }
}

}  // namespace
}  // namespace photo_test
