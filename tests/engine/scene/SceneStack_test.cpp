// Scene manager and director: handler order, transitions in frame time, overlays, removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/anim/Timers.h"
#include "engine/anim/Tweens.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/scene/Scene.h"
#include "engine/util/Assert.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

// Drives the scene manager and the director by hand: a test asks for changes, advances the runtime
// by a number of milliseconds and compares what happened. The scenes push a line into one shared
// log from every handler, and joined() turns it into a single string, so an expected string fixes
// both which handlers ran and their order. Requests to the scene manager are queued until the
// clock advances, so a frame() stands between asking for a scene and using what find() returns.
// Small probes add touch listeners, tweens and timers to the scenes' views to see which of them
// still respond.
struct Log {
  std::vector<std::string> lines;
  std::string joined() const {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " ") + l;
    return s;
  }
};

// Logs each handler as tag and event, with an int parameter in brackets, so create with 3 gives
// "A:create(3)". It keeps a reference to the log, which must therefore outlive the scene. The
// rectangle added in create() is the view's first child, and ClockProbe relies on finding it
// there.
class Recorder : public Scene {
 public:
  Recorder(Log& log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void create(Group& view, const SceneParams& p) override {
    auto& r = view.add<RectShape>(50, 50);
    r.name = tag_ + ".rect";
    std::string line = tag_ + ":create";
    if (const int* n = p.get<int>()) line.append("(").append(std::to_string(*n)).append(")");
    log_.lines.push_back(line);
  }
  void show(ScenePhase ph, const SceneParams&) override {
    log_.lines.push_back(tag_ + (ph == ScenePhase::Will ? ":showWill" : ":showDid"));
  }
  void hide(ScenePhase ph) override {
    log_.lines.push_back(tag_ + (ph == ScenePhase::Will ? ":hideWill" : ":hideDid"));
  }
  void destroy() override { log_.lines.push_back(tag_ + ":destroy"); }

 private:
  Log& log_;
  std::string tag_;
};

struct SceneTest : ::testing::Test {
  Log log;  // outlives the runtime, whose scenes write to it while being destroyed
  test::Headless rt;
  void SetUp() override {
    // The factory keeps a copy of the pointer n, which stays valid after the loop because it
    // points at a string literal.
    for (const char* n : {"A", "B", "O"})
      rt->scenes().define(n, [this, n] { return std::make_unique<Recorder>(log, n); });
  }
  // One frame: changes asked for so far are applied at its point of change.
  void frame() { rt->advance(1000.0 / 60); }
};

TEST_F(SceneTest, ChangesWaitForTheFramesPointOfChangeThenRunEveryHandlerInOrder) {
  // Both requests are queued and carried out in one frame. A still goes through its whole entry
  // before B replaces it; the second request does not cancel the first.
  rt->scenes().gotoScene("A", {.params = 1});
  rt->scenes().gotoScene("B");
  EXPECT_TRUE(log.lines.empty()) << "nothing happens inside the call that asks";
  EXPECT_EQ(rt->scenes().currentSceneName(), "");
  EXPECT_TRUE(rt->scenes().isBusy());
  frame();
  EXPECT_EQ(rt->scenes().currentSceneName(), "B");
  EXPECT_EQ(log.joined(),
            "A:create(1) A:showWill A:showDid B:create A:hideWill B:showWill A:hideDid B:showDid");
  // Removal is queued like any other change, so A can still be found until the next frame destroys
  // it.
  rt->scenes().removeScene("A");
  EXPECT_NE(rt->scenes().find("A"), nullptr);
  frame();
  EXPECT_EQ(log.lines.back(), "A:destroy");
  EXPECT_EQ(rt->scenes().find("A"), nullptr);
}

TEST_F(SceneTest, ReloadBuildsTheSceneOnScreenAnewWithItsParameters) {
  rt->scenes().gotoScene("A", {.params = 3});
  frame();
  Scene* before = rt->scenes().find("A");
  log.lines.clear();
  rt->scenes().reloadScene("A");
  frame();
  EXPECT_EQ(log.joined(), "A:hideWill A:hideDid A:destroy A:create(3) A:showWill A:showDid");
  EXPECT_EQ(rt->scenes().currentSceneName(), "A");
  ASSERT_NE(rt->scenes().find("A"), nullptr);
  EXPECT_NE(rt->scenes().find("A"), before) << "a new object, built from the factory";
  EXPECT_TRUE(rt->scenes().find("A")->view().isVisible);
}

TEST_F(SceneTest, SlidesMoveTheOldAndTheNewViewTogether) {
  const double w = rt->content().viewableWidth;
  struct Case {
    TransitionEffect effect;
    // Expected x of A's view and of B's view at mid-slide. For SlideLeft the old view has gone
    // half a width to the left, while the new one, coming from the right edge, still has half a
    // width to go.
    double fromX, toX;  // halfway
  };
  for (const Case& c : {Case{TransitionEffect::SlideLeft, -w / 2, w / 2},
                        Case{TransitionEffect::SlideRight, w / 2, -w / 2}}) {
    rt->scenes().gotoScene("A");
    frame();
    rt->scenes().gotoScene("B", {.effect = c.effect, .time = 400});
    frame();
    // Half of the 400 ms slide. The tolerance of a twentieth of the width leaves room for the
    // frame that started it, and the 250 ms that follow carry the slide past its end.
    rt->advance(200);
    EXPECT_NEAR(rt->scenes().find("A")->view().x, c.fromX, w / 20);
    EXPECT_NEAR(rt->scenes().find("B")->view().x, c.toX, w / 20);
    rt->advance(250);
    EXPECT_EQ(rt->scenes().currentSceneName(), "B");
    EXPECT_EQ(rt->scenes().find("B")->view().x, 0);
    EXPECT_FALSE(rt->scenes().find("A")->view().isVisible);
    EXPECT_EQ(rt->scenes().find("A")->view().x, 0) << "a left view is put back for its next visit";
  }
}

TEST_F(SceneTest, FadeTakesItsTimeAndDelayInFrameTime) {
  rt->scenes().gotoScene("A");
  frame();
  // The delay ends at 200 ms and the fade at 600 ms. The advances stop the clock at 150, 250, 350
  // and 750 ms: before the delay is over, just inside the fade, before the middle of the fade, and
  // after everything is done.
  rt->scenes().gotoScene("B", {.effect = TransitionEffect::Fade, .time = 400, .delay = 200});
  rt->advance(150);
  EXPECT_EQ(rt->scenes().find("B"), nullptr) << "the delay has not passed";
  rt->advance(100);
  ASSERT_NE(rt->scenes().find("B"), nullptr);
  EXPECT_EQ(rt->scenes().currentSceneName(), "A") << "still fading";
  rt->advance(100);  // ~150 ms into the fade: A on its way out, B not yet in
  EXPECT_LT(rt->scenes().find("A")->view().alpha, 0.6);
  EXPECT_EQ(rt->scenes().find("B")->view().alpha, 0);
  rt->advance(400);
  EXPECT_EQ(rt->scenes().currentSceneName(), "B");
  EXPECT_EQ(rt->scenes().find("B")->view().alpha, 1);
  EXPECT_FALSE(rt->scenes().find("A")->view().isVisible);
  EXPECT_EQ(log.lines.back(), "B:showDid");
}

TEST_F(SceneTest, ModalOverlaySwallowsTouchesAndEndsBackToTheScene) {
  rt->scenes().gotoScene("A");
  frame();
  int touches = 0;
  auto& target = rt->scenes().find("A")->view().add<RectShape>(320, 480);
  // Position is the rectangle's centre, so 320 by 480 around (160, 240) covers the point (100,
  // 100) touched below. Without the overlay that touch would be counted, as the last check shows.
  target.x = 160;
  target.y = 240;
  target.addTouchListener([&](const TouchEvent&) { return ++touches, true; });
  rt->scenes().showOverlay(
      "O", {.isModal = true, .effect = TransitionEffect::Fade, .time = 300, .params = 2});
  rt->advance(400);
  EXPECT_EQ(rt->scenes().overlayName(), "O");
  rt->input().touch(TouchPhase::Began, 1, {100, 100});
  rt->input().touch(TouchPhase::Ended, 1, {100, 100});
  EXPECT_EQ(touches, 0);
  // Hidden with no effect and without asking to keep the object, so one frame is enough to run
  // both hide phases and destroy the scene.
  rt->scenes().hideOverlay();
  frame();
  EXPECT_EQ(log.joined(),
            "A:create A:showWill A:showDid O:create(2) O:showWill O:showDid O:hideWill "
            "O:hideDid O:destroy");
  EXPECT_FALSE(rt->scenes().overlayName());
  rt->input().touch(TouchPhase::Began, 1, {100, 100});
  EXPECT_EQ(touches, 1);
}

// A press target in a scene that, like a button, holds the finger that came down on it.
struct PressLog {
  std::vector<std::string> lines;
  // The listener holds this log, the runtime and the rectangle by address, so the log must stay
  // alive as long as touches can reach the view. The tag is copied.
  void addTo(Runtime& rt, Group& view, const std::string& tag, double x) {
    auto& r = view.add<RectShape>(100, 100);
    r.x = x;
    r.y = 240;
    r.addTouchListener([this, &rt, &r, tag](const TouchEvent& e) {
      // Holding the finger ties its later events to this rectangle. That makes the tests stricter:
      // even a release that belongs to a held press must not arrive once the scene is leaving.
      if (e.phase == TouchPhase::Began) rt.input().setFocus(e.id, &r);
      lines.push_back(tag + (e.phase == TouchPhase::Began   ? ":down"
                             : e.phase == TouchPhase::Ended ? ":up"
                                                            : ":other"));
      return true;
    });
  }
};

TEST_F(SceneTest, ASceneOnItsWayOutHearsNoFingerOldOrNew) {
  rt->input().setMultitouch(true);
  PressLog presses;
  rt->scenes().gotoScene("A");
  frame();
  presses.addTo(*rt, rt->scenes().find("A")->view(), "left", 60);
  presses.addTo(*rt, rt->scenes().find("A")->view(), "right", 260);
  rt->input().touch(TouchPhase::Began, 1, {60, 240});
  rt->input().touch(TouchPhase::Began, 2, {260, 240});
  // The first finger's release asks for the change, as a button's would.
  rt->input().touch(TouchPhase::Ended, 1, {60, 240});
  // From this request on A hears nothing, although the delay of 100 ms has not even begun to run.
  // Finger 2 went down before it, so its press is logged but its release is not; finger 3 falls in
  // the delay and finger 4 about 50 ms into the fade. That leaves three lines.
  rt->scenes().gotoScene("B", {.effect = TransitionEffect::Fade, .time = 200, .delay = 100});
  rt->input().touch(TouchPhase::Ended, 2, {260, 240});  // during the delay
  rt->input().touch(TouchPhase::Began, 3, {60, 240});
  rt->input().touch(TouchPhase::Ended, 3, {60, 240});
  rt->advance(150);  // and during the fade
  rt->input().touch(TouchPhase::Began, 4, {260, 240});
  rt->input().touch(TouchPhase::Ended, 4, {260, 240});
  EXPECT_EQ(presses.lines, (std::vector<std::string>{"left:down", "right:down", "left:up"}));
  rt->advance(300);
  EXPECT_EQ(rt->scenes().currentSceneName(), "B");
  // Back on screen later, the scene takes touches again.
  rt->scenes().gotoScene("A");
  frame();
  rt->input().touch(TouchPhase::Began, 5, {60, 240});
  EXPECT_EQ(presses.lines.back(), "left:down");
}

TEST_F(SceneTest, AnOverlayBeingHiddenHearsNoMorePresses) {
  PressLog presses;
  rt->scenes().gotoScene("A");
  rt->scenes().showOverlay("O");
  frame();
  presses.addTo(*rt, rt->scenes().find("O")->view(), "close", 160);
  rt->input().touch(TouchPhase::Began, 1, {160, 240});
  // No frame runs between this request and the release, so the overlay has to stop taking touches
  // inside the call itself, not when the fade starts.
  rt->scenes().hideOverlay(false, TransitionEffect::Fade, 200);
  rt->input().touch(TouchPhase::Ended, 1, {160, 240});
  EXPECT_EQ(presses.lines, (std::vector<std::string>{"close:down"}));
}

TEST_F(SceneTest, TimersOfADestroyedSceneAreDropped) {
  rt->scenes().gotoScene("A");
  frame();
  int fired = 0;
  rt->scenes().find("A")->after(100, [&](int) { ++fired; });
  // B is asked for first so that A is off screen by the time its removal is handled. The 200 ms
  // then pass the timer's due time of 100 ms, and a surviving timer would have fired.
  rt->scenes().gotoScene("B");
  rt->scenes().removeScene("A");
  rt->advance(200);
  EXPECT_EQ(fired, 0);
}

// Per-scene clocks: a tween of an object in a scene's view (x from 0 to 100 over a second) and
// timers due after a second, owned by the scene and by an object in its view.
struct ClockProbe {
  DisplayObject* moved = nullptr;
  int sceneTimer = 0, objectTimer = 0;
  // Needs a scene whose view already exists and has a first child. The timers keep the probe's
  // address, so it must not be copied or moved while they are pending.
  void arm(Scene& s) {
    moved = &s.view().child(0);
    moved->x = 0;
    moved->tween({.x = 100}, {.time = 1000});
    s.after(1000, [this](int) { ++sceneTimer; });
    moved->after(1000, [this](int) { ++objectTimer; });
  }
  // Compares with exactly one, so a timer that fired twice would fail the check as well.
  bool timersFired() const { return sceneTimer == 1 && objectTimer == 1; }
  bool timersWaiting() const { return sceneTimer == 0 && objectTimer == 0; }
};

TEST_F(SceneTest, PausingASceneStopsItsOwnTweensAndTimersAndNothingElse) {
  rt->scenes().gotoScene("A");
  rt->scenes().showOverlay("O");
  frame();
  Scene& a = *rt->scenes().find("A");
  ClockProbe inA, inOverlay;
  inA.arm(a);
  inOverlay.arm(*rt->scenes().find("O"));
  auto& loose = rt->stage().add<RectShape>(5, 5);  // in no scene: frame time
  loose.tween({.x = 100}, {.time = 1000});
  // A's clock reads 500 ms here and x is 50. The 1000 ms spent paused add nothing to it, while the
  // overlay and the loose rectangle reach 1500 ms and finish. After the resume, 250 ms bring A to
  // 750 ms and x to 75, and 300 more take it to 1050 ms, past the end of both tween and timers.
  rt->advance(500);
  EXPECT_NEAR(inA.moved->x, 50, 2);

  a.pause();
  EXPECT_TRUE(a.isPaused());
  rt->advance(1000);
  EXPECT_NEAR(inA.moved->x, 50, 2) << "the paused scene's tween stands still";
  EXPECT_TRUE(inA.timersWaiting());
  EXPECT_EQ(inOverlay.moved->x, 100) << "the overlay runs on";
  EXPECT_TRUE(inOverlay.timersFired());
  EXPECT_EQ(loose.x, 100);

  a.resume();
  rt->advance(250);
  EXPECT_NEAR(inA.moved->x, 75, 2) << "it goes on from where it stood";
  EXPECT_TRUE(inA.timersWaiting()) << "a quarter of their wait is still to come";
  rt->advance(300);
  EXPECT_EQ(inA.moved->x, 100);
  EXPECT_TRUE(inA.timersFired());
}

TEST_F(SceneTest, ATweenMarkedToRunThroughAPauseKeepsGoing) {
  rt->scenes().gotoScene("A");
  frame();
  Scene& a = *rt->scenes().find("A");
  // The pause comes before the tween is created, so this also shows that a tween can start in a
  // scene that is already paused.
  a.pause();
  DisplayObject& r = a.view().child(0);
  r.x = 0;
  bool done = false;
  r.tween(
      {.x = 10},
      {.time = 100, .onComplete = [&](DisplayObject&) { done = true; }, .runsWhilePaused = true});
  rt->advance(200);
  EXPECT_EQ(r.x, 10);
  EXPECT_TRUE(done);
}

TEST_F(SceneTest, DestroyingAPausedSceneLeavesTheRestOfTheGameRunning) {
  rt->scenes().gotoScene("A");
  frame();
  Scene& a = *rt->scenes().find("A");
  ClockProbe inA;
  inA.arm(a);
  rt->advance(100);
  a.pause();
  rt->scenes().gotoScene("B");
  // Once this is applied, inA.moved points at an object that no longer exists. The last check
  // reads just the probe's own counters, which remain valid.
  rt->scenes().removeScene("A");
  frame();
  ASSERT_EQ(rt->scenes().find("A"), nullptr);

  ClockProbe inB;
  inB.arm(*rt->scenes().find("B"));
  auto& loose = rt->stage().add<RectShape>(5, 5);
  loose.tween({.x = 100}, {.time = 1000});
  rt->advance(1100);
  EXPECT_EQ(inB.moved->x, 100);
  EXPECT_TRUE(inB.timersFired());
  EXPECT_EQ(loose.x, 100);
  EXPECT_FALSE(rt->scenes().find("B")->isPaused());
  EXPECT_TRUE(inA.timersWaiting()) << "the destroyed scene's timers went with it";
}

TEST_F(SceneTest, ChangeAskedFromAHandlerWaitsForTheRunningOne) {
  struct Hop : Scene {
    Runtime& rt;
    explicit Hop(Runtime& r) : rt(r) {}
    void show(ScenePhase ph, const SceneParams&) override {
      // Asks for a scene from inside a handler the manager is still running. The request has to be
      // queued, because replacing Hop here would interfere with the transition that called it.
      if (ph == ScenePhase::Did) rt.scenes().gotoScene("B");
    }
  };
  rt->scenes().define("Hop", [this] { return std::make_unique<Hop>(*rt); });
  rt->scenes().gotoScene("Hop");
  frame();
  EXPECT_EQ(rt->scenes().currentSceneName(), "B") << "asked for and applied within the same frame";
  // The same when the transition ends in a later frame.
  rt->scenes().gotoScene("Hop", {.effect = TransitionEffect::Fade, .time = 100});
  // Covers the 100 ms fade and leaves time for the change that Hop asks for at its end, so B is
  // current again. Hop keeps its view, hidden, since nobody removed it.
  rt->advance(200);
  EXPECT_EQ(rt->scenes().currentSceneName(), "B");
  EXPECT_FALSE(rt->scenes().isBusy());
  EXPECT_TRUE(rt->scenes().find("Hop")->hasView());
  EXPECT_FALSE(rt->scenes().find("Hop")->view().isVisible);
}

TEST_F(SceneTest, UnknownSceneIsAProgrammingErrorAndIsIgnored) {
  std::vector<std::string> errors;
  // Gathers the failure messages so that they can be counted: three calls with an unknown name
  // follow, two to the manager and one to the director, and each must report once. The vector is
  // declared before the hook that writes to it and so outlives it.
  ScopedAssertHook hook([&](const AssertFailure& f) { errors.push_back(f.message); });
  rt->scenes().gotoScene("A");
  frame();
  rt->scenes().gotoScene("Nope");
  rt->scenes().showOverlay("Nope");
  rt->director().gotoScene("Nope");
  frame();
  EXPECT_EQ(rt->scenes().currentSceneName(), "A");
  EXPECT_FALSE(rt->director().isActive());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("\"Nope\""), std::string::npos) << errors[0];
  // Still the scene on screen: it takes touches as before.
  EXPECT_TRUE(rt->scenes().find("A")->view().acceptsTouches);
}

