// Pictures at their on-screen pixel size, texts at device pixels, and frames that draw only what
// changed, on the real headless software renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// 1080 x 1920 shows content at three pixels per unit: "@2x" files are drawn 1.5 times larger.
constexpr int kFhdW = 1080, kFhdH = 1920;

TEST(DisplayResample, PictureResampledOnceWithAFilterAndThenBlitted) {
  DisplayFixture f(kFhdW, kFhdH);
  writePng(f.resource("graphics/tile.png"), 20, 20, kRed, kBlue);
  writePng(f.resource("graphics/tile@2x.png"), 40, 40, kRed, kBlue);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/tile.png"});
  img.setReferencePoint(RefPoint::TopLeft);
  img.x = img.y = 100;
  Pixels px;
  for (int i = 0; i < 3; ++i) px = f.frame();
  const RenderStats st = f.renderer().stats();
  EXPECT_EQ(st.imageLoads, 1u);
  EXPECT_EQ(st.resamples, 1u);
  EXPECT_EQ(st.scaledDraws, 0u) << "a steady picture was stretched while drawing";
  // 60 pixels wide from 40: where red meets blue a filter mixes them; stretching by repeating
  // pixels would give pure red next to pure blue.
  bool mixed = false;
  for (int x = 300; x < 360; ++x) {
    const Color c = px.at(x, 330);
    mixed |= c.r > 40 && c.b > 40;
  }
  EXPECT_TRUE(mixed) << "no blended pixel at the colour edge";
  EXPECT_TRUE(near(px.at(305, 330), kRed));
  EXPECT_TRUE(near(px.at(355, 330), kBlue));
  EXPECT_TRUE(near(px.at(299, 330), kBlack));
}

TEST(DisplayResample, ChangingSizeIsStretchedUntilItHolds) {
  DisplayFixture f(kFhdW, kFhdH);
  writePng(f.resource("graphics/tile@2x.png"), 40, 40, kRed);
  writePng(f.resource("graphics/tile.png"), 20, 20, kRed);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/tile.png"});
  f.frame();
  const RenderStats first = f.renderer().stats();
  for (int i = 1; i <= 10; ++i) {
    img.xScale = img.yScale = 1 + 0.1 * i;  // a tween
    f.frame();
  }
  const RenderStats tweened = f.renderer().stats();
  EXPECT_EQ(tweened.resamples, first.resamples) << "each step of the tween was resampled";
  EXPECT_GE(tweened.scaledDraws, first.scaledDraws + 9);
  for (int i = 0; i < 5; ++i) f.frame();
  const RenderStats held = f.renderer().stats();
  EXPECT_EQ(held.resamples, tweened.resamples + 1);
  EXPECT_LE(held.scaledDraws, tweened.scaledDraws + 1);
}

TEST(DisplayResample, TextsDrawnAtTheirRasterSize) {
  for (auto [w, h] : {std::pair{kFhdW, kFhdH}, {480, 800}, {750, 1334}}) {
    SCOPED_TRACE(w);
    DisplayFixture f(w, h);
    for (int i = 0; i < 4; ++i) {
      auto& t =
          f.stage().add<Text>(f.assets(), TextOptions{.text = "Buckets: " + std::to_string(i * 7),
                                                      .font = "DejaVu Sans",
                                                      .size = 13.0 + i * 2.5});
      t.x = 37.3 + i;
      t.y = 50.7 * (i + 1);
    }
    f.frame();
    EXPECT_EQ(f.renderer().stats().scaledDraws, 0u) << "a text was stretched to its box";
  }
}

// The budget follows the screen, and a picture the screen stopped showing is let go after a
// while even when the budget has room for it.
TEST(DisplayResample, PicturesNoLongerShownAreReleased) {
  EXPECT_EQ(pictureBudgetFor(320, 480), std::size_t{12} << 20);
  EXPECT_EQ(pictureBudgetFor(1080, 1920), std::size_t{3} * 1080 * 1920 * 4);
  EXPECT_EQ(pictureBudgetFor(2048, 2732), std::size_t{32} << 20);
  DisplayFixture f(kFhdW, kFhdH);
  writePng(f.resource("graphics/big.png"), 300, 300, kRed);
  auto& shown = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/big.png"});
  auto& turned = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/big.png"});
  turned.rotation = 20;
  turned.xScale = 1.5;
  f.frame();
  f.frame();
  EXPECT_GT(f.renderer().stats().pictureBytes, 0u);
  shown.isVisible = turned.isVisible = false;
  for (int i = 0; i < 320; ++i) f.renderer().renderFrame(f.stage());
  EXPECT_EQ(f.renderer().stats().pictureBytes, 0u);
  // Shown again, it is made again.
  shown.isVisible = true;
  EXPECT_TRUE(near(f.at(f.frame(), shown.x, shown.y), kRed));
}

