#include "FrameSignature.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace engine {

namespace {

// More boxes than this are merged into their bounding box (each box costs a pass over the tree).
constexpr std::size_t kMaxBoxes = 6;
// More damaged operations than this (thousands of sprites moving) are taken as one box round all
// of them: merging them pair by pair would cost more than the drawing it saves.
constexpr std::size_t kManyBoxes = 64;
// Boxes covering more than this share of the screen are drawn as one whole frame.
constexpr double kWholeScreenShare = 0.6;

// Merges overlapping boxes until none overlap, then the closest pairs until few are left.
void consolidate(std::vector<PixelRect>& boxes) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        if (overlaps(boxes[i], boxes[j])) {
          boxes[i] = unite(boxes[i], boxes[j]);
          boxes[j] = boxes.back();  // the order of the boxes does not matter
          boxes.pop_back();
          merged = true;
          break;
        }
  }
  while (boxes.size() > kMaxBoxes) {
    // The pair whose union wastes the least area.
    std::size_t bi = 0, bj = 1;
    long long best = -1;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const long long waste =
            unite(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
        if (best < 0 || waste < best) best = waste, bi = i, bj = j;
      }
    boxes[bi] = unite(boxes[bi], boxes[bj]);
    boxes[bj] = boxes.back();
    boxes.pop_back();
    consolidate(boxes);
  }
}

}  // namespace

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

bool overlaps(const PixelRect& a, const PixelRect& b) { return !intersect(a, b).empty(); }

bool contains(const PixelRect& o, const PixelRect& i) {
  return i.x >= o.x && i.y >= o.y && i.right() <= o.right() && i.bottom() <= o.bottom();
}

PixelRect coverOf(const Rect& p, int pad) {
  if (!(p.w > 0) || !(p.h > 0) || !std::isfinite(p.x) || !std::isfinite(p.y) ||
      !std::isfinite(p.w) || !std::isfinite(p.h))
    return {};
  constexpr double kLimit = 1 << 24;  // far off any screen; keeps the integers sane
  const double x0 = std::clamp(std::floor(p.x), -kLimit, kLimit) - pad;
  const double y0 = std::clamp(std::floor(p.y), -kLimit, kLimit) - pad;
  const double x1 = std::clamp(std::ceil(p.x + p.w), -kLimit, kLimit) + pad;
  const double y1 = std::clamp(std::ceil(p.y + p.h), -kLimit, kLimit) + pad;
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
          static_cast<int>(y1 - y0)};
}

void OpHash::add(const void* p, std::size_t n) {
  // FNV-1a taken a word at a time (a frame of thousands of sprites hashes every one of them),
  // with the high half folded back in so that every byte reaches the low bits.
  const auto* b = static_cast<const unsigned char*>(p);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, b + i, 8);
    mix(w);
  }
  for (; i < n; ++i) h_ = (h_ ^ b[i]) * 0x100000001b3ull;
}

std::uint64_t FrameSignature::whole() const {
  OpHash h;
  h.add(&setup, sizeof setup);
  for (const DrawOp& op : ops) h.add(&op.hash, sizeof op.hash);
  return h.value();
}

std::vector<PixelRect> repaintBoxes(const FrameSignature& before, const FrameSignature& after,
                                    const PixelRect& screen) {
  if (before.setup != after.setup) return {screen};
  // Damage clipped to the screen. Past kManyBoxes boxes the answer is one box round them all,
  // which only grows from here on: once it covers most of the screen the whole screen it is,
  // and the rest of the frame need not be looked at (thousands of sprites all moving).
  std::vector<PixelRect> boxes;
  PixelRect all;
  const double wholeArea = kWholeScreenShare * static_cast<double>(screen.area());
  auto damaged = [&](const PixelRect& d) {
    const PixelRect c = intersect(d, screen);
    if (c.empty()) return false;
    boxes.push_back(c);
    all = unite(all, c);
    return boxes.size() > kManyBoxes && static_cast<double>(all.area()) > wholeArea;
  };
  // Pair each operation of the new frame with an equal one of the old, in order. A pixel that
  // only paired operations touch, drawn in the same order, keeps its value; everything else is
  // damage: operations that appear, disappear, or moved in the stacking order. The old
  // operations sorted by hash and place: each hash's run is handed out from its lowest place up.
  using Entry = std::pair<std::uint64_t, std::size_t>;
  std::vector<Entry> byHash(before.ops.size());
  for (std::size_t i = 0; i < before.ops.size(); ++i) byHash[i] = {before.ops[i].hash, i};
  std::sort(byHash.begin(), byHash.end());
  std::vector<std::size_t> handedOut(byHash.size(), 0);  // at the first entry of each run
  std::vector<bool> oldPaired(before.ops.size(), false);
  std::size_t lastOld = 0;
  bool any = false;
  for (const DrawOp& op : after.ops) {
    const auto run = std::lower_bound(byHash.begin(), byHash.end(), Entry{op.hash, 0});
    const auto head = static_cast<std::size_t>(run - byHash.begin());
    const std::size_t k = head < byHash.size() ? head + handedOut[head] : head;
    if (k >= byHash.size() || byHash[k].first != op.hash) {
      if (damaged(op.box)) return {screen};
      continue;
    }
    ++handedOut[head];
    const std::size_t i = byHash[k].second;
    oldPaired[i] = true;
    if (any && i < lastOld) {
      if (damaged(op.box)) return {screen};  // now above something it was below
      continue;
    }
    lastOld = i;
    any = true;
  }
  for (std::size_t i = 0; i < before.ops.size(); ++i)
    if (!oldPaired[i] && damaged(before.ops[i].box)) return {screen};

  if (boxes.empty()) return {};
  if (boxes.size() > kManyBoxes) boxes = {all};
  consolidate(boxes);
  // An operation that cannot be cut takes its whole box into the repaint, which may make the
  // box meet others; repeat until every such operation is wholly in or wholly out.
  for (bool grown = true; grown;) {
    grown = false;
    for (const DrawOp& op : after.ops) {
      if (op.clipSafe) continue;
      const PixelRect b = intersect(op.box, screen);
      if (b.empty()) continue;
      for (PixelRect& box : boxes)
        if (overlaps(box, b) && !contains(box, b)) {
          box = unite(box, b);
          grown = true;
        }
    }
    if (grown) consolidate(boxes);
  }
  long long area = 0;
  for (const PixelRect& b : boxes) area += b.area();
  if (area > kWholeScreenShare * screen.area()) return {screen};
  return boxes;
}

}  // namespace engine
