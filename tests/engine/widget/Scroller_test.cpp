// The paged list, driven with real touches and virtual time on the headless renderer. Each page
// shows a picture of its own colour, so the tests can look at which page the player sees.
#include "engine/widget/Scroller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"
#include "engine/backend/Renderer.h"
#include "engine/input/Input.h"
#include "engine/storage/Storage.h"
#include "engine/util/Assert.h"
#include "engine/util/Console.h"
#include "support/Runtime.h"

using namespace engine;
using engine::testing::near;

namespace {

// Any two of these differ by at least 160 in some channel, far more than the tolerance of 12 used
// to recognise a page.
const Color kPageColours[] = {
    {220, 40, 40, 255}, {40, 200, 60, 255}, {40, 60, 220, 255}, {230, 200, 30, 255}};

struct ScrollerTest : ::testing::Test {
  test::Headless rt;
  std::vector<std::string> events;

  // Only page1 to page4 get a picture. params() accepts larger counts, and the files those extra
  // pages name do not exist.
  ScrollerTest() {
    rt->console().setEcho(false);
    const auto docs = rt->storage().dirs().documents;
    for (int i = 0; i < 4; ++i)
      engine::testing::writePng(docs / ("page" + std::to_string(i + 1) + ".png"), 40, 40,
                                kPageColours[i]);
  }

  // Builds pages tagged from 1 with states s1, s2 and so on, each with one picture at the middle
  // height and a label 120 below it. Both callbacks append to the fixture's events, so their order
  // can be checked as well as their content.
  ScrollerParams params(int pages) {
    ScrollerParams p;
    // The layer list is optional and has to be engaged before pages can be pushed into it.
    p.layers.emplace();
    for (int i = 1; i <= pages; ++i) {
      p.layers->push_back(
          ScrollerLayer{.tag = i,
                        .state = "s" + std::to_string(i),
                        .frames = {ScrollerFrame{.fileName = "page" + std::to_string(i) + ".png",
                                                 .baseDir = BaseDir::Documents,
                                                 .width = 200,
                                                 .height = 200,
                                                 .y = 240,
                                                 .text = "label " + std::to_string(i),
                                                 .textYOff = 120}}});
    }
    // In milliseconds. Tests advance by 500 or 600 to be past the end of a page change.
    p.time = 400;
    p.onSelect = [this](const nlohmann::json& tag, const nlohmann::json& state) {
      events.push_back("select:" + tag.dump() + ":" + state.get<std::string>());
    };
    p.onChange = [this](const nlohmann::json& tag) { events.push_back("change:" + tag.dump()); };
    return p;
  }

  // Hands ownership to the stage and returns a reference for driving the list, which is not to be
  // used after the list has been freed and time has moved on.
  Scroller& make(ScrollerParams p) {
    auto list = Scroller::create(*rt, std::move(p));
    EXPECT_NE(list, nullptr);
    return rt->stage().insert(std::move(list));
  }

  void drag(double dx, double y = 240, int id = 1) {
    // Centres the movement on x 160, so both ends stay on the 320 wide screen. A drag of -40 goes
    // 180, 160, 140. No time passes between the touches.
    const double x0 = 160 - dx / 2;
    rt->input().touch(TouchPhase::Began, id, {x0, y});
    rt->input().touch(TouchPhase::Moved, id, {x0 + dx / 2, y});
    rt->input().touch(TouchPhase::Moved, id, {x0 + dx, y});
    rt->input().touch(TouchPhase::Ended, id, {x0 + dx, y});
  }