// Pictures of a screen left go by the frames' clock, not by how many frames were drawn: a game
// at rest draws a frame now and then, a busy one many in a second.
TEST(DisplayResample, PicturesLeftGoByTheClock) {
  struct Case {
    const char* what;
    int frames;
    double msApart;
    bool released;
  };
  for (const Case c : {Case{"a game at rest: two frames six seconds apart", 2, 6000, true},
                       Case{"320 frames within three seconds", 320, 10, false}}) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    writePng(f.resource("graphics/big.png"), 100, 100, kRed);
    auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/big.png"});
    double now = 1000;
    f.renderer().setTime(now);
    f.renderer().renderFrame(f.stage());
    ASSERT_GT(f.renderer().stats().pictureBytes, 0u);
    img.isVisible = false;
    for (int i = 0; i < c.frames; ++i) {
      now += c.msApart;
      f.renderer().setTime(now);
      f.renderer().renderFrame(f.stage());
    }
    EXPECT_EQ(f.renderer().stats().pictureBytes == 0, c.released);
  }
}

// Scaled while its size changed, then held at one size: the resampled copy stays, the file's
// full-size pixels it was scaled from go.
TEST(DisplayResample, SteadyPictureKeepsOnlyItsResampledCopy) {
  DisplayFixture f(kFhdW, kFhdH);
  writePng(f.resource("graphics/big.png"), 400, 400, kRed);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/big.png"});
  img.setReferencePoint(RefPoint::TopLeft);
  img.x = img.y = 0;
  double now = 0;
  auto frame = [&] {
    f.renderer().setTime(now += 1000.0 / 60);
    f.renderer().renderFrame(f.stage());
  };
  frame();
  for (int i = 1; i <= 5; ++i) {
    img.xScale = img.yScale = 0.2 + 0.02 * i;  // a tween: scaled from the full-size pixels
    frame();
  }
  ASSERT_GT(f.renderer().stats().scaledDraws, 0u);
  for (int i = 0; i < 400; ++i) frame();
  const std::size_t held = f.renderer().stats().pictureBytes;
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, std::size_t{400} * 400 * 4) << "the full-size pixels are still held";
  frame();
  EXPECT_TRUE(near(f.at(f.renderer().readFrame(), 10, 10), kRed));
}

// A picture decoded to size it but never drawn lets its pixels go after a while, and is
// decoded again when it is drawn after all.
TEST(DisplayResample, PicturesNeverDrawnGiveUpTheirPixels) {
  DisplayFixture f(kFhdW, kFhdH);
  writePng(f.resource("graphics/pressed.png"), 50, 50, kBlue);
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/pressed.png"});
  img.setReferencePoint(RefPoint::TopLeft);
  img.x = img.y = 0;
  img.isVisible = false;
  f.frame();
  EXPECT_EQ(f.assets().releaseUndrawn(1000, 5000), 0u);
  EXPECT_EQ(f.assets().releaseUndrawn(4000, 5000), 0u) << "let go before its time";
  EXPECT_GE(f.assets().releaseUndrawn(6000, 5000), std::size_t{50} * 50 * 3);
  EXPECT_FALSE(img.info().surface);
  EXPECT_EQ(img.localBounds().w, 50) << "its size is still known";
  img.isVisible = true;
  EXPECT_TRUE(near(f.at(f.frame(), 20, 20), kBlue));
}

// A JPEG of one colour: no alpha at all.
void writeJpeg(const std::filesystem::path& p, int w, int h, Color c) {
  std::filesystem::create_directories(p.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, c.r, c.g, c.b));
  IMG_SaveJPG(s, p.c_str(), 95);
  SDL_FreeSurface(s);
}

