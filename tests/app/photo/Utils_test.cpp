// The photo feature's reply parser, device metrics, status messages and context, on a headless
// runtime over the real resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "app/photo/Feature.h"
#include "engine/backend/Renderer.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/util/Console.h"
#include "engine/widget/Widgets.h"
#include "support/Runtime.h"

namespace {

using app::photo::parse;

// Empty fields count as fields: "a::" must give two with the second empty, and an empty reply
// gives one empty field rather than none.
TEST(PhotoParse, SplitsRepliesIntoFields) {
  struct Case {
    const char* reply;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"success::abc123", {"success", "abc123"}},
      {"", {""}},
      {"a::", {"a", ""}},
      {"a::b::c", {"a", "b", "c"}},
      {"::a", {"", "a"}},
      {"error::File too large", {"error", "File too large"}},
      // A quoted field keeps the separator and turns doubled quotes into one.
      {"\"x::y\"::z", {"x::y", "z"}},
      {"\"say \"\"hi\"\"\"::2", {"say \"hi\"", "2"}},
      {"\"\"", {""}},
      // Whatever follows a closing quote up to the next separator is dropped.
      {"\"a\"junk::b", {"a", "b"}},
      {"one:two", {"one:two"}},
      // A trailing colon once sent the scan round for ever (found by fuzzing).
      {"success::abc:", {"success", "abc:"}},
      {"s:", {"s:"}},
      {"\"q\":", {"q"}},
  };
  for (const auto& c : cases) {
    const auto r = parse(c.reply);
    EXPECT_TRUE(r.ok()) << c.reply;
    EXPECT_EQ(r.fields, c.fields) << c.reply;
  }
}

// The third reply looks closed but is not: in "ab"":: the doubled quote reads as a quote character
// inside the field, so the field runs on over the separator to the end. The second shows that a
// field already split off ("success") is thrown away too, so a caller sees either all fields or an
// error with none.
TEST(PhotoParse, AQuoteThatNeverClosesIsAnError) {
  for (const char* reply : {"\"abc", "success::\"abc", "\"ab\"\"::", "\""}) {
    const auto r = parse(reply);
    EXPECT_FALSE(r.ok()) << reply;
    EXPECT_EQ(r.error, "unmatched \"") << reply;
    EXPECT_TRUE(r.fields.empty()) << reply;
  }
}

// Case and a trailing space both matter: "Galaxy Tab" is 7 inches but "Galaxy Tab " is 4, the size
// that an unmatched or empty name gets.
TEST(PhotoMetrics, ModelsMatchOnlyByTheirExactName) {
  struct Case {
    const char* model;
    double inches;
  };
  const Case cases[] = {
      {"iPhone", 3.5},    {"iphone", 4},    {"Galaxy Tab X", 10.1}, {"Galaxy Tab", 7},
      {"Galaxy Tab ", 4}, {"Droid X", 4.3}, {"Nook Color", 7},      {"", 4}};
  for (const auto& c : cases) EXPECT_EQ(app::photo::inchesForModel(c.model), c.inches) << c.model;
}

// The temporary directory lives as long as the test while start() replaces the runtime and the App
// over it. A second start() therefore behaves like a new process on the same phone, finding the
// settings the last one saved.
class PhotoRuntimeTest : public ::testing::Test {
 protected:
  // A runtime of the given screen; the App is launched so the feature can be loaded.
  void start(int pixelWidth, int pixelHeight, const std::string& model = "iPhone",
             std::vector<std::string> fonts = {}) {
    // The App goes before the runtime it was launched on, and both go before the new runtime opens
    // the same documents directory.
    app_.reset();
    rt_.reset();
    engine::RuntimeOptions opts;
    opts.device = {.name = "test",
                   .pixelWidth = pixelWidth,
                   .pixelHeight = pixelHeight,
                   .platformName = "iPhone OS",
                   .platformVersion = "12.4",
                   .model = model};
    opts.resources = test::resourcesDir();
    opts.documents = dir_.path();
    opts.seed = 1;
    opts.headless = true;
    rt_ = std::make_unique<engine::Runtime>(std::move(opts));
    // The font list can be set only once the runtime exists, and has to be in place before
    // loadContext() picks the toast font. An empty argument leaves the runtime's own list.
    if (!fonts.empty()) const_cast<engine::DeviceInfo&>(rt_->device()).fontNames = fonts;
    app_ = app::launch(*rt_);
  }
  void TearDown() override {
    app_.reset();
    rt_.reset();
  }
  // The reference comes from the current App, so ask again after each start() instead of keeping
  // it.
  app::photo::Feature& feature() { return app::photo::feature(*app_); }

