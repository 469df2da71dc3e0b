// Every screen of the game on four devices in three languages, read through the test driver's
// tree: no text outside its button, its box or the screen, and no two controls on top of each
// other. Long texts from the server (prize text, rules, the photo server's refusal) are among
// them. One game per device and language, frames not drawn, virtual time.
#include <gtest/gtest.h>

#include <sstream>

#include "app/core/Lingwick.h"
#include "app/photo/Feature.h"
#include "app/photo/Names.h"
#include "app/ui/Ui.h"
#include "engine/automation/Automation.h"
#include "engine/backend/TextLayout.h"
#include "engine/services/Ads.h"
#include "photo_support.h"
#include "support/Game.h"

namespace test {
namespace {

struct Device {
  const char* name;
  int w, h;
  const char* platform;
};
constexpr Device kDevices[] = {{"phone", 320, 480, "iPhone OS"},
                               {"iphone5", 640, 1136, "iPhone OS"},
                               {"android-fhd", 1080, 1920, "Android"},
                               {"ipad", 768, 1024, "iPhone OS"}};
constexpr const char* kLanguages[] = {"en-US", "es-ES", "ar-EG"};

// Rounding of glyph boxes to device pixels.
constexpr double kTolerance = 1.0;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
};
Rect rectOf(const json& b) { return {b[0], b[1], b[2], b[3]}; }
bool inside(const Rect& in, const Rect& out) {
  return in.x >= out.x - kTolerance && in.y >= out.y - kTolerance &&
         in.right() <= out.right() + kTolerance && in.bottom() <= out.bottom() + kTolerance;
}
double overlapArea(const Rect& a, const Rect& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}
std::string show(const Rect& r) {
  std::ostringstream s;
  s << "[" << r.x << "," << r.y << " " << r.w << "x" << r.h << "]";
  return s.str();
}

struct Control {
  std::string id;
  Rect area;
  int layer;
  int cover;  // how many full-screen covers were drawn before it
};

// Walks what a player sees of the tree and lists every fault of layout.
class LayoutCheck {
 public:
  explicit LayoutCheck(const engine::ContentArea& c)
      : screen_{c.screenOriginX, c.screenOriginY, c.viewableWidth, c.viewableHeight} {}

  std::vector<std::string> faults(const json& root) {
    faults_.clear();
    controls_.clear();
    freeTexts_.clear();
    cover_ = 0;
    walk(root, {}, 0);
    for (std::size_t i = 0; i < controls_.size(); ++i)
      for (std::size_t j = i + 1; j < controls_.size(); ++j) {
        const Control &a = controls_[i], &b = controls_[j];
        if (a.layer == b.layer && a.cover == b.cover &&
            overlapArea(a.area, b.area) > 2 * kTolerance * kTolerance)
          faults_.push_back("controls \"" + a.id + "\" " + show(a.area) + " and \"" + b.id + "\" " +
                            show(b.area) + " overlap");
      }
    // A text of its own (not a button's label) lying on a control hides it or is hidden.
    for (const auto& t : freeTexts_)
      for (const auto& c : controls_)
        if (t.layer == c.layer && t.cover == c.cover &&
            overlapArea(t.area, c.area) > 2 * kTolerance * kTolerance)
          faults_.push_back("text \"" + t.id + "\" " + show(t.area) + " lies on control \"" + c.id +
                            "\" " + show(c.area));
    return faults_;
  }

 private:
  struct Context {
    double alpha = 1;
    std::optional<Rect> button;
    std::string buttonId;
    std::optional<Rect> scroll;
    bool paged = false;
  };

