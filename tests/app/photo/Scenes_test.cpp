// The photo feature's home, camera and frame-chooser scenes, driven like a player through the
// real game on a headless runtime, with pictures of the test's own in the pictures folder.
#include "app/photo/Scenes.h"

#include <SDL.h>
#include <SDL_image.h>

#include "app/photo/Feature.h"
#include "engine/audio/Audio.h"
#include "engine/automation/Automation.h"
#include "engine/backend/Renderer.h"
#include "engine/widget/Scroller.h"
#include "support/Game.h"

namespace test {
namespace {

namespace photo = app::photo;

// A picture in four colours: red top left, blue top right, green along the bottom half.
void writePicture(const fs::path& file, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(s, nullptr);
  SDL_Rect tl{0, 0, w / 2, h / 2}, tr{w / 2, 0, w - w / 2, h / 2}, bottom{0, h / 2, w, h - h / 2};
  SDL_FillRect(s, &tl, SDL_MapRGBA(s->format, 220, 30, 30, 255));
  SDL_FillRect(s, &tr, SDL_MapRGBA(s->format, 30, 30, 220, 255));
  SDL_FillRect(s, &bottom, SDL_MapRGBA(s->format, 30, 200, 30, 255));
  fs::create_directories(file.parent_path());
  ASSERT_EQ(
      file.extension() == ".jpg" ? IMG_SaveJPG(s, file.c_str(), 95) : IMG_SavePNG(s, file.c_str()),
      0);
  SDL_FreeSurface(s);
}

std::uint32_t crc32(const unsigned char* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The opening of a PNG that claims w x h pixels (a sound header, no pixels behind it), so a
// huge picture can be offered without making one.
void writePngHeader(const fs::path& file, std::uint32_t w, std::uint32_t h) {
  std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  std::vector<unsigned char> chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int sh = 24; sh >= 0; sh -= 8) chunk.push_back(static_cast<unsigned char>(v >> sh));
  for (unsigned char v : {8, 6, 0, 0, 0}) chunk.push_back(v);
  const std::uint32_t crc = crc32(chunk.data(), chunk.size());
  b.insert(b.end(), chunk.begin(), chunk.end());
  for (int sh = 24; sh >= 0; sh -= 8) b.push_back(static_cast<unsigned char>(crc >> sh));
  // An empty data chunk, where the header ends.
  const unsigned char idat[] = {'I', 'D', 'A', 'T'};
  const std::uint32_t idatCrc = crc32(idat, 4);
  b.insert(b.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  for (int sh = 24; sh >= 0; sh -= 8) b.push_back(static_cast<unsigned char>(idatCrc >> sh));
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Stands where the placement scene goes, so the chooser's hand-over can be seen.
class PlacementStandIn : public engine::DirectorScene {};

class PhotoTest : public GameTest {
 protected:
  Game& openFeature(GameOptions opts = {}) {
    auto& g = launchToMenu(opts);
    g.rt->director().define(photo::kPlacePhotoScene,
                            [] { return std::make_unique<PlacementStandIn>(); });
    driver_ = std::make_unique<engine::Automation>(*g.rt);
    enterFromMenu(g);
    return g;
  }
  void enterFromMenu(Game& g) {
    ASSERT_TRUE(g.tap("band2"));
    EXPECT_FALSE(g.alert());
    // A fade of 200 ms: part way after the tap's own frames, whole soon after.
    auto* home = view(g, photo::kHomeScene);
    ASSERT_NE(home, nullptr);
    EXPECT_GT(home->alpha, 0);
    EXPECT_LT(home->alpha, 1);
    g.advance(400);
    EXPECT_EQ(home->alpha, 1);
    ASSERT_EQ(directorScene(g), photo::kHomeScene);
  }
  static std::string directorScene(Game& g) {
    return g.rt->director().currentSceneName().value_or("");
  }
  // The view of a director scene that is built, or null.
  static engine::Group* view(Game& g, const std::string& scene) {
    return dynamic_cast<engine::Group*>(Game::findIn(g.rt->stage(), scene));
  }
  static engine::DisplayObject* in(Game& g, const std::string& scene, const std::string& name) {
    auto* v = view(g, scene);
    return v ? Game::findIn(*v, name) : nullptr;
  }
  // Taps the centre of an object of the scene on screen.
  static bool tapIn(Game& g, const std::string& name) {
    auto* o = in(g, directorScene(g), name);
    if (!o || !o->effectivelyVisible()) return false;
    const auto b = o->contentBounds();
    g.tapAt({b.x + b.w / 2, b.y + b.h / 2});
    return true;
  }
  nlohmann::json drive(nlohmann::json cmd) { return driver_->handle(cmd); }
  fs::path pictures(Game& g) { return g.rt->storage().dirs().pictures; }
  fs::path capture(Game& g) {
    return g.rt->storage().pathFor("capture.jpg", engine::BaseDir::Documents);
  }
  // Opens the picker (library) or camera and answers it with `file`.
  void pick(Game& g, const char* button, const char* source, const std::optional<fs::path>& file) {
    ASSERT_TRUE(tapIn(g, button));
    const auto answer = drive({{"op", source}, {"file", file ? json(file->string()) : json()}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  }
  std::unique_ptr<engine::Automation> driver_;
};

TEST_F(PhotoTest, ALibraryPhotoIsScaledToTheStageWidthAndSavedForTheNextScenes) {
  auto& g = openFeature();
  const auto file = pictures(g) / "wide.png";
  writePicture(file, 1000, 750);
  pick(g, "choosePhoto", "library", file);
  // "Processing..." shows until the chooser has slid in.
  auto* status = photo::feature(*g.app).status.statusMessage();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(dynamic_cast<engine::Text&>(status->child(1)).text(), "Processing...");
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kChooseFrameScene);
  EXPECT_EQ(photo::feature(*g.app).status.statusMessage(), nullptr);
  EXPECT_EQ(view(g, photo::kHomeScene), nullptr);  // discarded

  const auto& gl = g.app->photoSession;
  EXPECT_TRUE(gl.hasPhoto);
  EXPECT_DOUBLE_EQ(gl.photoWidth, 320);
  EXPECT_DOUBLE_EQ(gl.photoHeight, 240);
  SDL_Surface* raw = IMG_Load(capture(g).c_str());
  ASSERT_NE(raw, nullptr);
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  EXPECT_EQ(s->w, 320);
  EXPECT_EQ(s->h, 240);
  auto at = [s](int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto red = at(80, 60), blue = at(240, 60), green = at(160, 180);
  EXPECT_GT(red[0], 180);
  EXPECT_LT(red[2], 80);
  EXPECT_GT(blue[2], 180);
  EXPECT_LT(blue[0], 80);
  EXPECT_GT(green[1], 160);
  EXPECT_LT(green[0], 80);
  SDL_FreeSurface(s);
}

TEST_F(PhotoTest, NoLibraryOrACancelledPickerLeavesTheHomeSceneAsItWas) {
  auto& g = openFeature();
  ASSERT_TRUE(drive({{"op", "library.available"}, {"on", false}})["ok"].get<bool>());
  ASSERT_TRUE(tapIn(g, "choosePhoto"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "Can't select from gallery.");
  EXPECT_EQ(g.alert()->buttons, std::vector<std::string>{"OK"});
  g.pressAlert();
  EXPECT_EQ(g.rt->native().activityIndicator(), false);

  drive({{"op", "library.available"}, {"on", true}});
  pick(g, "choosePhoto", "library", std::nullopt);
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kHomeScene);
  EXPECT_FALSE(g.alert());
  EXPECT_FALSE(fs::exists(capture(g)));
  EXPECT_FALSE(g.app->photoSession.hasPhoto);
}

// "Processing..." goes up before the photo is written; a library file that cannot be used takes
// it down again with its alert, and the player stays at home.
TEST_F(PhotoTest, ALibraryFileThatIsNoPictureLeavesNoProcessingBehind) {
  auto& g = openFeature();
  const auto text = pictures(g) / "notes.png";
  std::ofstream(text) << "not a picture at all";
  pick(g, "choosePhoto", "library", text);
  EXPECT_TRUE(g.alert());
  EXPECT_EQ(photo::feature(*g.app).status.statusMessage(), nullptr);
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kHomeScene);
  EXPECT_FALSE(g.app->photoSession.hasPhoto);
}

TEST_F(PhotoTest, AFileThatIsNoUsablePictureGetsAnAlertAndKeepsTheEarlierPhoto) {
  auto& g = openFeature();
  ASSERT_TRUE(tapIn(g, "takePicture"));
  g.advance(400);
  ASSERT_EQ(directorScene(g), photo::kCaptureScene);
  const auto good = pictures(g) / "good.jpg";
  writePicture(good, 400, 300);
  pick(g, "take", "camera", good);
  const auto before = engine::Storage::readFile(capture(g));
  ASSERT_TRUE(before);
  auto* shown = in(g, photo::kCaptureScene, "photo");
  ASSERT_NE(shown, nullptr);

  const auto text = pictures(g) / "notes.png";
  std::ofstream(text) << "not a picture at all";
  const auto huge = pictures(g) / "huge.png";
  writePngHeader(huge, 8000, 8000);
  // Within the side limit, but fitted to the screen's width far taller than any picture.
  const auto tall = pictures(g) / "tall.png";
  writePicture(tall, 2, 6000);
  const auto cut = pictures(g) / "cut.png";
  {
    const auto whole = pictures(g) / "whole.png";
    writePicture(whole, 300, 200);
    auto bytes = *engine::Storage::readFile(whole);
    bytes.resize(bytes.size() / 2);
    std::ofstream(cut, std::ios::binary) << bytes;
    fs::remove(whole);
  }
  for (const auto& bad : {text, huge, tall, cut}) {
    pick(g, "take", "camera", bad);
    ASSERT_TRUE(g.alert()) << bad;
    EXPECT_EQ(g.alert()->message.find("too large") != std::string::npos, bad == huge || bad == tall)
        << bad;
    g.pressAlert();
    EXPECT_EQ(engine::Storage::readFile(capture(g)), before) << bad;
    EXPECT_EQ(in(g, photo::kCaptureScene, "photo"), shown) << bad;
    EXPECT_DOUBLE_EQ(g.app->photoSession.photoWidth, 320);
    EXPECT_DOUBLE_EQ(g.app->photoSession.photoHeight, 240);
  }
  // And from the library too: an alert, and the home scene stays.
  ASSERT_TRUE(tapIn(g, "back"));
  g.advance(400);
  pick(g, "choosePhoto", "library", huge);
  ASSERT_TRUE(g.alert());
  g.pressAlert();
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kHomeScene);
  EXPECT_EQ(engine::Storage::readFile(capture(g)), before);
}

TEST_F(PhotoTest, TheCameraSceneKeepsItsPhotoAndNextWaitsForANewOne) {
  auto& g = openFeature();
  ASSERT_TRUE(tapIn(g, "takePicture"));
  g.advance(400);
  ASSERT_EQ(directorScene(g), photo::kCaptureScene);
  EXPECT_EQ(in(g, photo::kCaptureScene, "next")->alpha, 0.5);
  ASSERT_TRUE(tapIn(g, "next"));  // no photo yet: nothing happens
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kCaptureScene);

  const auto file = pictures(g) / "cam.png";
  writePicture(file, 640, 480);
  pick(g, "take", "camera", file);
  auto* first = in(g, photo::kCaptureScene, "photo");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(in(g, photo::kCaptureScene, "next")->alpha, 1);
  EXPECT_TRUE(g.app->photoSession.hasPhoto);
  // Above the background, beneath the overlay and the buttons.
  auto* v = view(g, photo::kCaptureScene);
  EXPECT_EQ(&v->child(1), first);
  EXPECT_EQ(v->child(2).name, "overlay");

  ASSERT_TRUE(tapIn(g, "back"));
  g.advance(400);
  ASSERT_EQ(directorScene(g), photo::kHomeScene);
  ASSERT_TRUE(tapIn(g, "takePicture"));
  g.advance(400);
  ASSERT_EQ(directorScene(g), photo::kCaptureScene);
  EXPECT_EQ(in(g, photo::kCaptureScene, "photo"), first);
  EXPECT_TRUE(first->effectivelyVisible());
  // On screen: the photo's red corner and green lower half across the middle of the stage.
  ASSERT_TRUE(g.rt->screenshot(root_ / "camera.png"));
  const auto px = g.rt->renderer().readFrame();
  EXPECT_GT(px.at(80, 200).r, 180);
  EXPECT_LT(px.at(80, 200).b, 90);
  EXPECT_GT(px.at(160, 330).g, 160);
  EXPECT_EQ(in(g, photo::kCaptureScene, "next")->alpha, 1);
  EXPECT_FALSE(g.app->photoSession.hasPhoto);
  ASSERT_TRUE(tapIn(g, "next"));
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kCaptureScene);

  pick(g, "take", "camera", file);
  EXPECT_NE(in(g, photo::kCaptureScene, "photo"), nullptr);
  g.advance(50);
  EXPECT_EQ(v->numChildren(), 6u);  // the earlier photo is gone
  ASSERT_TRUE(tapIn(g, "next"));
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kChooseFrameScene);
}

TEST_F(PhotoTest, TheBackArrowLeavesForTheMenuAndTheNextVisitStartsAfreshWithoutARun) {
  auto& g = openFeature();
  auto& box = g.rt->storage().box("settings");
  EXPECT_EQ(box.get("nRuns"), 1);
  EXPECT_EQ(g.app->photoSession.nRuns, 1);
  auto* firstView = view(g, photo::kHomeScene);
  ASSERT_TRUE(tapIn(g, "back"));
  g.advance(400);
  EXPECT_FALSE(g.rt->director().isActive());
  EXPECT_EQ(g.scene(), "MainMenuScene");
  EXPECT_EQ(view(g, photo::kHomeScene), nullptr);
  ASSERT_NO_FATAL_FAILURE(enterFromMenu(g));
  EXPECT_NE(view(g, photo::kHomeScene), nullptr);
  EXPECT_NE(view(g, photo::kHomeScene), firstView);
  EXPECT_EQ(box.get("nRuns"), 1);
  // The next process counts one more.
  auto& next = launchToMenu();
  ASSERT_NO_FATAL_FAILURE(enterFromMenu(next));
  EXPECT_EQ(next.rt->storage().box("settings").get("nRuns"), 2);
}

TEST_F(PhotoTest, BothLabelledButtonsClickOnPressAndOnRelease) {
  auto& g = openFeature();
  auto* button = in(g, photo::kHomeScene, "takePicture");
  const auto b = button->contentBounds();
  const engine::Point p{b.x + b.w / 2, b.y + b.h / 2};
  auto clicking = [&] { return g.rt->audio().isActive(3); };
  g.touch(engine::TouchPhase::Began, p);
  EXPECT_TRUE(clicking());
  g.advance(1000);
  EXPECT_FALSE(clicking());
  g.touch(engine::TouchPhase::Ended, p);
  EXPECT_TRUE(clicking());
}

}  // namespace
}  // namespace test