  test::TempDir dir_;
  std::unique_ptr<engine::Runtime> rt_;
  std::shared_ptr<app::App> app_;
};

TEST_F(PhotoRuntimeTest, MetricsOfAPhoneAndOfALetterboxedScreen) {
  start(320, 480);
  auto m = app::photo::getDeviceMetrics(*rt_);
  EXPECT_EQ(m.model, "iPhone");
  EXPECT_EQ(m.inchesDiagonal, 3.5);
  EXPECT_EQ(m.fullWidth, 320);
  EXPECT_EQ(m.fullHeight, 480);
  EXPECT_EQ(m.pixelWidth, 320);
  EXPECT_EQ(m.pixelHeight, 480);
  // The diagonal of 320x480 is about 576.9 pixels, which over 3.5 inches makes about 164.8 an
  // inch. Both densities agree because one content unit is one pixel on this screen.
  EXPECT_NEAR(m.ppi, std::hypot(320, 480) / 3.5, 1e-9);
  EXPECT_NEAR(m.cpi, std::hypot(320, 480) / 3.5, 1e-9);

  // 1080x1920 shows a 360x640 content area at three pixels a unit, margins included.
  start(1080, 1920, "Nexus S");
  m = app::photo::getDeviceMetrics(*rt_);
  EXPECT_EQ(m.inchesDiagonal, 4);
  EXPECT_EQ(m.fullWidth, 360);
  EXPECT_EQ(m.fullHeight, 640);
  EXPECT_EQ(m.pixelWidth, 1080);
  EXPECT_EQ(m.pixelHeight, 1920);
}

TEST_F(PhotoRuntimeTest, TheContextIsSetOncePerProcessAndCountsProcesses) {
  struct Case {
    int w, h;
    const char* suffix;
  };
  // 321x482 is barely larger than the base screen of 320x480 and already takes the "@2" pictures.
  // Each round is a process of its own on the same saved settings, which is what brings the run
  // count to 3.
  for (const Case c : {Case{320, 480, ""}, Case{321, 482, "@2"}, Case{640, 1136, "@2"}}) {
    start(c.w, c.h);
    auto& g = app_->photoSession;
    feature().loadContext();
    EXPECT_EQ(g.hdSuffix, c.suffix) << c.w;
    EXPECT_EQ(g.pixelWidth, c.w);
  }
  // Three processes so far; a second load in the same process counts nothing.
  auto& g = app_->photoSession;
  EXPECT_EQ(g.nRuns, 3);
  // A value the load would not choose by chance: if the second load set the session up again, the
  // frame index would not still be 4.
  g.frameIdx = 4;
  feature().loadContext();
  EXPECT_EQ(g.nRuns, 3);
  EXPECT_EQ(g.frameIdx, 4);
  // The stored box is checked apart from the session, since the next process can only count on
  // from what was stored.
  const auto& box = rt_->storage().box("settings");
  EXPECT_EQ(box.get("nRuns"), 3);
  EXPECT_EQ(box.get("appVersion"), "3.0");
  EXPECT_EQ(g.appVersion, "3.0");
  EXPECT_TRUE(rt_->input().multitouch());
  EXPECT_EQ(g.sceneTransitionTime, 250);
  // The page paths are appended with no slash between, so the base URL setting has to end in one.
  EXPECT_EQ(g.connectionPage, app_->setting("PHOTO_BASE_URL") + "frothify/conntest.asp");
  EXPECT_EQ(g.processPage, app_->setting("PHOTO_BASE_URL") + "frothify/process.php");
  EXPECT_EQ(g.viewPage, app_->setting("PHOTO_BASE_URL") + "frothified/");
  EXPECT_EQ(g.photoFileName, "capture.jpg");
  EXPECT_EQ(g.savedFileName, "saved.jpg");
}