TEST_F(SceneTest, GoingOnWhileAnOverlayShowsHidesItFirst) {
  rt->scenes().gotoScene("A");
  rt->scenes().showOverlay("O");
  frame();
  log.lines.clear();
  rt->scenes().gotoScene("B");
  frame();
  EXPECT_EQ(log.joined(),
            "O:hideWill O:hideDid O:destroy B:create A:hideWill B:showWill A:hideDid B:showDid");
  EXPECT_FALSE(rt->scenes().overlayName());
}

TEST_F(SceneTest, SceneRemovedWhileFadingOutGoesWhenTheFadeEnds) {
  rt->scenes().gotoScene("A");
  frame();
  rt->scenes().gotoScene("B", {.effect = TransitionEffect::CrossFade, .time = 300});
  rt->advance(150);
  EXPECT_GT(rt->scenes().find("A")->view().alpha, 0.2);
  EXPECT_GT(rt->scenes().find("B")->view().alpha, 0.2) << "both show during a cross-fade";
  // A is still part of the running cross-fade, so its removal is put off. The next frame leaves it
  // in place, and the 200 ms after that take the fade from about 167 ms past its 300 ms end.
  rt->scenes().removeScene("A");
  frame();
  EXPECT_NE(rt->scenes().find("A"), nullptr);
  rt->advance(200);
  EXPECT_EQ(rt->scenes().find("A"), nullptr);
  EXPECT_EQ(log.lines.back(), "A:destroy");
}