  void walk(const json& n, Context ctx, int depth, int layer = 0) {
    if (!n.value("visible", true)) return;
    ctx.alpha *= n.value("alpha", 1.0);
    if (ctx.alpha < 0.05) return;  // unseen: the invisible touch areas over labels
    const std::string type = n.value("type", "");
    const Rect bounds = rectOf(n["bounds"]);
    if (type == "scrollView") ctx.scroll = bounds;
    if (type == "scroller") ctx.paged = true;
    // Anything drawn over the whole screen (a background, a modal shade) hides the controls
    // drawn before it.
    if ((type == "rect" || type == "image") && inside(screen_, bounds)) ++cover_;
    if (type == "button") {
      Rect area = bounds;
      for (const auto& c : n.value("children", json::array()))
        if (c["type"] == "image" || c["type"] == "rect") {
          area = rectOf(c["bounds"]);
          break;
        }
      ctx.button = area;
      ctx.buttonId = n.value("id", n.value("name", "?"));
      // A button scrolled out of its list's window is out of reach.
      if (!ctx.scroll || overlapArea(area, *ctx.scroll) > 0)
        controls_.push_back({ctx.buttonId, area, layer, cover_});
    }
    if (type == "text" && !n.value("text", std::string()).empty()) {
      checkText(n, bounds, ctx);
      if (!ctx.button && (!ctx.scroll || overlapArea(bounds, *ctx.scroll) > 0))
        freeTexts_.push_back({n["text"].get<std::string>().substr(0, 30), bounds, layer, cover_});
    }
    // Each scene's view (a child of the stage) and each part of the native layer are layers of
    // their own: an overlay's controls lie over the scene's below it by design.
    int i = 0;
    for (const auto& c : n.value("children", json::array())) {
      ++i;
      walk(c, ctx, depth + 1, depth == 0 ? i * 1000 : depth == 1 ? layer + i : layer);
    }
  }

  void checkText(const json& n, const Rect& b, const Context& ctx) {
    const std::string what = "text \"" + n["text"].get<std::string>().substr(0, 40) + "\" " +
                             show(b) +
                             (n.contains("name") ? " (" + n["name"].get<std::string>() + ")" : "");
    if (ctx.button && !inside(b, *ctx.button))
      faults_.push_back(what + " outside its button \"" + ctx.buttonId + "\" " + show(*ctx.button));
    if (n.contains("fit")) {
      const double fw = n["fit"][0], fh = n["fit"][1];
      if ((fw > 0 && b.w > fw + kTolerance) || (fh > 0 && b.h > fh + kTolerance))
        faults_.push_back(what + " larger than its box " + n["fit"].dump());
    }
    if (ctx.paged && overlapArea(b, screen_) <= 0) return;  // a page beside the one shown
    if (ctx.scroll) {
      // Scrolled text is clipped to its list; across, it must stay on the screen.
      if (b.x < screen_.x - kTolerance || b.right() > screen_.right() + kTolerance)
        faults_.push_back(what + " off the screen's sides");
    } else if (!inside(b, screen_)) {
      faults_.push_back(what + " outside the screen " + show(screen_));
    }
  }

  Rect screen_;
  std::vector<std::string> faults_;
  std::vector<Control> controls_, freeTexts_;
  int cover_ = 0;
};

const std::string kLongPrizeText = [] {
  std::string t;
  while (t.size() < 800)
    t += "This week's prize is a hand-made milking stool and a year of cream. ";
  return t;
}();
const std::string kLongName = "A very long prize name that goes on and on and on";
const std::string kLongRules = [] {
  std::string t;
  while (t.size() < 700) t += "One entry per coin price; draws are held every Friday at noon. ";
  return t;
}();

class ScreenLayout : public ::testing::TestWithParam<std::tuple<Device, const char*>> {
 protected:
  static void SetUpTestSuite() {
    if (!haveServer()) return;
    serverRoot_ = new TempDir("layout-server");
    server_ = new GameServer(serverRoot_->path());
    auto admin = [](std::vector<std::string> args) {
      std::vector<std::string> argv = {ServerProcess::binary(), "admin", "--data",
                                       server_->dataDir().string()};
      argv.insert(argv.end(), args.begin(), args.end());
      return runCapture(argv);
    };
    admin({"seed-demo"});
    admin({"prize-text", "set", kLongPrizeText});
    admin({"product", "add", "--name", kLongName, "--coins", "3", "--description",
           kLongRules.substr(0, 300), "--rules", kLongRules});
    ASSERT_NE(admin({"product", "list"}).find(kLongName), std::string::npos);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete serverRoot_;
    server_ = nullptr;
    serverRoot_ = nullptr;
  }