namespace test {
namespace {

class ChooserTest : public PhotoTest {
 protected:
  // Into the chooser through the camera with a photo taken.
  Game& openChooser(GameOptions opts = {}) {
    auto& g = openFeature(opts);
    EXPECT_TRUE(tapIn(g, "takePicture"));
    g.advance(400);
    const auto file = pictures(g) / "cam.png";
    writePicture(file, 640, 480);
    pick(g, "take", "camera", file);
    EXPECT_TRUE(tapIn(g, "next"));
    g.advance(400);
    EXPECT_EQ(directorScene(g), photo::kChooseFrameScene);
    return g;
  }
  static engine::Scroller& list(Game& g) {
    return dynamic_cast<engine::Scroller&>(*in(g, photo::kChooseFrameScene, "frameList"));
  }
  static engine::Group& panel(Game& g) {
    return dynamic_cast<engine::Group&>(*in(g, photo::kChooseFrameScene, "sureGroup"));
  }
  // The badge on page n, or null.
  static engine::DisplayObject* badge(Game& g, int n) {
    return Game::findIn(*list(g).layers()[static_cast<std::size_t>(n - 1)], "lock");
  }
  static void swipeLeft(Game& g) {
    g.rt->input().touch(engine::TouchPhase::Began, 1, {250, 240});
    g.advance(20);
    g.rt->input().touch(engine::TouchPhase::Moved, 1, {150, 240});
    g.advance(20);
    g.rt->input().touch(engine::TouchPhase::Ended, 1, {150, 240});
    g.advance(600);
  }
  static void tapFrame(Game& g) { g.tapAt({160, 240}); }
  static double coinsSaved(Game& g) {
    return g.readDocument("user_inventory.json").value("USER_COINS", -1.0);
  }
};

TEST_F(ChooserTest, TenFramesTenDotsAndABadgeOnEveryFrameNotOwned) {
  auto& g = openChooser();
  auto& l = list(g);
  ASSERT_EQ(l.pageCount(), 10);
  EXPECT_EQ(l.layerNum(), 1);
  EXPECT_EQ(badge(g, 1), nullptr);
  for (int n = 2; n <= 10; ++n) ASSERT_NE(badge(g, n), nullptr) << n;
  EXPECT_EQ(g.app->photoSession.locks.size(), 9u);
  EXPECT_EQ(g.app->photoSession.locks.front().id, "lock2");
  EXPECT_EQ(g.app->photoSession.hdSuffix, "@2");
  EXPECT_NE(Game::findIn(*l.layers()[6], "7"), nullptr);
  EXPECT_EQ(dynamic_cast<engine::Image&>(*Game::findIn(*l.layers()[6], "7")).options().path,
            "frothify/graphics/frames_milk/F007@2.png");
  // The page indicator: one selected dot at the current page's place, nine plain ones.
  int plain = 0, selected = 0;
  for (std::size_t i = 0; i < l.numChildren(); ++i) {
    auto& o = l.child(i);
    if (!o.effectivelyVisible()) continue;
    plain += o.name == "scroller.dot";
    selected += o.name == "scroller.dotSelected";
  }
  EXPECT_EQ(plain, 9);
  EXPECT_EQ(selected, 1);
  EXPECT_NEAR(l.pagerDots()[0]->contentBounds().y + 4, 480 - 8 - 5, 0.5);
  // One and a half dot widths apart, the row centred.
  const auto first = l.pagerDots()[0]->contentBounds(), second = l.pagerDots()[1]->contentBounds();
  EXPECT_NEAR(second.x - first.x, 12, 1e-6);
  EXPECT_NEAR(first.x + 4 + 12 * 9 / 2.0, 160, 1e-6);
  // Frame 1 is owned: a tap goes straight on to the placement.
  tapFrame(g);
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kPlacePhotoScene);
  EXPECT_EQ(g.app->photoSession.frameIdx, 1);
}

TEST_F(ChooserTest, ALockedFrameIsSoldForAHundredCoinsOnlyWhenThePurseHoldsThem) {
  auto& g = openChooser();
  g.app->user.reduceCoinsByAmmount(g.app->user.coins() - 99);
  swipeLeft(g);
  ASSERT_EQ(list(g).layerNum(), 2);
  tapFrame(g);
  EXPECT_EQ(panel(g).alpha, 1);
  EXPECT_EQ(dynamic_cast<engine::Text&>(*in(g, photo::kChooseFrameScene, "sureText")).text(),
            "Costs 100 coins, are you sure?");
  // No and the close button hide the panel and buy nothing.
  for (const char* button : {"no", "close"}) {
    ASSERT_TRUE(tapIn(g, button)) << button;
    EXPECT_EQ(panel(g).alpha, 0) << button;
    tapFrame(g);
    ASSERT_EQ(panel(g).alpha, 1);
  }
  ASSERT_TRUE(tapIn(g, "buy"));  // 99 coins: nothing happens
  g.advance(400);
  EXPECT_EQ(panel(g).alpha, 1);
  EXPECT_EQ(directorScene(g), photo::kChooseFrameScene);
  EXPECT_EQ(coinsSaved(g), 99);
  EXPECT_FALSE(g.app->constants.checkIfBackgroundBought(2));

  g.app->user.giveUserCoins(1);
  ASSERT_TRUE(tapIn(g, "buy"));
  EXPECT_EQ(coinsSaved(g), 0);
  EXPECT_TRUE(g.app->constants.checkIfBackgroundBought(2));
  EXPECT_EQ(panel(g).alpha, 0);
  EXPECT_EQ(badge(g, 2)->alpha, 0);
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kPlacePhotoScene);
  EXPECT_EQ(g.app->photoSession.frameIdx, 2);

