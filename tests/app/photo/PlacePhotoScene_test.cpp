// Placing the photo under the frame: gestures through the test driver's touches, the tracker's
// points, the frame's see-through look, Finish and the way back.
#include "app/photo/PlacePhotoScene.h"

#include <algorithm>
#include <cmath>

#include "photo_support.h"

namespace photo_test {
namespace {

using engine::Point;

struct Pose {
  double x, y, scale, rotation;
};

Pose poseOf(const engine::DisplayObject& o) { return {o.x, o.y, o.xScale, o.rotation}; }

void expectPose(const Pose& got, const Pose& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.scale, want.scale, tol / 100) << what;
  EXPECT_NEAR(got.rotation, want.rotation, tol) << what;
}

class Placement : public PhotoTest {};

// Every gesture starts from the photo centred at (160, 240), scale 1, angle 0.
TEST_F(Placement, GesturesMoveScaleAndTurnThePhoto) {
  struct Step {
    const char* phase;
    int id;
    Point from, to;  // a move goes from `from` to `to`; other phases act at `from`
    int steps = 6;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Pose want;
  };
  const Case cases[] = {
      {"one finger 50 right",
       {{"began", 1, {150, 250}, {}}, {"moved", 1, {150, 250}, {200, 250}}},
       {210, 240, 1, 0}},
      // Midpoint (200, 240): the photo's centre, 40 left of it, ends 80 left of it.
      {"two fingers to twice their distance",
       {{"began", 1, {150, 240}, {}},
        {"began", 2, {250, 240}, {}},
        {"moved", 1, {150, 240}, {100, 240}},
        {"moved", 2, {250, 240}, {300, 240}}},
       {120, 240, 2, 0}},
      // Both fingers a quarter turn clockwise about (200, 240), moved together frame by frame.
      {"two fingers turned 90 degrees",
       {{"began", 1, {150, 240}, {}}, {"began", 2, {250, 240}, {}}, {"turn", 0, {200, 240}, {}}},
       {200, 200, 1, 90}},
      // The second finger's landing and its first small move: no jump.
      {"a second finger lands",
       {{"began", 1, {150, 250}, {}},
        {"moved", 1, {150, 250}, {170, 250}},
        {"began", 2, {250, 250}, {}}},
       {180, 240, 1, 0}},
      // A finger lifted from a pinch: the other finger's next move takes a fresh snapshot, and
      // from there it drags the photo on from where it was.
      {"a finger lifts from a pinch",
       {{"began", 1, {150, 240}, {}},
        {"began", 2, {250, 240}, {}},
        {"moved", 1, {150, 240}, {100, 240}},
        {"moved", 2, {250, 240}, {300, 240}},
        {"ended", 2, {300, 240}, {}},
        {"moved", 1, {100, 240}, {101, 240}, 1},
        {"moved", 1, {101, 240}, {111, 240}}},
       {130, 240, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& g = toPlacement();
    auto* holder = inScene("photoHolder");
    ASSERT_NE(holder, nullptr);
    expectPose(poseOf(*holder), {160, 240, 1, 0}, 1e-9, "start");
    for (const auto& s : c.steps) {
      const Pose before = poseOf(*holder);
      if (std::string(s.phase) == "moved") {
        move(s.id, s.from, s.to, s.steps);
      } else if (std::string(s.phase) == "turn") {
        for (int i = 1; i <= 18; ++i) {
          const double a = i * 5 * M_PI / 180;
          const Point c0 = s.from;
          drive({{"op", "touch"},
                 {"phase", "moved"},
                 {"id", 1},
                 {"x", c0.x - 50 * std::cos(a)},
                 {"y", c0.y - 50 * std::sin(a)}});
          touch("moved", 2, {c0.x + 50 * std::cos(a), c0.y + 50 * std::sin(a)});
        }
      } else {
        touch(s.phase, s.id, s.from);
        // Fingers coming down or lifting never move the photo.
        expectPose(poseOf(*holder), before, 1e-9,
                   std::string(s.phase) + " of finger " + std::to_string(s.id));
      }
    }
    expectPose(poseOf(*holder), c.want, 0.01, "end");
    (void)g;
  }
}

// Pinch after pinch, turning a little each time, on the large phone: the photo stops growing at
// 8 screen pixels per pixel of its own, still moves and turns there, and is drawn all the while
// (only what the frame's window shows of it, not the whole enlarged picture).
TEST_F(Placement, PinchingFarPastThePhotosPixelsStopsAtItsBound) {
  auto& g = toPlacement({.pixelWidth = 1080, .pixelHeight = 1920});
  auto* holder = inScene("photoHolder");
  ASSERT_NE(holder, nullptr);
  const double bound = app::photo::PlacePhotoScene::kMaxPixelZoom;  // the photo is saved at 3x
  for (int pinch = 0; pinch < 4; ++pinch) {
    const double turn = 0.2 * (pinch + 1);
    // Far enough apart that the second finger does not land on the first one's point.
    touch("began", 1, {100, 240});
    touch("began", 2, {220, 240});
    for (int i = 1; i <= 8; ++i) {
      const double r = 60 + 12.5 * i, a = turn * i / 8;
      drive({{"op", "touch"},
             {"phase", "moved"},
             {"id", 1},
             {"x", 160 - r * std::cos(a)},
             {"y", 240 - r * std::sin(a)}});
      touch("moved", 2, {160 + r * std::cos(a), 240 + r * std::sin(a)});
    }
    touch("ended", 1, {160, 240});
    touch("ended", 2, {160, 240});
  }
  EXPECT_LE(holder->xScale, bound + 1e-9);
  EXPECT_NEAR(holder->xScale, bound, 1e-6) << "four pinches of 2.7 times reach the bound";
  EXPECT_NE(std::fmod(holder->rotation, 90.0), 0) << "the photo is turned";
  const double before = holder->rotation;
  // At the bound a pinch still turns the photo.
  touch("began", 1, {110, 240});
  touch("began", 2, {210, 240});
  touch("moved", 2, {160, 290});
  touch("moved", 1, {160, 190});
  EXPECT_NEAR(holder->rotation - before, 90, 1e-6);
  EXPECT_LE(holder->xScale, bound + 1e-9);
  touch("ended", 1, {160, 190});
  touch("ended", 2, {160, 290});

  const engine::Pixels px = g.rt->renderer().readFrame();
  const engine::Color c = px.at(540, 240 * 3);
  int nearest = 1 << 30;
  for (const engine::Color q : {kRed, kGreen, kBlue, kYellow})
    nearest = std::min(nearest, std::abs(c.r - q.r) + std::abs(c.g - q.g) + std::abs(c.b - q.b));
  EXPECT_LT(nearest, 40) << "the photo is drawn under the frame: " << int(c.r) << "," << int(c.g)
                         << "," << int(c.b);
  EXPECT_LT(g.rt->renderer().stats().pictureBytes, std::size_t{64} << 20);
}

TEST_F(Placement, FrameSeeThroughWhileAFingerIsDown) {
  toPlacement();
  auto* frame = inScene("frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->alpha, 1);
  touch("began", 1, {150, 240});
  EXPECT_DOUBLE_EQ(frame->alpha, app::photo::PlacePhotoScene::FRAME_TOUCH_ALPHA);
  touch("began", 2, {220, 240});
  touch("ended", 2, {220, 240});
  EXPECT_EQ(frame->alpha, 1) << "any finger lifting restores the frame";
  touch("ended", 1, {150, 240});
  EXPECT_EQ(frame->alpha, 1);
}

TEST_F(Placement, FingerLandingOnAPointTakesItOver) {
  toPlacement();
  auto* holder = inScene("photoHolder");
  ASSERT_NE(holder, nullptr);
  touch("began", 1, {100, 240});
  EXPECT_EQ(touchPoints(), 1u);
  // Within the point's radius of 25: no second point, the point jumps to the new finger.
  touch("began", 2, {120, 240});
  EXPECT_EQ(touchPoints(), 1u);
  EXPECT_NEAR(holder->x, 180, 1e-9);
  // The first finger no longer moves anything; the second one does.
  move(1, {100, 240}, {60, 240});
  EXPECT_NEAR(holder->x, 180, 1e-9);
  move(2, {120, 240}, {130, 260});
  EXPECT_NEAR(holder->x, 190, 1e-9);
  EXPECT_NEAR(holder->y, 260, 1e-9);
  touch("ended", 2, {130, 260});
  EXPECT_EQ(touchPoints(), 0u);
  touch("ended", 1, {60, 240});
  EXPECT_NEAR(holder->x, 190, 1e-9);
}

// On a tall screen too the photo starts in the frame's opening (at 240, where the frame is, not
// at the content's centre below it), and the overlay's shade runs on to the bottom.
TEST_F(Placement, StartsInTheFramesOpeningOnATallScreen) {
  toPlacement({.pixelWidth = 1080, .pixelHeight = 1920});
  const auto& c = game_->rt->content();
  ASSERT_GT(c.height, 480);
  auto* holder = inScene("photoHolder");
  auto* frame = inScene("frame");
  ASSERT_TRUE(holder && frame);
  EXPECT_EQ(holder->x, c.width / 2);
  EXPECT_EQ(holder->y, 240);
  EXPECT_EQ(frame->x, c.width / 2);
  EXPECT_EQ(frame->y, 240);
  // Everything but the frame's square is shaded: below the overlay and beside it.
  auto* below = inScene("overlayBelow");
  ASSERT_NE(below, nullptr);
  EXPECT_NEAR(below->contentBounds().y, 480, 1e-6);
  EXPECT_NEAR(below->contentBounds().y + below->contentBounds().h, c.height, 1e-6);
  if (c.width > 320) {
    auto* left = inScene("overlayLeft");
    auto* right = inScene("overlayRight");
    ASSERT_TRUE(left && right);
    EXPECT_NEAR(left->contentBounds().x + left->contentBounds().w, c.width / 2 - 160, 1e-6);
    EXPECT_NEAR(right->contentBounds().x, c.width / 2 + 160, 1e-6);
  }
}

// An untouched 4:3 photo leaves strips of the frame's opening bare above and below it: there
// the composite shows the frame's own background (near white for frame 1), never black.
TEST_F(Placement, BarePartsOfTheSquareShowTheFramesBackground) {
  struct Screen {
    int w, h;
  };
  for (const Screen screen : {Screen{320, 480}, Screen{1080, 1920}}) {
    SCOPED_TRACE(screen.w);
    auto& g = toPlacement({.pixelWidth = screen.w, .pixelHeight = screen.h});
    ASSERT_TRUE(press("btnFinish"));
    g.advance(400);
    const auto saved = g.rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents);
    SDL_Surface* raw = IMG_Load(saved.c_str());
    ASSERT_NE(raw, nullptr) << IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    // The photo covers 40..280 of the square's 320; the opening begins at 34 and ends at 286.
    for (double y : {37.0, 283.0}) {
      const auto* px = static_cast<const std::uint8_t*>(s->pixels) +
                       static_cast<int>(y / 320 * s->h) * s->pitch + (s->w / 2) * 4;
      EXPECT_GT(std::min({px[0], px[1], px[2]}), 200)
          << "at " << y << ": " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    }
    SDL_FreeSurface(s);
  }
}

// Leaving closes the gate: fingers that come down on the sliding view make no points, and a
// finger still down when the player left loses its point without moving the photo.
TEST_F(Placement, TouchesAfterLeavingMakeNoPoints) {
  for (const char* exit : {"btnFinish", "back"}) {
    SCOPED_TRACE(exit);
    auto& g = toPlacement();
    auto* holder = inScene("photoHolder");
    ASSERT_NE(holder, nullptr);
    touch("began", 1, {100, 200});
    EXPECT_EQ(touchPoints(), 1u);
    ASSERT_TRUE(press(exit));
    EXPECT_FALSE(g.app->photoSession.canAddTouch);
    const Pose left = poseOf(*holder);
    touch("began", 2, {200, 260});
    move(1, {100, 200}, {140, 200});
    EXPECT_EQ(touchPoints(), 0u);
    expectPose(poseOf(*holder), left, 1e-9, "after leaving");
    g.advance(400);
    touch("began", 3, {160, 240});
    EXPECT_EQ(touchPoints(), 0u);
  }
}

TEST_F(Placement, FinishRendersTheFramedPhotoAndGoesOn) {
  auto& g = toPlacement();
  const auto saved = g.rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents);
  ASSERT_FALSE(fs::exists(saved));
  ASSERT_TRUE(press("btnFinish"));
  g.advance(400);
  EXPECT_EQ(directorScene(), app::photo::kFinalizeScene);
  ASSERT_TRUE(fs::exists(saved));
  // The composite is the frame's square, clipped by the mask, at the screen's pixel density.
  engine::Image shown(g.rt->assets(), {.path = "saved.jpg", .base = engine::BaseDir::Documents});
  EXPECT_FALSE(shown.isPlaceholder());
  EXPECT_NEAR(shown.width(), 320, 1);
  EXPECT_NEAR(shown.height(), 320, 1);
}

// A composite that cannot be written keeps the player here rather than showing an old picture.
TEST_F(Placement, FinishThatCannotSaveStays) {
  auto& g = toPlacement();
  fs::create_directories(g.rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents) / "x");
  ASSERT_TRUE(press("btnFinish"));
  g.advance(400);
  EXPECT_EQ(directorScene(), app::photo::kPlacePhotoScene);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "The photo could not be saved. Please try again.");
  EXPECT_TRUE(g.app->photoSession.canAddTouch);
}

}  // namespace
}  // namespace photo_test