TEST_F(SceneTest, RecycledOverlayKeepsItsObjectAndBuildsItsViewAgain) {
  rt->scenes().gotoScene("A");
  rt->scenes().showOverlay("O");
  frame();
  Scene* first = rt->scenes().find("O");
  // Passing true keeps the scene object while its view is dropped at the end of the fade. The
  // advances reach 100 ms, still showing, and then 250 ms, past the 200 ms fade. The next showing
  // calls create() on the same object, hence two create lines.
  rt->scenes().hideOverlay(true, TransitionEffect::Fade, 200);
  rt->advance(100);
  EXPECT_EQ(rt->scenes().overlayName(), "O") << "still fading out";
  rt->advance(150);
  ASSERT_EQ(rt->scenes().find("O"), first);
  EXPECT_FALSE(first->hasView());
  rt->scenes().showOverlay("O");
  frame();
  EXPECT_TRUE(first->hasView());
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "O:create"), 2);
}

// The director's counterpart of Recorder: entering and leaving are one call each instead of a Will
// and a Did phase. The log is held by reference and must outlive the page.
struct Page : DirectorScene {
  Log& log;
  std::string tag;
  Page(Log& l, std::string t) : log(l), tag(std::move(t)) {}
  void create(Group& v) override {
    v.add<RectShape>(10, 10);
    log.lines.push_back(tag + ":create");
  }
  void enter() override { log.lines.push_back(tag + ":enter"); }
  void exit() override { log.lines.push_back(tag + ":exit"); }
  void destroy() override { log.lines.push_back(tag + ":destroy"); }
};