  // Coming back from the placement finds the same chooser, on frame 2, with no badge showing.
  auto* kept = &list(g);
  g.rt->director().gotoScene(photo::kChooseFrameScene, engine::SlideEffect::SlideRight, 250);
  g.advance(400);
  EXPECT_EQ(&list(g), kept);
  EXPECT_EQ(list(g).layerNum(), 2);
  EXPECT_EQ(badge(g, 2)->alpha, 0);

  // The next launch still owns the frame, and a new list opens at the frame chosen last.
  auto& next = launchToMenu();
  EXPECT_TRUE(next.app->constants.checkIfBackgroundBought(2));
  EXPECT_EQ(next.app->user.coins(), 0);
}

TEST_F(ChooserTest, ThePanelLeavesTheListFreeToSwipeAndTap) {
  auto& g = openChooser();
  swipeLeft(g);
  tapFrame(g);  // frame 2, locked
  ASSERT_EQ(panel(g).alpha, 1);
  // A swipe beside the buttons still turns the pages, a tap on an owned frame still goes on.
  g.rt->input().touch(engine::TouchPhase::Began, 1, {60, 150});
  g.advance(20);
  g.rt->input().touch(engine::TouchPhase::Moved, 1, {200, 150});
  g.advance(20);
  g.rt->input().touch(engine::TouchPhase::Ended, 1, {200, 150});
  g.advance(600);
  EXPECT_EQ(list(g).layerNum(), 1);
  g.tapAt({160, 150});
  g.advance(400);
  EXPECT_EQ(directorScene(g), photo::kPlacePhotoScene);
  EXPECT_EQ(panel(g).alpha, 1);
}