// What an opaque picture over the whole screen hides is neither drawn nor held, and is drawn
// again once the cover goes; a cover that lets anything through, or leaves an edge, hides
// nothing.
TEST(DisplayResample, WhatAnOpaquePictureHidesIsNotHeld) {
  struct Case {
    const char* what;
    const char* file;
    double alpha, scale;
    bool hides;
  };
  for (const Case c :
       {Case{"opaque, over the whole screen", "graphics/cover.jpg", 1, 1, true},
        Case{"faded", "graphics/cover.jpg", 0.5, 1, false},
        Case{"a file with alpha, all of it opaque", "graphics/cover.png", 1, 1, true},
        Case{"a file with alpha letting some through", "graphics/half.png", 1, 1, false},
        Case{"short of an edge", "graphics/cover.jpg", 1, 0.9, false}}) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    writePng(f.resource("graphics/under.png"), 100, 100, kRed);
    writeJpeg(f.resource("graphics/cover.jpg"), 90, 160, kGreen);
    writePng(f.resource("graphics/cover.png"), 90, 160, kGreen);
    writePng(f.resource("graphics/half.png"), 90, 160, kGreen, Color{0, 255, 0, 250});
    auto& under = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/under.png"});
    under.setReferencePoint(RefPoint::TopLeft);
    under.x = under.y = 10;
    const ContentArea& area = f.content();
    auto& cover = f.stage().add<Image>(
        f.assets(),
        ImageOptions{.path = c.file, .width = area.viewableWidth, .height = area.viewableHeight});
    cover.setReferencePoint(RefPoint::TopLeft);
    cover.x = area.screenOriginX;
    cover.y = area.screenOriginY;
    cover.alpha = c.alpha;
    cover.xScale = cover.yScale = c.scale;
    double now = 0;
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        f.renderer().setTime(now += 1000.0 / 60);
        f.renderer().renderFrame(f.stage());
      }
      return f.renderer().readFrame();
    };
    const Pixels covered = frames(400);
    const std::size_t withUnder = f.renderer().stats().pictureBytes;
    if (c.alpha < 1) {
      const Color mixed = f.at(covered, 20, 20);
      EXPECT_TRUE(mixed.r > 40 && mixed.g > 40) << ::testing::PrintToString(mixed);
    } else {
      EXPECT_TRUE(near(f.at(covered, 20, 20), kGreen));
    }
    under.isVisible = false;
    frames(400);
    EXPECT_EQ(f.renderer().stats().pictureBytes == withUnder, c.hides)
        << "held under the cover: " << withUnder - f.renderer().stats().pictureBytes;
    under.isVisible = true;
    cover.isVisible = false;
    EXPECT_TRUE(near(f.at(frames(1), 20, 20), kRed)) << "not drawn again once uncovered";
  }
}

TEST(DisplayResample, PicturesStayWithinTheirBudget) {
  DisplayFixture f(kFhdW, kFhdH);
  writePng(f.resource("graphics/tile@2x.png"), 40, 40, kRed);
  writePng(f.resource("graphics/tile.png"), 20, 20, kRed);
  constexpr std::size_t kBudget = 400 << 10;
  Renderer r(f.assets(), f.content(),
             RendererConfig{.pixelWidth = kFhdW, .pixelHeight = kFhdH, .pictureBudget = kBudget});
  auto& img = f.stage().add<Image>(f.assets(), ImageOptions{.path = "graphics/tile.png"});
  // Shown at one size after another, each held for a few frames: older sizes make way.
  int sizes = 0;
  for (int size = 20; size <= 50; size += 2, ++sizes) {
    img.xScale = img.yScale = size / 20.0;
    for (int i = 0; i < 3; ++i) r.renderFrame(f.stage());
    EXPECT_LE(r.stats().pictureBytes, kBudget) << size;
  }
  // Every size was resampled (none was too big to keep), more than the budget holds at once.
  EXPECT_EQ(r.stats().resamples, static_cast<std::uint64_t>(sizes));
  EXPECT_TRUE(near(r.readFrame().at(10, 10), kRed));
}

TEST(DisplayResample, OnlyWhatChangedIsDrawnAgain) {
  DisplayFixture f(kFhdW, kFhdH);
  auto& back = f.stage().add<RectShape>(360, 640, ShapeStyle{.fill = kGreen});
  back.setReferencePoint(RefPoint::TopLeft);
  auto& dot = f.stage().add<RectShape>(10, 10, ShapeStyle{.fill = kRed});
  dot.x = dot.y = 100;
  f.frame();
  auto drawn = [&] { return f.renderer().stats().pixelsDrawn; };
  const auto full = drawn();
  EXPECT_EQ(full, std::uint64_t(kFhdW) * kFhdH);
  f.frame();
  EXPECT_EQ(drawn(), full) << "an unchanged frame was drawn";
  dot.x += 5;
  const Pixels px = f.frame();
  // The old and the new place of the dot only.
  EXPECT_LT(drawn() - full, 60u * 60u);
  EXPECT_TRUE(near(f.at(px, 105, 100), kRed));
  EXPECT_TRUE(near(f.at(px, 98, 100), kGreen));
}

