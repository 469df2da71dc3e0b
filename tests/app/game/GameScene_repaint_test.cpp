// Drawing only what changed must give the screen a full redraw gives. The game runs as usual
// (its renderer repaints the changed boxes only) while a second renderer draws every frame
// whole from the same tree; after each frame the two screens must match pixel for pixel.
// A 480x800 screen (1.5 pixels per unit) puts the resampled pictures in play too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/menus/LevelSelectScene.h"
#include "engine/backend/Renderer.h"
#include "engine/display/Objects.h"
#include "engine/widget/Widgets.h"
#include "game_support.h"

namespace {

using engine::Pixels;
using engine::Renderer;
using engine::RendererConfig;

constexpr int kW = 480, kH = 800;
constexpr double kFrame = 1000.0 / 60;

class Repaint : public ::testing::Test {
 protected:
  Repaint()
      : world_({.pixelWidth = kW, .pixelHeight = kH}),
        whole_(world_.rt().assets(), world_.rt().content(),
               RendererConfig{.pixelWidth = kW, .pixelHeight = kH, .partialRedraw = false}) {}

  // One frame of the game, then the same tree drawn whole; the screens compared.
  void frameAndCompare(const std::string& what) {
    engine::Runtime& rt = world_.rt();
    const auto before = rt.renderer().stats().pixelsDrawn;
    rt.step(kFrame);
    drawn_ += rt.renderer().stats().pixelsDrawn - before;
    ++frames_;
    whole_.renderFrame(rt.root());
    const Pixels a = rt.renderer().readFrame(), b = whole_.readFrame();
    ASSERT_EQ(a.data.size(), b.data.size());
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const engine::Color p = a.at(x, y), q = b.at(x, y);
        if (p.r != q.r || p.g != q.g || p.b != q.b)
          FAIL() << what << ", frame " << frames_ << ": pixel " << x << "," << y << " is "
                 << int(p.r) << "," << int(p.g) << "," << int(p.b) << " after the repaint but "
                 << int(q.r) << "," << int(q.g) << "," << int(q.b) << " drawn whole";
      }
  }
  // Share of the screen the game's renderer drew per frame since the last reset.
  double drawnShare() const { return frames_ ? double(drawn_) / frames_ / (kW * kH) : 0; }
  void resetShare() { drawn_ = frames_ = 0; }

  game_test::RoundWorld world_;
  Renderer whole_;
  std::uint64_t drawn_ = 0, frames_ = 0;
};

TEST_F(Repaint, PullingATeat) {
  ASSERT_TRUE(whole_.ok()) << whole_.error();
  game_test::GameScene& round = world_.enter("cow1", 5000);
  engine::Runtime& rt = world_.rt();
  for (int i = 0; i < 3; ++i) frameAndCompare("settling");
  resetShare();
  const engine::Point p = world_.onTeat(2);
  const double h = round.model().animal().teats[1].h;
  rt.input().touch(engine::TouchPhase::Began, 1, p);
  for (int i = 1; i <= 24; ++i) {
    // Down to beyond full stretch (a squirt) and back, twice.
    const double depth = 0.7 * std::abs(std::sin(i * 0.26));
    rt.input().touch(engine::TouchPhase::Moved, 1, {p.x, p.y + depth * h});
    frameAndCompare("pulling");
  }
  rt.input().touch(engine::TouchPhase::Ended, 1, p);
  for (int i = 0; i < 30; ++i) frameAndCompare("after the pull");
  EXPECT_GT(round.model().squirts(), 0) << "the pull never squirted";
  EXPECT_LT(drawnShare(), 0.5) << "the pull redrew most of the screen every frame";
}

TEST_F(Repaint, CountingUpTheBalance) {
  ASSERT_TRUE(whole_.ok()) << whole_.error();
  engine::Runtime& rt = world_.rt();
  while (rt.scenes().overlayName()) {
    rt.scenes().hideOverlay();
    rt.advance(100);
  }
  rt.scenes().gotoScene("LevelSelectScene");
  rt.advance(1500);
  auto* scene = dynamic_cast<app::LevelSelectScene*>(rt.scenes().find("LevelSelectScene"));
  ASSERT_NE(scene, nullptr);
  frameAndCompare("settled");
  resetShare();
  world_.app().user.giveUserCoins(2500);
  scene->updateCoinsAnim(2500);
  for (int i = 0; i < 40 && scene->countUpRunning(); ++i) frameAndCompare("counting up");
  EXPECT_LT(drawnShare(), 0.25) << "the count-up redrew most of the screen every frame";
  for (int i = 0; i < 5; ++i) frameAndCompare("after the count-up");
}

TEST_F(Repaint, ScrollingAList) {
  ASSERT_TRUE(whole_.ok()) << whole_.error();
  engine::Runtime& rt = world_.rt();
  // A list of the game's pictures and labels in a scroll view over the middle of the screen.
  auto& view =
      rt.stage().add<engine::ScrollView>(rt, engine::ScrollViewOptions{.left = 20,
                                                                       .top = 100,
                                                                       .width = 280,
                                                                       .height = 300,
                                                                       .scrollHeight = 1200,
                                                                       .hideBackground = false});
  for (int i = 0; i < 12; ++i) {
    auto& row = view.content().add<engine::Image>(
        rt.assets(),
        engine::ImageOptions{.path = "graphics/bucketBack.png", .width = 40, .height = 40});
    row.x = 10;
    row.y = 10 + 100 * i;
    auto& label = view.content().add<engine::Text>(
        rt.assets(), engine::TextOptions{.text = "row " + std::to_string(i), .size = 18});
    label.x = 70;
    label.y = 20 + 100 * i;
  }
  frameAndCompare("first frame");
  for (int i = 1; i <= 20; ++i) {
    view.scrollTo(i * 13.7);
    frameAndCompare("scrolling");
  }
}

}  // namespace