  // The colour of the screen's centre: which page the player sees.
  Color centre() {
    // A frame has to be rendered before it is read, or the pixels would show an earlier state.
    rt->renderer().renderFrame(rt->root());
    const Pixels px = rt->renderer().readFrame();
    return px.at(px.width / 2, px.height / 2);
  }
  int visiblePage() {
    const Color c = centre();
    for (int i = 0; i < 4; ++i)
      if (near(c, kPageColours[i], 12)) return i + 1;
    // Zero stands for no page recognised, for example when a gap between pages is at the centre.
    return 0;
  }
};

TEST_F(ScrollerTest, SwipesAndTapsFollowTheLimits) {
  struct Case {
    double dx;
    int pageAfter;
    bool selects;
  };
  // Both limits are inclusive on the lower side: up to 10 is a tap and selects, 11 to 40 only
  // settles back, and from 41 the page changes. From page 2, -41 leads to page 3 and 41 to page 1.
  const Case cases[] = {
      {-40, 2, false}, {-41, 3, false}, {40, 2, false}, {41, 1, false},
      {10, 2, true},   {-10, 2, true},  {11, 2, false}, {-11, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("drag " + std::to_string(c.dx));
    events.clear();
    auto p = params(3);
    p.startPos = 2;
    auto& list = make(std::move(p));
    drag(c.dx);
    rt->advance(600);
    EXPECT_EQ(list.layerNum(), c.pageAfter);
    EXPECT_EQ(visiblePage(), c.pageAfter);
    EXPECT_TRUE(list.canInteract());
    std::vector<std::string> want;
    if (c.selects) want.push_back("select:2:s2");
    if (c.pageAfter != 2) want.push_back("change:" + std::to_string(c.pageAfter));
    EXPECT_EQ(events, want);
    list.free();
    rt->advance(20);
  }
}

TEST_F(ScrollerTest, EndsOfTheListAndASinglePageSettleBack) {
  struct Case {
    int pages, start;
    double dx;
  };
  // Each drag is well past the limit of 40 but points to a side without a page, so neither a
  // change nor a selection may be reported.
  for (const Case c : {Case{3, 3, -120}, Case{3, 1, 120}, Case{1, 1, -120}, Case{1, 1, 120}}) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages from " + std::to_string(c.start) + " by " +
                 std::to_string(c.dx));
    events.clear();
    auto p = params(c.pages);
    p.startPos = c.start;
    auto& list = make(std::move(p));
    drag(c.dx);
    EXPECT_TRUE(list.canInteract()) << "a settle-back lets the player go on at once";
    rt->advance(600);
    EXPECT_EQ(list.layerNum(), c.start);
    EXPECT_EQ(visiblePage(), c.start);
    EXPECT_EQ(list.layers()[c.start - 1]->x, 0);
    EXPECT_TRUE(events.empty());
    list.free();
    rt->advance(20);
  }
  auto& single = make(params(1));
  // A list of one page cannot be swiped, yet a tap on it still selects.
  drag(0);
  EXPECT_EQ(events, std::vector<std::string>{"select:1:s1"});
  single.free();
}

TEST_F(ScrollerTest, StartPageIsClampedToTheList) {
  // On three pages, a start of 5 shows page 3 and 0 shows page 1. Without a start the default
  // applies, which also shows page 1.
  for (const auto& [start, shown] :
       std::vector<std::pair<std::optional<int>, int>>{{std::nullopt, 1}, {2, 2}, {5, 3}, {0, 1}}) {
    auto p = params(3);
    if (start) p.startPos = *start;
    auto& list = make(std::move(p));
    EXPECT_EQ(list.layerNum(), shown);
    EXPECT_EQ(visiblePage(), shown);
    // The previous page waits on the left, every other one on the right.
    for (int n = 1; n <= 3; ++n)
      EXPECT_EQ(list.layers()[n - 1]->x, n == shown       ? 0
                                         : n == shown - 1 ? -320
                                                          : 320)
          << "page " << n;
    list.free();
    rt->advance(20);
  }
}

TEST_F(ScrollerTest, ASecondSwipeDuringAPageChangeIsIgnored) {
  auto& list = make(params(3));
  drag(-100);
  EXPECT_FALSE(list.canInteract());
  EXPECT_EQ(list.layerNum(), 2) << "the page number moves at once";
  rt->advance(100);
  // Taken a quarter of the way through the change. No time passes before it is compared again, so
  // the comparison can be exact.
  const double midway = list.layers()[1]->x;
  drag(-100);
  drag(0);  // a tap during the change does not select either
  EXPECT_EQ(list.layerNum(), 2);
  EXPECT_EQ(list.layers()[1]->x, midway) << "the drag did not move the incoming page";
  rt->advance(400);
  EXPECT_TRUE(list.canInteract());
  // A single change is reported: the swipe and the tap made in between were dropped, not queued
  // for later.
  EXPECT_EQ(events, std::vector<std::string>{"change:2"});
  drag(-100);
  rt->advance(500);
  EXPECT_EQ(list.layerNum(), 3);
  EXPECT_EQ(visiblePage(), 3);
  // After each change the neighbours wait one screen width away, whatever the padding was.
  EXPECT_EQ(list.layers()[1]->x, -320);
}