TEST_F(SceneTest, DirectorSlidesAndPurges) {
  for (const char* n : {"p1", "p2"})
    rt->director().define(n, [this, n] { return std::make_unique<Page>(log, n); });
  rt->director().gotoScene("p1");
  rt->director().gotoScene("p2", SlideEffect::SlideLeft, 250);
  rt->advance(100);
  EXPECT_EQ(rt->director().currentSceneName(), "p1");
  rt->advance(200);
  EXPECT_EQ(rt->director().currentSceneName(), "p2");
  // p1 is off screen, so it is destroyed and the next visit has to create it again. In the log the
  // new scene enters before the old one exits, which is why p2:exit comes last.
  rt->director().purgeScene("p1");
  rt->director().gotoScene("p1", SlideEffect::SlideRight, 0);
  frame();
  EXPECT_EQ(log.joined(),
            "p1:create p1:enter p2:create p2:enter p1:exit p1:destroy p1:create p1:enter p2:exit");
  // Purging the scene on screen waits until it is left.
  rt->director().purgeScene("p1");
  rt->director().close();
  EXPECT_FALSE(rt->director().currentSceneName());
  frame();
  EXPECT_EQ(log.joined(),
            "p1:create p1:enter p2:create p2:enter p1:exit p1:destroy p1:create p1:enter p2:exit "
            "p1:exit p1:destroy");
}

