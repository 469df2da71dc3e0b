// Native services drawn by the runtime: queued modal alerts, the simulated rewarded video,
// the share sheet, the photo picker and the gallery.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/backend/Renderer.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/native/Native.h"
#include "engine/services/Ads.h"
#include "flow_support.h"

using namespace engine;

namespace {

// The first visible object of that name, front-most first.
DisplayObject* findNamed(DisplayObject& o, const std::string& name) {
  // Stops at an invisible or removed object, which hides its whole subtree from the search even if
  // the children are visible themselves.
  if (!o.isVisible || o.isRemoved()) return nullptr;
  // Children are searched last to first and before the group itself, so a child wins over a group
  // of the same name.
  if (auto* g = dynamic_cast<Group*>(&o))
    for (std::size_t i = g->numChildren(); i-- > 0;)
      if (auto* hit = findNamed(g->child(i), name)) return hit;
  return o.name == name ? &o : nullptr;
}

// Members are destroyed in reverse order, so the token outlives the runtime that runs the
// listeners.
struct NativeTest : ::testing::Test {
  LifeToken test;  // owns the listeners the test registers
  flow_test::Headless rt;
  void tapOn(const std::string& name) {
    DisplayObject* o = findNamed(rt->root(), name);
    // A failed assertion returns from this helper only; the test body carries on after it.
    ASSERT_NE(o, nullptr) << name;
    const Rect b = o->contentBounds();
    // Bounds of 80 x 40 at (100, 200) are tapped at (140, 220).
    const Point c{b.x + b.w / 2, b.y + b.h / 2};
    rt->input().touch(TouchPhase::Began, 1, c);
    rt->input().touch(TouchPhase::Ended, 1, c);
  }
};

TEST_F(NativeTest, AlertsShowOneAtATimeAndTakeEveryTouch) {
  std::vector<std::string> done;
  int below = 0;
  auto& under = rt->stage().add<RectShape>(320, 480);
  under.x = 160;
  under.y = 240;
  // Counts the touch, then returns true to consume it.
  under.addTouchListener([&](const TouchEvent&) { return ++below, true; });
  rt->native().showAlert({"First", "one", {"No", "Yes"}},
                         [&](int i) { done.push_back("first:" + std::to_string(i)); });
  rt->native().showAlert({"Second", "two", {}},
                         [&](int i) { done.push_back("second:" + std::to_string(i)); });
  ASSERT_EQ(rt->native().currentAlert()->title, "First");
  // The corner is inside the full-screen rectangle, so a count of 0 means that the alert took the
  // touch.
  rt->input().touch(TouchPhase::Began, 1, {5, 5});
  rt->input().touch(TouchPhase::Ended, 1, {5, 5});
  EXPECT_EQ(below, 0);
  // Numbering starts at 1: this presses "Yes" and reports 2.
  tapOn("alert.button.2");
  ASSERT_TRUE(rt->native().currentAlert());
  // An empty button list becomes one "OK", which is button 1.
  EXPECT_EQ(rt->native().currentAlert()->buttons, (std::vector<std::string>{"OK"}));
  rt->native().pressAlertButton(1);
  EXPECT_EQ(done, (std::vector<std::string>{"first:2", "second:1"}));
  EXPECT_FALSE(rt->native().currentAlert());
  rt->advance(20);
  rt->input().touch(TouchPhase::Began, 1, {5, 5});
  EXPECT_EQ(below, 1);
}

TEST_F(NativeTest, CancelledAlertGoesWithoutItsCompletion) {
  bool called = false;
  const int id = rt->native().showAlert({"A", "", {"OK"}}, [&](int) { called = true; });
  rt->native().showAlert({"B", "", {"OK"}});
  // Cancelling the alert on screen shows the queued one and skips the completion.
  rt->native().cancelAlert(id);
  EXPECT_EQ(rt->native().currentAlert()->title, "B");
  EXPECT_FALSE(called);
}

TEST_F(NativeTest, RewardedVideoFillsShowsAndReloadsAfterClosing) {
  std::vector<AdPhase> phases;
  Ads& ads = rt->ads();
  ads.init(
      "key", "rewardedVideo", [&](const AdEvent& e) { phases.push_back(e.phase); }, test.watch());
  // Nothing has loaded right after init, so show returns false; the list at the end has no event
  // for this refusal.
  EXPECT_FALSE(ads.show("rewardedVideo"));
  // The two steps bracket the loading time: not ready at 1400, ready at 1600.
  rt->advance(1400);
  EXPECT_FALSE(ads.isLoaded("rewardedVideo"));
  rt->advance(200);
  ASSERT_TRUE(ads.isLoaded("rewardedVideo"));
  ASSERT_TRUE(ads.show("rewardedVideo"));
  EXPECT_TRUE(ads.isShowing());
  EXPECT_EQ(findNamed(rt->root(), "adVideo.close"), nullptr)
      << "close control waits for the countdown";
  // Goes past the countdown, after which the close control exists and can be tapped.
  rt->advance(5100);
  tapOn("adVideo.close");
  EXPECT_FALSE(ads.isShowing());
  // No load is requested here: closing the video starts the next one by itself.
  rt->advance(1600);
  EXPECT_TRUE(ads.isLoaded("rewardedVideo"));
  EXPECT_EQ(phases, (std::vector<AdPhase>{AdPhase::Loaded, AdPhase::Shown, AdPhase::Closed,
                                          AdPhase::Loaded}));
}

TEST_F(NativeTest, NoFillMeansNoVideo) {
  rt->ads().init("key", "rewardedVideo", {}, test.watch());
  // Turned off before the first load can finish, so even 5000 brings no video.
  rt->ads().setFill(false);
  rt->advance(5000);
  EXPECT_FALSE(rt->ads().isLoaded("rewardedVideo"));
  // Once fill is back, a video arrives within 1600 without a second init.
  rt->ads().setFill(true);
  rt->advance(1600);
  EXPECT_TRUE(rt->ads().isLoaded("rewardedVideo"));
}

TEST_F(NativeTest, ShareSheetReportsWhatThePlayerDid) {
  std::vector<std::string> actions;
  // Each pass opens a new sheet and ends it with a different button, giving one action per sheet.
  for (const char* button : {"share.copy", "share.open", "share.cancel"}) {
    rt->native().share({"facebook", "look", {"http://example.invalid/p/1"}},
                       [&](const std::string& a) { actions.push_back(a); });
    tapOn(button);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"copied", "opened", "cancelled"}));
  // All three sheets offered the link, but only the open button adds it to the opened ones.
  EXPECT_EQ(rt->native().openedUrls(), (std::vector<std::string>{"http://example.invalid/p/1"}));
}