// The frame's unchanging bottom is kept aside and the changed boxes are drawn over it; whatever
// changes, above or below that split, the screen must be what a renderer drawing every frame
// whole shows, and a steady bottom must not be drawn again.
TEST(DisplayResample, DrawingOverTheKeptBottomMatchesAWholeRedraw) {
  DisplayFixture f(480, 800);  // 1.5 pixels per unit: resampled and stretched pictures
  writePng(f.resource("graphics/back.png"), 160, 240, {200, 120, 40, 255}, Color{40, 90, 200, 160});
  writePng(f.resource("graphics/tile.png"), 20, 30, {250, 250, 250, 200}, kRed);
  writePng(f.resource("graphics/mask.png"), 40, 40, kWhite, kBlack);
  Renderer whole(f.assets(), f.content(),
                 RendererConfig{.pixelWidth = 480, .pixelHeight = 800, .partialRedraw = false});
  Group& stage = f.stage();
  auto& back = stage.add<Image>(
      f.assets(), ImageOptions{.path = "graphics/back.png", .width = 320, .height = 480});
  back.setReferencePoint(RefPoint::TopLeft);
  auto& shade = stage.add<RectShape>(200, 60, ShapeStyle{.fill = {0, 0, 0, 90}});
  shade.x = 160;
  shade.y = 300;
  Group& masked = stage.add<Group>();
  auto& maskedTile = masked.add<Image>(
      f.assets(), ImageOptions{.path = "graphics/tile.png", .width = 40, .height = 40});
  auto mask = std::make_unique<Image>(f.assets(), ImageOptions{.path = "graphics/mask.png"});
  masked.setMask(std::move(mask));
  // Under the pulled picture, so that its boxes show what the backdrop holds of the group.
  masked.x = 150;
  masked.y = 215;
  auto& label =
      stage.add<Text>(f.assets(), TextOptions{.text = "12", .font = "DejaVu Sans", .size = 20});
  label.x = 250;
  label.y = 60;
  auto& pulled = stage.add<Image>(
      f.assets(), ImageOptions{.path = "graphics/tile.png", .width = 30, .height = 45});
  pulled.setReferencePoint(RefPoint::TopCenter);
  pulled.x = 150;
  pulled.y = 200;

  int frame = 0;
  auto compare = [&](const char* what) {
    ++frame;
    const Pixels a = f.frame();
    whole.renderFrame(stage);
    const Pixels b = whole.readFrame();
    ASSERT_EQ(a.data.size(), b.data.size());
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const Color p = a.at(x, y), q = b.at(x, y);
        if (p.r != q.r || p.g != q.g || p.b != q.b)
          FAIL() << what << ", frame " << frame << ": pixel " << x << "," << y << " differs "
                 << int(p.r) << "," << int(p.g) << "," << int(p.b) << " vs " << int(q.r) << ","
                 << int(q.g) << "," << int(q.b);
      }
  };
  auto pull = [&](int i) { pulled.yScale = 1 + 0.4 * std::abs(std::sin(i * 0.3)); };

  compare("first frame");
  for (int i = 1; i <= 12; ++i) {
    pull(i);
    compare("the top pulled");
  }
  const auto kept = f.renderer().stats().backdropPixels;
  for (int i = 13; i <= 20; ++i) {
    pull(i);
    compare("the top pulled on");
  }
  EXPECT_EQ(f.renderer().stats().backdropPixels, kept) << "the steady bottom was drawn again";

  // Changes under the pulled picture, each while it keeps moving, from the top down (each moves
  // the split lower).
  const std::vector<std::pair<const char*, std::function<void(int)>>> changes = {
      {"the text changing", [&](int i) { label.setText(std::to_string(12 + i)); }},
      {"the shade moving", [&](int i) { shade.x = 160 + i; }},
      {"a picture in the masked group moving", [&](int i) { maskedTile.x = i % 7; }},
      {"the background fading", [&](int i) { back.alpha = 1 - 0.05 * (i % 5); }},
      {"the shade gone", [&](int) { shade.isVisible = false; }},
      {"the pulled picture let go", [&](int) { pulled.yScale = 1; }},
  };
  for (const auto& [what, change] : changes)
    for (int i = 1; i <= 4; ++i) {
      pull(i);
      change(i);
      compare(what);
    }
  for (int i = 0; i < 10; ++i) compare("settled");
}

