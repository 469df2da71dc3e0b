// The boxes to draw again between two frames: every pixel an operation that appeared, went or
// changed can touch lies in a box; an operation that cannot be cut lies wholly inside a box or
// outside all; what nothing touched is left alone.
#include "engine/backend/FrameSignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

const PixelRect kScreen{0, 0, 640, 960};

DrawOp op(std::uint64_t hash, PixelRect box, bool clipSafe = true) { return {hash, box, clipSafe}; }

FrameSignature frame(std::vector<DrawOp> ops) { return {.setup = 1, .ops = std::move(ops)}; }

bool covered(const std::vector<PixelRect>& boxes, const PixelRect& r) {
  // Every pixel of r in some box (boxes may split r between them).
  for (int y = r.y; y < r.bottom(); ++y)
    for (int x = r.x; x < r.right(); ++x) {
      bool in = false;
      for (const PixelRect& b : boxes) in |= contains(b, {x, y, 1, 1});
      if (!in) return false;
    }
  return true;
}

// Many small pictures, each moved by a few pixels: sprites, a particle burst.
std::pair<FrameSignature, FrameSignature> scattered(int n) {
  std::vector<DrawOp> before = {op(1, kScreen)}, after = {op(1, kScreen)};
  for (int i = 0; i < n; ++i) {
    const int x = (i * 37) % 600, y = (i * 91) % 900;
    before.push_back(op(100 + i, {x, y, 12, 12}));
    after.push_back(op(10000 + i, {x + 3, y + 2, 12, 12}));
  }
  return {frame(before), frame(after)};
}

struct Case {
  std::string name;
  FrameSignature before, after;
  std::vector<PixelRect> mustCover;   // the old and new places of what changed
  std::vector<PixelRect> mustMiss;    // pixels nothing changed on
  std::vector<PixelRect> wholeOrOut;  // stretched pictures that may not be cut
};

std::vector<Case> cases() {
  const DrawOp back = op(1, kScreen);
  std::vector<Case> out;
  out.push_back({"a counter changing",
                 frame({back, op(2, {10, 10, 40, 20})}),
                 frame({back, op(3, {10, 10, 44, 20})}),
                 {{10, 10, 44, 20}},
                 {{300, 500, 10, 10}},
                 {}});
  out.push_back({"a picture moving under a stretched one that overlaps its new place",
                 frame({back, op(2, {100, 100, 50, 50}), op(5, {160, 90, 40, 200}, false)}),
                 frame({back, op(3, {130, 100, 50, 50}), op(5, {160, 90, 40, 200}, false)}),
                 {{100, 100, 80, 50}},
                 {{400, 700, 10, 10}},
                 {{160, 90, 40, 200}}});
  out.push_back({"a picture that went and one that came",
                 frame({back, op(2, {0, 0, 20, 20})}),
                 frame({back, op(4, {600, 900, 30, 30})}),
                 {{0, 0, 20, 20}, {600, 900, 30, 30}},
                 {{300, 400, 10, 10}},
                 {}});
  out.push_back({"a picture raised above one it overlaps",
                 frame({back, op(2, {100, 100, 50, 50}), op(3, {120, 120, 50, 50})}),
                 frame({back, op(3, {120, 120, 50, 50}), op(2, {100, 100, 50, 50})}),
                 {{120, 120, 30, 30}},
                 {{400, 700, 10, 10}},
                 {}});
  out.push_back(
      {"one of two equal pictures kept, what lay between them gone",
       frame({back, op(7, {10, 10, 10, 10}), op(8, {200, 200, 10, 10}), op(7, {10, 10, 10, 10})}),
       frame({back, op(7, {10, 10, 10, 10}), op(7, {10, 10, 10, 10})}),
       {{200, 200, 10, 10}},
       {{400, 700, 10, 10}},
       {}});
  {
    // More boxes than are merged one by one, but all in one corner: not the whole screen.
    std::vector<DrawOp> before = {back}, after = {back};
    std::vector<PixelRect> all;
    for (int i = 0; i < 100; ++i) {
      const PixelRect from{(i * 37) % 180, (i * 91) % 180, 8, 8};
      const PixelRect to{from.x + 2, from.y + 1, 8, 8};
      before.push_back(op(100 + i, from));
      after.push_back(op(1000 + i, to));
      all.push_back(from);
      all.push_back(to);
    }
    out.push_back({"a hundred sprites moving in a corner",
                   frame(before),
                   frame(after),
                   all,
                   {{500, 800, 10, 10}},
                   {}});
  }
  {
    auto [b, a] = scattered(40);
    std::vector<PixelRect> all;
    for (std::size_t i = 1; i < b.ops.size(); ++i) {
      all.push_back(b.ops[i].box);
      all.push_back(a.ops[i].box);
    }
    out.push_back({"forty sprites moving", b, a, all, {}, {}});
  }
  {
    auto [b, a] = scattered(3000);
    out.push_back({"three thousand sprites moving", b, a, {kScreen}, {}, {}});
  }
  return out;
}

TEST(FrameSignature, RepaintBoxesCoverEveryChangeAndCutNoStretchedPicture) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<PixelRect> boxes = repaintBoxes(c.before, c.after, kScreen);
    ASSERT_FALSE(boxes.empty());
    for (const PixelRect& b : boxes) EXPECT_TRUE(contains(kScreen, b));
    for (const PixelRect& r : c.mustCover)
      EXPECT_TRUE(covered(boxes, intersect(r, kScreen)))
          << "a change at " << r.x << "," << r.y << " is left out";
    for (const PixelRect& r : c.mustMiss)
      for (const PixelRect& b : boxes)
        EXPECT_FALSE(overlaps(b, r)) << "an unchanged place is drawn";
    for (const PixelRect& s : c.wholeOrOut)
      for (const PixelRect& b : boxes) EXPECT_TRUE(!overlaps(b, s) || contains(b, s));
  }
}

TEST(FrameSignature, TheSameFrameNeedsNothingAndANewSetUpNeedsAll) {
  const FrameSignature f = frame({op(1, kScreen), op(2, {5, 5, 10, 10})});
  EXPECT_TRUE(repaintBoxes(f, f, kScreen).empty());
  FrameSignature moved = f;
  moved.setup = 2;
  EXPECT_EQ(repaintBoxes(f, moved, kScreen), std::vector<PixelRect>{kScreen});
}

}  // namespace
}  // namespace engine