TEST_F(SceneTest, DirectorScenesCoverTheSceneManagersAndFadeInTheirTime) {
  rt->scenes().gotoScene("A");
  frame();
  int below = 0;
  auto& r = rt->scenes().find("A")->view().add<RectShape>(320, 480);
  r.x = 160;
  r.y = 240;
  r.addTouchListener([&](const TouchEvent&) { return ++below, true; });
  rt->director().define("p", [this] { return std::make_unique<Page>(log, "p"); });
  rt->director().define("q", [this] { return std::make_unique<Page>(log, "q"); });
  rt->director().gotoScene("p");
  // No frame has run since gotoScene, so the director's scene must cover the one below from the
  // call itself. The page has no touch listener of its own, yet the touch does not fall through.
  // After close() the touch reaches A again, also without a frame.
  rt->input().touch(TouchPhase::Began, 1, {200, 300});
  rt->input().touch(TouchPhase::Ended, 1, {200, 300});
  EXPECT_EQ(below, 0);
  rt->director().gotoScene("q", SlideEffect::Fade, 200);
  rt->advance(150);
  EXPECT_EQ(rt->director().currentSceneName(), "p");
  rt->advance(100);
  EXPECT_EQ(rt->director().currentSceneName(), "q");
  rt->director().close();
  rt->input().touch(TouchPhase::Began, 1, {200, 300});
  EXPECT_EQ(below, 1);
}

}  // namespace