TEST_F(PhotoRuntimeTest, AWronglyTypedSettingsBoxCountsAfreshAndIsReportedOnce) {
  struct Case {
    const char* box;
    int runs;                           // the count after this process's load
    std::vector<std::string> reported;  // what the console says about the box, once each
  };
  // A usable count goes up by one, so 4 gives 5; an unusable one is dropped and this load makes it
  // 1. A fraction or a negative number is dropped without a console line, unlike a value of the
  // wrong type. 1e999 is too large for a double, so the whole file fails to decode, while [1,2]
  // decodes but is no object.
  const Case cases[] = {
      {R"({"nRuns":"5","appVersion":3})", 1, {"field nRuns", "field appVersion"}},
      {R"({"nRuns":[4]})", 1, {"field nRuns"}},
      {R"({"nRuns":1e999})", 1, {"does not decode"}},
      {"[1,2]", 1, {"does not hold a box"}},
      {R"({"nRuns":4,"appVersion":"2.0"})", 5, {}},
      {R"({"nRuns":2.5})", 1, {}},
      {R"({"nRuns":-3})", 1, {}},
      // At the top of the range the count stays there instead of wrapping.
      {R"({"nRuns":2147483647})", 2147483647, {}},
      {R"({"nRuns":18446744073709551615})", 2147483647, {}},
  };
  // The runtime keeps its boxes in a "documents" folder below the directory it is given. The
  // file's name also serves below to pick out the console lines about it.
  const auto boxFile = dir_.path() / "documents" / "settings.box.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    // The previous case's runtime has to be gone before its folder is wiped, so that nothing it
    // still writes can land in this case's folder.
    app_.reset();
    rt_.reset();
    std::filesystem::remove_all(dir_.path() / "documents");
    std::filesystem::create_directories(boxFile.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before start() reads it.
    std::ofstream(boxFile) << c.box;
    start(320, 480);
    feature().loadContext();
    EXPECT_EQ(app_->photoSession.nRuns, c.runs);
    const auto& box = rt_->storage().box("settings");
    EXPECT_EQ(box.get("nRuns"), c.runs);
    EXPECT_EQ(box.get("appVersion"), "3.0");
    std::vector<std::string> lines;
    for (const auto& line : rt_->console().lines())
      if (line.find(boxFile.filename().string()) != std::string::npos) lines.push_back(line);
    // The total and the single match for each expected text work together: the total rules out
    // extra lines, the matches rule out one complaint repeated in place of another.
    EXPECT_EQ(lines.size(), c.reported.size());
    for (const auto& what : c.reported)
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(what) != l.npos; }),
                1)
          << what;
  }
}

TEST_F(PhotoRuntimeTest, TheToastFontIsTheTypewriterOnlyWhenThatExactFontIsInstalled) {
  // Two near misses, one without "-Bold" and one in lower case; neither may be taken for the
  // typewriter font.
  start(320, 480, "iPhone", {"AmericanTypewriter", "americantypewriter-bold", "DejaVu Sans"});
  feature().loadContext();
  EXPECT_EQ(app_->photoSession.appFont, "Helvetica-Bold");
  start(320, 480, "iPhone", {"DejaVu Sans", "AmericanTypewriter-Bold"});
  feature().loadContext();
  EXPECT_EQ(app_->photoSession.appFont, "AmericanTypewriter-Bold");
  EXPECT_EQ(feature().toast.style().statusMessageFontType, "AmericanTypewriter-Bold");
  // The font choice goes to the toast instance alone; the status instance keeps an empty font
  // name.
  EXPECT_EQ(feature().status.style().statusMessageFontType, "");
}

// Looks at direct children only and returns the first of that name, or null. The group keeps
// ownership.
engine::DisplayObject* childNamed(engine::Group& g, const std::string& name) {
  for (std::size_t i = 0; i < g.numChildren(); ++i)
    if (g.child(i).name == name) return &g.child(i);
  return nullptr;
}

TEST_F(PhotoRuntimeTest, AMessageIsADarkBoxAroundItsTextCentredOnItsPoint) {
  start(320, 480);
  auto& f = feature();
  f.status.showStatusMessage("Processing...", 160, 240);
  rt_->advance(20);
  auto* m = f.status.statusMessage();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->numChildren(), 2u);  // no dim layer
  // Children draw in order, so the box has to come first to lie behind the text. A child of
  // another type makes the reference cast throw, which fails the test.
  auto& box = dynamic_cast<engine::RectShape&>(m->child(0));
  auto& text = dynamic_cast<engine::Text&>(m->child(1));
  EXPECT_EQ(text.text(), "Processing...");
  EXPECT_EQ(text.options().size, 14);
  // Twenty units more than the text each way leaves a margin of ten on every side.
  EXPECT_NEAR(box.w, text.width() + 20, 1e-9);
  EXPECT_NEAR(box.h, text.height() + 20, 1e-9);
  EXPECT_EQ(box.cornerRadius, 10);
  const auto b = box.contentBounds();
  EXPECT_NEAR(b.x + b.w / 2, 160, 0.5);
  EXPECT_NEAR(b.y + b.h / 2, 240, 0.5);
  // What the player sees: the box's dark fill where the text is not.
  ASSERT_TRUE(rt_->screenshot(dir_.path() / "m.png"));
  const auto px = rt_->renderer().readFrame();
  // Three units in from the left edge lies within the ten-unit margin, and half the height keeps
  // clear of the rounded corners. Content units index the frame directly because this screen has
  // one pixel a unit.
  const auto c = px.at(static_cast<int>(b.x + 3), static_cast<int>(b.y + b.h / 2));
  EXPECT_LT(c.r, 80);

  // With the dim flag the content area is shaded behind the text, the box still at the back.
  f.status.showStatusMessage("Wait", 100, 100, true);
  // Fetched again because the second show replaced the first message; the earlier box and text
  // references belong to the old one.
  m = f.status.statusMessage();
  ASSERT_EQ(m->numChildren(), 3u);
  EXPECT_NE(dynamic_cast<engine::RectShape*>(&m->child(0)), nullptr);
  auto& dim = dynamic_cast<engine::RectShape&>(m->child(1));
  EXPECT_EQ(dim.w, 320);
  EXPECT_EQ(dim.style.fill.a, 128);
  EXPECT_EQ(dynamic_cast<engine::RectShape&>(m->child(0)).cornerRadius, 10);
}

