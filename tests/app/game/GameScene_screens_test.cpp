// The round's layout on screen: stacking, the art and milk column per record, teats where the
// catalogue puts them, scaling on a wider content area, screenshots of four animals, and the
// round idle and pulling against its reference pictures.
#include <SDL_image.h>

#include "engine/display/Objects.h"
#include "game_support.h"
#include "support/ReferenceImage.h"

namespace game_test {
namespace {

std::vector<std::string> childNames(engine::DisplayObject& o) {
  std::vector<std::string> out;
  if (auto* g = dynamic_cast<engine::Group*>(&o))
    for (std::size_t i = 0; i < g->numChildren(); ++i) out.push_back(g->child(i).name);
  return out;
}

void expectRect(const engine::Rect& got, const engine::Rect& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
  EXPECT_NEAR(got.w, want.w, 1e-6) << what;
  EXPECT_NEAR(got.h, want.h, 1e-6) << what;
}

// The layout a record asks for, checked on a content area of any width.
void expectRecordLayout(RoundWorld& w, GameScene& s) {
  const app::AnimalRecord& a = s.model().animal();
  const double W = w.rt().content().width, H = w.rt().content().height, sx = W / 320;
  const double art = a.height.value_or(480) * sx;
  SCOPED_TRACE(a.id);
  expectRect(boundsOf(s, "playArea"), {0, 0, W, H}, "play area");
  expectRect(boundsOf(s, "insideUdderBG"), {0, 0, W, art}, "inside-udder background");
  expectRect(boundsOf(s, "GraduatedTicker"), {0, 0, W, art}, "gauge");
  expectRect(boundsOf(s, "animalBG"), {0, a.startY.value_or(0), W, art}, "picture");
  // Full udder: the column rises from 5 below the milk image's top edge to milkLvL above it.
  expectRect(
      boundsOf(s, "insideUdderMilk"),
      {a.milkX * sx - a.milkWidth * sx, a.milkY * sx + a.milkLvL, a.milkWidth * sx, 5 - a.milkLvL},
      "milk column");
  for (std::size_t i = 0; i < a.teats.size(); ++i) {
    const app::TeatRecord& t = a.teats[i];
    const int n = static_cast<int>(i) + 1;
    expectRect(boundsOf(s, "teat" + std::to_string(n)),
               {t.x * sx - t.w * sx / 2, t.y * sx, t.w * sx, t.h}, "teat " + std::to_string(n));
    expectRect(s.grip().bounds(n), {t.x * sx - t.w * sx / 2, t.y * sx, t.w * sx, t.h},
               "teat bounds");
  }
  expectRect(boundsOf(s, "bucketFront"), {0, H - 80, W, 100}, "bucket front");
  expectRect(boundsOf(s, "bucketBack"), {0, H - 80, W, 100}, "bucket back");
  expectRect(boundsOf(s, "bucketMilk"), {0, H - 25, W, 100}, "bucket milk");
}

TEST(RoundLayout, StackingFromPlayAreaToBadge) {
  RoundWorld w;
  GameScene& s = w.enter("cow1");
  EXPECT_EQ(childNames(s.view()),
            (std::vector<std::string>{"playArea", "animalLayer", "bucket", "teats", "bucketFront",
                                      "fingerMarkers", "gameOverViewCow", "spilledMilk",
                                      "pauseMenu", "scoreBadge"}));
  EXPECT_EQ(childNames(*findNamed(s.view(), "animalLayer")),
            (std::vector<std::string>{"insideUdderBG", "insideUdderMilk", "GraduatedTicker",
                                      "animalBG"}));
  // Squirts beneath their teats unless the record says above.
  EXPECT_EQ(childNames(*findNamed(s.view(), "teats")),
            (std::vector<std::string>{"squirt1", "teat1", "squirt2", "teat2", "squirt3", "teat3",
                                      "squirt4", "teat4"}));
  expectRect(boundsOf(s, "scoreBadgeImage"), {75, -25, 175, 100}, "badge");
  expectRect(boundsOf(s, "pauseButton"), {5, 12, 36, 36}, "pause button");
}

TEST(RoundLayout, EveryRecordAtBaseWidth) {
  RoundWorld w;
  for (const char* id : {"cow1", "goat1", "buffalo", "gorilla", "lion", "mouth", "hand", "nose"}) {
    GameScene& s = w.enter(id);
    expectRecordLayout(w, s);
    w.quitRound();
  }
}

TEST(RoundLayout, WiderContentScalesByWidthButNotTeatHeights) {
  WorldSetup setup;
  setup.pixelWidth = 768;  // content 384 x 512: sx 1.2
  setup.pixelHeight = 1024;
  RoundWorld w(setup);
  ASSERT_DOUBLE_EQ(w.rt().content().width, 384);
  for (const char* id : {"cow1", "gorilla"}) {
    GameScene& s = w.enter(id);
    expectRecordLayout(w, s);
    w.quitRound();
  }
}

TEST(RoundLayout, MouthDrawsItsSquirtOverTheTeatOthersUnder) {
  RoundWorld w;
  for (auto [id, order] :
       {std::pair{"mouth", std::vector<std::string>{"teat1", "squirt1"}},
        std::pair{"nose", std::vector<std::string>{"squirt1", "teat1"}},
        std::pair{"goat1", std::vector<std::string>{"squirt1", "teat1", "squirt2", "teat2"}}}) {
    GameScene& s = w.enter(id);
    EXPECT_EQ(childNames(*findNamed(s.view(), "teats")), order) << id;
    w.quitRound();
  }
}

TEST(RoundLayout, MilkColumnSinksStepByStep) {
  RoundWorld w;
  GameScene& s = w.enter("cow1", 100);
  w.pull(1);
  w.pull(2);
  const double level = -110 + 2 * (30.0 / 45 * 20);
  expectRect(boundsOf(s, "insideUdderMilk"), {320 - 150, 125 + level, 150, 5 - level},
             "after two squirts");
}

TEST(RoundScreens, CowGoatGorillaAndMouthRender) {
  test::TempDir out;
  RoundWorld w;
  for (const char* id : {"cow1", "goat1", "gorilla", "mouth"}) {
    GameScene& s = w.enter(id);
    w.rt().advance(400);
    if (std::string(id) == "mouth") {
      // Caught mid-squirt: the stream over the teat.
      const engine::Point p = w.onTeat(1);
      w.down(1, p);
      w.drive({{"op", "touch"}, {"phase", "moved"}, {"id", 1}, {"x", p.x}, {"y", p.y + 0.7 * 116}});
      EXPECT_EQ(s.model().squirts(), 1);
    }
    const auto png = out.path() / (std::string("round-") + id + ".png");
    w.drive({{"op", "screenshot"}, {"path", png.string()}});
    SDL_Surface* img = IMG_Load(png.c_str());
    ASSERT_NE(img, nullptr) << IMG_GetError();
    EXPECT_EQ(img->w, 320);
    EXPECT_EQ(img->h, 480);
    SDL_FreeSurface(img);
    if (std::string(id) == "mouth") w.up(1, {0, 0});
    w.quitRound();
  }
}

// The round as the player sees it, against pictures kept in the tree: a teat, a squirt or the
// badge drawn wrongly (or not at all) fails here even when the layout numbers are right.
TEST(RoundScreens, IdleAndPullingMatchTheirReferences) {
  test::TempDir out;
  auto shot = [&](RoundWorld& w, const std::string& name) {
    const auto png = out.path() / (name + ".png");
    w.drive({{"op", "screenshot"}, {"path", png.string()}});
    EXPECT_TRUE(test::matchesReference(png, name));
  };
  {
    RoundWorld w;
    GameScene& s = w.enter("cow1");
    w.rt().advance(400);
    shot(w, "round-cow1-idle-phone");
    // Teat 2 half stretched, teat 1 at full stretch with its squirt just starting to fade.
    const Point a = w.onTeat(1), b = w.onTeat(2);
    w.down(1, a);
    w.down(2, b);
    w.move(2, {b.x, b.y + 0.3 * s.model().animal().teats[1].h});
    w.move(1, {a.x, a.y + 0.7 * s.model().animal().teats[0].h});
    ASSERT_EQ(s.model().squirts(), 1);
    shot(w, "round-cow1-pull-phone");
  }
  RoundWorld tall({.pixelWidth = 640, .pixelHeight = 1136});
  tall.enter("goat1");
  tall.rt().advance(400);
  shot(tall, "round-goat1-idle-iphone5");
}

}  // namespace
}  // namespace game_test