// Where two frames differ, or nothing.
std::string firstDifference(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.data.size() != b.data.size())
    return "sizes differ";
  const Color *p = a.data.data(), *q = b.data.data();
  for (std::size_t i = 0; i < a.data.size(); ++i)
    if (p[i].r != q[i].r || p[i].g != q[i].g || p[i].b != q[i].b)
      return "pixel " + std::to_string(i % a.width) + "," + std::to_string(i / a.width);
  return {};
}

// Frames that change everywhere (every picture moving, the bottom one too) are drawn whole
// without being compared with the last one; the pixels stay those of a whole redraw, a picture
// that keeps changing size is still stretched rather than resampled each frame, and once
// everything stops only what changes is drawn again.
TEST(DisplayResample, FramesThatChangeEverywhereAndThenSettle) {
  DisplayFixture f(360, 600);  // 1.125 pixels per unit: resampled and stretched pictures
  writePng(f.resource("graphics/tile.png"), 20, 30, {250, 250, 250, 200}, kRed);
  writePng(f.resource("graphics/mask.png"), 40, 40, kWhite, kBlack);
  Renderer whole(f.assets(), f.content(),
                 RendererConfig{.pixelWidth = 360, .pixelHeight = 600, .partialRedraw = false});
  Group& stage = f.stage();
  std::vector<Image*> tiles;
  for (int i = 0; i < 80; ++i) {
    auto& t = stage.add<Image>(f.assets(), ImageOptions{.path = "graphics/tile.png"});
    t.setReferencePoint(RefPoint::TopLeft);
    tiles.push_back(&t);
  }
  Group& masked = stage.add<Group>();
  auto& maskedTile = masked.add<Image>(
      f.assets(), ImageOptions{.path = "graphics/tile.png", .width = 40, .height = 40});
  masked.setMask(std::make_unique<Image>(f.assets(), ImageOptions{.path = "graphics/mask.png"}));
  masked.x = 200;
  masked.y = 300;
  auto& label =
      stage.add<Text>(f.assets(), TextOptions{.text = "0", .font = "DejaVu Sans", .size = 20});
  label.x = 60;
  label.y = 40;
  auto& pulled = stage.add<Image>(
      f.assets(), ImageOptions{.path = "graphics/tile.png", .width = 30, .height = 45});
  pulled.x = 160;
  pulled.y = 240;
  auto place = [&](int frame) {
    for (int i = 0; i < 80; ++i) {
      tiles[i]->x = (i * 37 + frame * 3) % 300;
      tiles[i]->y = (i * 53 + frame * 2) % 450;
    }
    maskedTile.x = frame % 9;
    label.setText(std::to_string(frame));
    pulled.yScale = 1 + 0.4 * std::abs(std::sin(frame * 0.3));
  };
  auto compare = [&](const std::string& what) {
    const Pixels a = f.frame();
    whole.renderFrame(stage);
    const std::string d = firstDifference(a, whole.readFrame());
    EXPECT_EQ(d, "") << what;
    return d.empty();
  };

  place(0);
  compare("first frame");
  const auto resampled = f.renderer().stats().resamples;
  for (int i = 1; i < 22; ++i) {
    place(i);
    if (!compare("everything moving, frame " + std::to_string(i))) return;
  }
  // A size the pulled picture happens to keep for two frames is resampled, not every size.
  EXPECT_LT(f.renderer().stats().resamples - resampled, 5u)
      << "the pulled picture was resampled each frame";
  for (int i = 0; i < 20; ++i)
    if (!compare("settled, frame " + std::to_string(i))) return;
  const auto drawn = f.renderer().stats().pixelsDrawn;
  compare("settled");
  EXPECT_EQ(f.renderer().stats().pixelsDrawn, drawn) << "a settled frame was drawn again";
  tiles[5]->x += 4;
  compare("one picture moved");
  EXPECT_LT(f.renderer().stats().pixelsDrawn - drawn, 360u * 600u / 10u);
}

}  // namespace
}  // namespace engine