  // Checks what is on screen now; `screen` names it in the failure.
  void check(Game& g, const std::string& screen) {
    engine::Automation driver(*g.rt);
    const json tree = driver.handle({{"op", "tree"}})["tree"];
    LayoutCheck c(g.rt->content());
    for (const auto& f : c.faults(tree)) ADD_FAILURE() << screen << ": " << f;
    ++checked_;
  }

  static TempDir* serverRoot_;
  static GameServer* server_;
  int checked_ = 0;
};
TempDir* ScreenLayout::serverRoot_ = nullptr;
GameServer* ScreenLayout::server_ = nullptr;

TEST_P(ScreenLayout, EveryTextFitsAndNoControlsOverlap) {
  if (!server_) GTEST_SKIP() << "needs pailpop-server";
  const auto& [device, language] = GetParam();
  TempDir root("layout");
  Game g(root.path(), server_,
         {.pixelWidth = device.w,
          .pixelHeight = device.h,
          .platform = device.platform,
          .language = language,
          .render = false});
  auto& rt = *g.rt;

  check(g, "loading");
  g.toMainMenu();
  ASSERT_EQ(g.overlay(), "sceneHelpOverlay");
  g.advance(600);
  check(g, "help");
  g.tap("helpClose");
  g.advance(600);
  g.settle(300);
  check(g, "registration");
  g.tap("close");
  g.advance(600);
  g.app->user.giveUserCoins(123456 - g.app->user.coins());
  g.advance(50);
  check(g, "main menu");

  // A long alert, as the native layer draws it.
  alertKeys(*g.app, "not_enough_coins_title", "purchase_not_saved");
  g.advance(50);
  check(g, "alert");
  g.pressAlert();
  g.advance(50);

  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  check(g, "level select");
  ASSERT_TRUE(g.tap("buy_goats"));
  g.advance(400);
  check(g, "level select panel");
  ASSERT_TRUE(g.tap("no"));
  g.advance(400);

  ASSERT_TRUE(g.tap("cow1"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "GameScene");
  check(g, "round");
  ASSERT_TRUE(g.tap("pauseButton"));
  g.advance(400);
  check(g, "pause");
  // The coin prompt as the round's end shows it.
  g.find("pauseMenu")->isVisible = false;
  auto* prompt = g.find("gameOverViewCow");
  ASSERT_NE(prompt, nullptr);
  prompt->isVisible = true;
  g.find<engine::Text>("coinAmount")->setText("1,000");
  g.advance(50);
  check(g, "coin prompt");
  rt.scenes().gotoScene("MainMenuScene");
  g.advance(800);

  g.advanceUntil([&] { return rt.ads().isLoaded("rewardedVideo"); }, 10000);
  ASSERT_TRUE(g.tap("band3"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "EarnCoinsScene");
  check(g, "earn coins");
  ASSERT_TRUE(g.tap("btnPlay"));
  ASSERT_TRUE(rt.ads().isShowing());
  rt.ads().closeShowing();
  g.settle(300);
  check(g, "earn coins reward");
  rt.scenes().gotoScene("MainMenuScene");
  g.advance(800);

  g.registerAsAPlayerWould();
  ASSERT_TRUE(g.tap("band4"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "StoreScene");
  g.advanceUntil([&] { return g.find("storePages") != nullptr; }, 6000);
  g.settle(1500);
  check(g, "store");
  // The long product is the last page: the overlay is opened on it.
  auto* store = g.find("storePages");
  ASSERT_NE(store, nullptr);
  for (int i = 0; i < 12; ++i) {
    const double w = rt.content().width, h = rt.content().height;
    g.rt->input().touch(engine::TouchPhase::Began, 1, {w * 0.8, h / 2});
    for (int k = 1; k <= 6; ++k) {
      g.advance(16);
      g.rt->input().touch(engine::TouchPhase::Moved, 1, {w * 0.8 - k * w * 0.1, h / 2});
    }
    g.rt->input().touch(engine::TouchPhase::Ended, 1, {w * 0.2, h / 2});
    g.advance(600);
  }
  check(g, "store, last page");
  g.tapAt({rt.content().width / 2, rt.content().height / 2 - 20});
  g.advance(800);
  ASSERT_EQ(g.overlay(), "EntryScene");
  EXPECT_EQ(g.textOf("entryName"), kLongName);
  ASSERT_TRUE(g.tap("entryMax"));
  check(g, "entries overlay");
  ASSERT_TRUE(g.tap("entryCancel"));
  g.advance(800);
  rt.scenes().gotoScene("MainMenuScene");
  g.advance(800);

  // The photo feature's five scenes, with a photo in hand.
  auto& app = *g.app;
  app::photo::feature(app).loadContext();
  auto& session = app.photoSession;
  photo_test::writeQuarterPhoto(
      rt, rt.storage().pathFor(session.photoFileName, engine::BaseDir::Documents), 320, 240);
  session.photoWidth = 320;
  session.photoHeight = 240;
  session.hasPhoto = true;
  session.hdSuffix = "@2";
  for (const char* scene :
       {app::photo::kHomeScene, app::photo::kCaptureScene, app::photo::kChooseFrameScene,
        app::photo::kPlacePhotoScene, app::photo::kFinalizeScene}) {
    rt.director().gotoScene(scene, engine::SlideEffect::SlideLeft, 250);
    g.advance(600);
    check(g, scene);
  }
  // The photo server's own refusal on the final scene's status line.
  auto* status = Game::findIn(rt.stage(), "statusText");
  ASSERT_NE(status, nullptr);
  dynamic_cast<engine::Text&>(*status).setText(
      "Too many uploads from your network. Please try again later.");
  check(g, "final scene status");
  EXPECT_EQ(checked_, 21);
}

std::string nameOf(const ::testing::TestParamInfo<std::tuple<Device, const char*>>& info) {
  std::string n = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(DevicesAndLanguages, ScreenLayout,
                         ::testing::Combine(::testing::ValuesIn(kDevices),
                                            ::testing::ValuesIn(kLanguages)),
                         nameOf);

// A sentence that mixes a number and words reads in the right order in Arabic: the number
// stays one run, on the left of the words it follows.
TEST(RightToLeft, CountsInArabicSentencesKeepTheirPlace) {
  engine::Console console;
  console.setEcho(false);
  app::Lingwick l(resourcesDir(), console);
  l.initiate();
  l.setCurrentLanguage("ar");
  for (const char* key : {"your_entries_count", "submit_entries_msg", "video_earned_message"}) {
    SCOPED_TRACE(key);
    std::string text = app::replaceAll(*l.getPlural(key, 12345), "%1", app::commaValue(12345));
    text = app::replaceAll(text, "%2", "Cow Pillow");
    EXPECT_TRUE(engine::isRightToLeft(text));
    const auto runs = engine::bidiRuns(text);
    bool whole = false;
    for (const auto& r : runs) whole |= r.utf8.find("12,345") != std::string::npos;
    EXPECT_TRUE(whole) << "the grouped number is not split by the bidi order";
    // Display order: the first (leftmost) run holding Arabic letters comes after the number
    // only when the sentence ends with it; the words start at the right.
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(runs.back().rtl) << "the sentence starts at the right edge";
  }
  // A balance alone reads left to right as in every language.
  EXPECT_FALSE(engine::isRightToLeft("x12,345"));
}

}  // namespace
}  // namespace test