TEST_F(NativeTest, ShareSheetPanelSpansTheScreenBottom) {
  rt->native().share({"mail", "m", {"http://x.invalid"}}, {});
  // Lets the runtime draw the sheet before the pixels are read back.
  rt->advance(20);
  const Pixels frame = rt->renderer().readFrame();
  ASSERT_GT(frame.width, 0);
  // Left and right of the panel's middle band, between the links and the buttons.
  for (int x : {frame.width / 10, frame.width * 9 / 10}) {
    // The row is 100 units of 480 above the bottom: 380 in a frame 480 high, 760 in one of 960.
    // Multiplying first avoids losing precision in the integer division.
    const Color c = frame.at(x, frame.height - 100 * frame.height / 480);
    EXPECT_GT(c.r, 230) << "x " << x;
    EXPECT_GT(c.b, 230) << "x " << x;
  }
}

TEST_F(NativeTest, PickerOffersThePicturesFolderAndCancelReportsNothing) {
  const auto pic = rt->storage().dirs().pictures / "beach.jpg";
  // The bytes are no image, and the picker must still offer the file.
  std::ofstream(pic) << "not really a jpeg";
  std::vector<std::string> got;
  auto record = [&](std::optional<std::filesystem::path> p) {
    // An empty optional is recorded as "none", which shows that cancelling does call the handler,
    // without a path.
    got.push_back(p ? p->filename().string() : "none");
  };
  rt->native().pickPhoto(record);
  tapOn("photoPicker.file");
  // The camera goes through the same picker objects, so its cancel button has the same name.
  rt->native().takePhoto(record);
  tapOn("photoPicker.cancel");
  EXPECT_EQ(got, (std::vector<std::string>{"beach.jpg", "none"}));
}

TEST_F(NativeTest, GallerySavesCopiesUnderFreshNames) {
  // This helper only creates the folder, so the test removes it itself at the end.
  const auto src = flow_test::tempDir("gallery") / "saved.jpg";
  std::ofstream(src) << "jpeg bytes";
  EXPECT_TRUE(rt->native().saveToGallery(src));
  EXPECT_TRUE(rt->native().saveToGallery(src));
  EXPECT_FALSE(rt->native().saveToGallery(src.parent_path() / "missing.jpg"));
  ASSERT_EQ(rt->native().gallery().size(), 2u);
  // Two saves of one source must not share a path.
  EXPECT_NE(rt->native().gallery()[0], rt->native().gallery()[1]);
  std::ifstream in(rt->native().gallery()[1]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jpeg bytes");
  std::filesystem::remove_all(src.parent_path());
}

}  // namespace