TEST_F(ScrollerTest, PagesFollowTheFingerAndEaseOutWhenReleased) {
  auto p = params(3);
  p.padding = 30;
  auto& list = make(std::move(p));
  rt->input().touch(TouchPhase::Began, 1, {200, 240});
  rt->input().touch(TouchPhase::Moved, 1, {150, 240});
  // The finger has moved 50 to the left, so the pages stand at 0 - 50 and 320 - 50 = 270. The
  // padding of 30 plays no part while dragging.
  EXPECT_EQ(list.layers()[0]->x, -50);
  EXPECT_EQ(list.layers()[1]->x, 270);
  EXPECT_EQ(list.layers()[2]->x, 320) << "only the current page and its neighbours move";
  rt->input().touch(TouchPhase::Moved, 1, {100, 240});
  rt->input().touch(TouchPhase::Ended, 1, {100, 240});
  // Exponential ease-out: most of the way in the first quarter of the time.
  rt->advance(100);
  const double incoming = list.layers()[1]->x;
  // The finger let go after 100, which left the incoming page at 320 - 100 = 220. After 100 of the
  // 400 ms, less than a quarter of that way, 55, may remain.
  EXPECT_LT(incoming, 220 * 0.25);
  EXPECT_GT(incoming, 0);
  rt->advance(400);
  EXPECT_EQ(list.layers()[0]->x, -320) << "placed one width off once the change has finished";
  EXPECT_EQ(list.layers()[1]->x, 0);
}

TEST_F(ScrollerTest, ADragDuringASettleBackStopsEveryPageAnimation) {
  auto& list = make(params(3));
  drag(-30);  // settles back
  // Short enough that the settle-back is still running when the next touch comes down.
  rt->advance(30);
  rt->input().touch(TouchPhase::Began, 1, {160, 240});
  rt->input().touch(TouchPhase::Moved, 1, {150, 240});
  const double current = list.layers()[0]->x, next = list.layers()[1]->x;
  // The finger rests while time passes, so any movement now could only come from an animation that
  // was not stopped.
  rt->advance(300);
  EXPECT_EQ(list.layers()[0]->x, current);
  EXPECT_EQ(list.layers()[1]->x, next) << "the neighbour is not still sliding";
  rt->input().touch(TouchPhase::Ended, 1, {150, 240});
  rt->advance(500);
  EXPECT_EQ(list.layers()[0]->x, 0);
  EXPECT_EQ(list.layers()[1]->x, 320);
}

TEST_F(ScrollerTest, OnlyTheFingerThatCameDownFirstSteers) {
  // Lets the second finger through, so it is the list that has to ignore it.
  rt->input().setMultitouch(true);
  auto& list = make(params(3));
  rt->input().touch(TouchPhase::Began, 1, {160, 240});
  rt->input().touch(TouchPhase::Began, 2, {100, 240});
  // A move of 90 would be enough for a page change if this finger were steering.
  rt->input().touch(TouchPhase::Moved, 2, {10, 240});
  rt->input().touch(TouchPhase::Ended, 2, {10, 240});
  EXPECT_EQ(list.layers()[0]->x, 0);
  // The first finger never moved, so lifting it is still a tap in spite of what the second one
  // did.
  rt->input().touch(TouchPhase::Ended, 1, {160, 240});
  EXPECT_EQ(events, std::vector<std::string>{"select:1:s1"});
}

TEST_F(ScrollerTest, ACancelledTouchNeitherSelectsNorChangesPage) {
  auto& list = make(params(3));
  rt->input().touch(TouchPhase::Began, 1, {200, 240});
  rt->input().touch(TouchPhase::Moved, 1, {100, 240});
  // The drag of 100 would change the page if the finger were lifted; cancelled, it has to settle
  // back.
  rt->input().touch(TouchPhase::Cancelled, 1, {100, 240});
  rt->advance(500);
  EXPECT_EQ(list.layerNum(), 1);
  EXPECT_EQ(list.layers()[0]->x, 0);
  rt->input().touch(TouchPhase::Began, 1, {160, 240});
  // The same sequence with Ended would be a tap and select the page.
  rt->input().touch(TouchPhase::Cancelled, 1, {160, 240});
  EXPECT_TRUE(events.empty());
}