TEST_F(ChooserTest, TheCameraAlwaysBuildsANewListWhichOpensAtTheLastFrame) {
  auto& g = openChooser();
  g.app->constants.onBuyBackground(3);
  swipeLeft(g);
  swipeLeft(g);
  tapFrame(g);
  g.advance(400);
  ASSERT_EQ(g.app->photoSession.frameIdx, 3);
  // The old list's life, not its address: a new list may well be made where the old one was.
  const auto old = list(g).owner();
  // Back to the chooser's own back arrow, home, camera, next: a fresh list at frame 3.
  g.rt->director().gotoScene(photo::kChooseFrameScene, engine::SlideEffect::SlideRight, 250);
  g.advance(400);
  ASSERT_TRUE(tapIn(g, "back"));
  g.advance(400);
  ASSERT_EQ(directorScene(g), photo::kHomeScene);
  EXPECT_EQ(view(g, photo::kChooseFrameScene), nullptr);
  ASSERT_TRUE(tapIn(g, "takePicture"));
  g.advance(400);
  pick(g, "take", "camera", pictures(g) / "cam.png");
  ASSERT_TRUE(tapIn(g, "next"));
  g.advance(400);
  ASSERT_EQ(directorScene(g), photo::kChooseFrameScene);
  EXPECT_FALSE(engine::alive(old)) << "the old list is still there";
  EXPECT_EQ(list(g).layerNum(), 3);
  EXPECT_EQ(badge(g, 3), nullptr);
  // The freed list's badges stay listed, harmless.
  EXPECT_EQ(g.app->photoSession.locks.size(), 9u + 8u);
}

}  // namespace
}  // namespace test