TEST_F(PhotoRuntimeTest, AMessageWithATimeOutFadesAndTheNextOneReplacesIt) {
  start(320, 480);
  auto& f = feature();
  f.status.showStatusMessage("first", 160, 240, false, 1000);
  auto* first = f.status.statusMessage();
  rt_->advance(990);
  EXPECT_EQ(first->alpha, 1);
  // This takes the clock to 1520 ms: the 1000 ms time-out, the fade after it, and a little slack
  // for the last frame.
  rt_->advance(510 + 20);
  EXPECT_EQ(first->alpha, 0);
  EXPECT_NE(f.status.statusMessage(), nullptr);  // faded, not gone

  // A new show drops the old message at once; the old time-out no longer acts.
  f.status.showStatusMessage("a", 160, 240, false, 1000);
  rt_->advance(700);
  f.status.showStatusMessage("b", 160, 240);
  auto* second = f.status.statusMessage();
  // The time-out of "a" had 300 ms left when "b" replaced it, so it would fall well inside this
  // wait and fade "b" if it were still running.
  rt_->advance(2000);
  EXPECT_EQ(second->alpha, 1);
  ASSERT_EQ(second->numChildren(), 2u);
  EXPECT_EQ(dynamic_cast<engine::Text&>(second->child(1)).text(), "b");
  EXPECT_EQ(childNamed(rt_->stage(), "frothify.status"), second);

  // The two instances keep their own messages.
  f.toast.showStatusMessage("Uploaded", 160, 100, false, 1000);
  f.status.removeStatusMessage();
  EXPECT_EQ(f.status.statusMessage(), nullptr);
  ASSERT_NE(f.toast.statusMessage(), nullptr);
  rt_->advance(20);
  EXPECT_EQ(childNamed(rt_->stage(), "frothify.status"), nullptr);
  EXPECT_NE(childNamed(rt_->stage(), "frothify.toastScene"), nullptr);
}

TEST_F(PhotoRuntimeTest, AMessageKeepsTheTouchesThatBeginOnIt) {
  start(320, 480);
  int heard = 0;
  auto& below = rt_->stage().add<engine::RectShape>(320, 480);
  below.x = 160;
  below.y = 240;
  // The listener counts each event and returns true, so every event that gets past the message
  // shows in the count.
  below.addTouchListener([&](const engine::TouchEvent&) { return ++heard, true; });
  auto& f = feature();
  f.status.showStatusMessage("Processing...", 160, 240, false, 100);
  auto& in = rt_->input();
  in.touch(engine::TouchPhase::Began, 1, {160, 240});
  in.touch(engine::TouchPhase::Moved, 1, {10, 10});  // off the message, still its touch
  in.touch(engine::TouchPhase::Ended, 1, {10, 10});
  EXPECT_EQ(heard, 0);
  in.touch(engine::TouchPhase::Began, 2, {10, 10});  // beside the message
  in.touch(engine::TouchPhase::Ended, 2, {10, 10});
  EXPECT_EQ(heard, 2);
  // Once faded out it no longer takes touches.
  rt_->advance(700);
  in.touch(engine::TouchPhase::Began, 3, {160, 240});
  // The third touch is never lifted, so its Began alone takes the count from 2 to 3.
  EXPECT_EQ(heard, 3);
}

}  // namespace