TEST_F(ScrollerTest, MisuseIsReportedAndGivesNoList) {
  auto noLayers = params(1);
  noLayers.layers.reset();
  auto emptyLayers = params(1);
  emptyLayers.layers->clear();
  // This pager has a normal image but no selected one, and half a pager is refused like missing
  // layers.
  auto halfPager = params(1);
  halfPager.pager =
      ScrollerPager{.normal = ScrollerPagerImage{.graphic = "dot.png", .width = 8, .height = 8}};
  const std::pair<std::optional<ScrollerParams>, std::string> cases[] = {
      {std::nullopt, "You must supply parameters to make a new scroller."},
      {noLayers, "You must supply parameters to make a new scroller."},
      {emptyLayers, "You must supply parameters to make a new scroller."},
      {halfPager, "Scroller missing pager parameters"},
  };
  for (const auto& [p, message] : cases) {
    std::vector<std::string> reported;
    // The hook lives for one case only, so each case must report exactly its one message.
    ScopedAssertHook hook([&](const AssertFailure& f) { reported.push_back(f.message); });
    EXPECT_EQ(Scroller::create(*rt, p), nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{message});
  }
}

TEST_F(ScrollerTest, LabelsAreBlackAndChangeThroughTheFrames) {
  auto p = params(2);
  p.layers->at(1).frames.push_back(ScrollerFrame{.fileName = "page4.png",
                                                 .baseDir = BaseDir::Documents,
                                                 .width = 240,
                                                 .height = 40,
                                                 .y = 100,
                                                 .text = "a long wrapped title",
                                                 .textAlign = TextAlign::Center,
                                                 .size = 24});
  auto& list = make(std::move(p));
  // The frames of all pages form one flat list: index 0 belongs to page 1, indexes 1 and 2 to page
  // 2.
  ASSERT_EQ(list.frames().size(), 3u);
  EXPECT_EQ(list.frames()[2].image->parent(), list.layers()[1]) << "frames in page order";
  const Text& wrapped = *list.frames()[2].text;
  EXPECT_EQ(wrapped.options().width, 200);
  EXPECT_EQ(wrapped.options().align, TextAlign::Center);
  list.frames()[0].text->setText("entries: 8");
  const Text& first = *list.frames()[0].text;
  // The frame's y of 240 plus its text offset of 120.
  EXPECT_EQ(first.y, 360);
  EXPECT_EQ(first.options().color.r + first.options().color.g + first.options().color.b, 0);
  // The label is on screen, drawn in black over the white stage below the picture.
  rt->renderer().renderFrame(rt->root());
  const Pixels px = rt->renderer().readFrame();
  const Rect box = first.contentBounds();
  // Glyph edges blend into the background, so only clearly dark pixels count. A lower bound is
  // used because the exact number depends on the font.
  int dark = 0;
  for (int y = int(box.y); y < int(box.bottom()); ++y)
    for (int x = int(box.x); x < int(box.right()); ++x) dark += px.at(x, y).r < 60;
  EXPECT_GT(dark, 20);
}

TEST_F(ScrollerTest, ThePageIndicatorIsDrawnOnlyWhenAskedFor) {
  for (bool show : {false, true}) {
    auto p = params(3);
    p.pager =
        ScrollerPager{.normal = ScrollerPagerImage{.graphic = "frothify/graphics/pagerInactive.png",
                                                   .width = 8,
                                                   .height = 8},
                      .selected = ScrollerPagerImage{.graphic = "frothify/graphics/pagerActive.png",
                                                     .width = 8,
                                                     .height = 8},
                      .y = 440,
                      .show = show};
    auto& list = make(std::move(p));
    // The dots exist here even when they are not shown, unlike in the test that sets keepPages,
    // where a hidden indicator has none.
    ASSERT_EQ(list.pagerDots().size(), 3u);
    drag(-100);
    rt->advance(500);
    // The swipe led from page 1 to page 2, so only the dot at index 1 may be visible, and only
    // when the indicator is shown.
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(list.pagerDots()[n]->isVisible, show && n == 1) << "dot " << n;
    rt->renderer().renderFrame(rt->root());
    const Pixels px = rt->renderer().readFrame();
    // A dot is 8 wide, so a point 20 to its right is clear of it and gives the background to
    // compare with.
    const int x = int(list.pagerDots()[1]->x), y = int(list.pagerDots()[1]->y);
    EXPECT_EQ(!near(px.at(x, y), px.at(x + 20, y), 20), show)
        << "the current dot stands out from the screen";
    list.free();
    rt->advance(20);
  }
}

TEST_F(ScrollerTest, FreeRemovesTheListAndStopsItsCallbacks) {
  const std::size_t before = rt->stage().numChildren();
  auto& list = make(params(3));
  drag(-100);
  // Freed in the middle of a page change, whose finish would otherwise report it. The second call
  // checks that freeing twice does no harm.
  list.free();
  list.free();
  rt->advance(600);
  EXPECT_TRUE(events.empty()) << "no change reported for a freed list";
  EXPECT_EQ(rt->stage().numChildren(), before);
  drag(0);
  EXPECT_TRUE(events.empty());
}

}  // namespace

TEST_F(ScrollerTest, KeptPagesAreOnlyThoseNearTheCurrentOneAndKeepTheirLabels) {
  auto p = params(10);
  // Keeps one page on each side of the current one, so page 5 of 10 has pages 4 to 6 built.
  p.keepPages = 1;
  p.startPos = 5;
  p.pager =
      ScrollerPager{.normal = ScrollerPagerImage{.graphic = "dot.png", .width = 8, .height = 8},
                    .selected = ScrollerPagerImage{.graphic = "dot.png", .width = 8, .height = 8}};
  auto& list = make(std::move(p));
  // Lists the numbers of the pages that exist. The layer list keeps an entry for every page, and
  // the entry is null while its page is not built.
  auto built = [&] {
    std::string out;
    for (int n = 1; n <= list.pageCount(); ++n)
      if (list.layers()[static_cast<std::size_t>(n - 1)]) out += std::to_string(n) + " ";
    return out;
  };
  EXPECT_EQ(list.pageCount(), 10);
  EXPECT_EQ(built(), "4 5 6 ");
  EXPECT_TRUE(list.pagerDots().empty()) << "an indicator not shown is not made";
  EXPECT_DOUBLE_EQ(list.layers()[3]->x, -rt->content().width);
  EXPECT_DOUBLE_EQ(list.layers()[5]->x, rt->content().width);

  // Page 8 is not built yet, so there is no text object to change. The label has to be remembered
  // and used when the page is made, which the check after the three steps confirms.
  list.setLabel(8, 0, "changed far away");
  list.setLabel(5, 0, "changed here");
  EXPECT_EQ(list.frame(5, 0).text->text(), "changed here");
  EXPECT_EQ(list.frame(8, 0).text, nullptr);
  // Each step gets time to finish its change before the next one begins.
  for (int i = 0; i < 3; ++i) {
    list.nextImage();
    rt->advance(500);
  }
  EXPECT_EQ(list.layerNum(), 8);
  EXPECT_EQ(built(), "7 8 9 ");
  EXPECT_EQ(list.frame(8, 0).text->text(), "changed far away");
  EXPECT_EQ(list.frame(5, 0).text, nullptr);
  // Pages stay in order among the list's children, so later pages draw over earlier ones.
  std::vector<int> order;
  // Children that are not pages are passed over, as are pages already marked as removed but still
  // in the group.
  for (std::size_t i = 0; i < list.numChildren(); ++i)
    if (auto* page = dynamic_cast<Scroller::Page*>(&list.child(i)); page && !page->isRemoved())
      order.push_back(page->number);
  EXPECT_EQ(order, (std::vector<int>{7, 8, 9}));
  // Page 6 was dropped on the way to 8, so going back has to build it again, with its original
  // label.
  list.prevImage();
  rt->advance(500);
  EXPECT_EQ(built(), "6 7 8 ");
  EXPECT_EQ(list.frame(6, 0).text->text(), "label 6");
}
