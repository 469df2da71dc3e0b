/*
 * Places the nodes of a display tree, finds out whether a point hits them, and puts off the
 * freeing of removed nodes. A node's fields become an Affine from its own coordinates to its
 * parent's; multiplied up the parent chain they give content coordinates, on which bounds and hit
 * tests rest. Removal takes two steps: removeSelf() marks the node and ends its work at once, and
 * a later sweepRemoved() on a group above destroys it. The flags sweepNeeded_ and actionsBelow_
 * are set upward and stop at the first group already marked, so a marked group must have marked
 * parents.
 */
#include "engine/display/DisplayObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../anim/Actions.h"
#include "../backend/RenderContext.h"
#include "engine/display/Objects.h"

namespace engine {

// The product applies o first and this transform second, so a parent stands to the left of its
// child. With scale 2 and tx 10 here and o.tx 5, the result has tx 2 * 5 + 10 = 20.
Affine Affine::operator*(const Affine& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
          b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

Affine Affine::inverse() const {
  const double det = a * d - b * c;
  if (det == 0) return {0, 0, 0, 0, 0, 0};  // collapsed (scale 0): maps everything nowhere
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The old translation goes through the inverted linear part and is negated. For scale 2 and tx
  // 10, ia is 0.5 and the new tx is -5, so 10 maps back to 0.
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Rect Affine::mapRect(Rect r) const {
  const Point p[4] = {apply({r.x, r.y}), apply({r.right(), r.y}), apply({r.x, r.bottom()}),
                      apply({r.right(), r.bottom()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Point& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

Point refPointIn(Rect r, RefPoint rp) {
  // Both fractions start at the centre, so a case sets just the axes on which it differs.
  double fx = 0.5, fy = 0.5;
  switch (rp) {
    case RefPoint::TopLeft:
      fx = 0;
      fy = 0;
      break;
    case RefPoint::TopCenter:
      fy = 0;
      break;
    case RefPoint::TopRight:
      fx = 1;
      fy = 0;
      break;
    case RefPoint::CenterLeft:
      fx = 0;
      break;
    case RefPoint::Center:
      break;
    case RefPoint::CenterRight:
      fx = 1;
      break;
    case RefPoint::BottomLeft:
      fx = 0;
      fy = 1;
      break;
    case RefPoint::BottomCenter:
      fy = 1;
      break;
    case RefPoint::BottomRight:
      fx = 1;
      fy = 1;
      break;
  }
  return {r.x + r.w * fx, r.y + r.h * fy};
}

Rect boundsOf(const Affine& m, Rect r) { return m.mapRect(r); }

// A rectangle of zero size still counts by its position and stretches the result to reach it.
Rect unite(Rect a, Rect b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

Rect intersect(Rect a, Rect b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
  // Rectangles that merely touch count as disjoint, and the size becomes 0 instead of going
  // negative.
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

DisplayObject::DisplayObject() = default;
DisplayObject::~DisplayObject() = default;

Point DisplayObject::anchorOffset() const {
  // A fixed anchor is a stored point. Otherwise the anchor follows the current bounds on each
  // call, so an object that changes size grows around its reference point.
  if (fixedAnchor_) return anchor_;
  return refPointIn(localBounds(), ref_);
}

void DisplayObject::setReferencePoint(RefPoint rp) {
  // Keep the object where it is on screen: the new reference point's parent-space position
  // becomes x/y.
  const Point newAnchor = refPointIn(localBounds(), rp);
  // Must come before ref_ and anchor_ change, as localTransform() reads them through
  // anchorOffset(). For an unscaled, unturned 100 by 40 object centred at x 200, TopLeft gives x
  // 150.
  const Point where = localTransform().apply(newAnchor);
  ref_ = rp;
  if (fixedAnchor_) anchor_ = newAnchor;
  x = where.x;
  y = where.y;
}

Affine DisplayObject::localTransform() const {
  // Most objects never turn: skip the trigonometry for them (it shows in sprite-heavy frames).
  const double rad = rotation * std::numbers::pi / 180.0;
  const double cs = rotation == 0 ? 1.0 : std::cos(rad), sn = rotation == 0 ? 0.0 : std::sin(rad);
  const Point an = anchorOffset();
  // translate(x, y) * rotate * scale * translate(-anchor)
  Affine m{cs * xScale, sn * xScale, -sn * yScale, cs * yScale, 0, 0};
  // Chooses the translation that puts the anchor exactly on (x, y). With xScale 2, anchor x 50 and
  // x 200, tx is 200 - 100 = 100, and local 50 lands on 200.
  m.tx = x - (m.a * an.x + m.c * an.y);
  m.ty = y - (m.b * an.x + m.d * an.y);
  return m;
}

Affine DisplayObject::contentTransform() const {
  Affine m = localTransform();
  for (const Group* p = parent_; p; p = p->parent_) m = p->localTransform() * m;
  return m;
}

Rect DisplayObject::contentBounds() const { return boundsOf(contentTransform(), localBounds()); }
Point DisplayObject::localToContent(Point p) const { return contentTransform().apply(p); }
Point DisplayObject::contentToLocal(Point p) const { return contentTransform().inverse().apply(p); }

bool DisplayObject::hitTest(Point contentPoint) const {
  const Affine m = contentTransform();
  // A collapsed object covers no area. Without this test the all-zero inverse would send every
  // point to local (0, 0), which may lie inside the bounds.
  if (m.a * m.d - m.b * m.c == 0) return false;
  return localBounds().contains(m.inverse().apply(contentPoint));
}

// Reads just the isVisible flags up the chain; a removed object still waiting for the sweep can
// answer true.
bool DisplayObject::effectivelyVisible() const {
  for (const DisplayObject* o = this; o; o = o->parent_)
    if (!o->isVisible) return false;
  return true;
}

void DisplayObject::toFront() {
  if (!parent_) return;
  auto& v = parent_->children_;
  auto it = std::find_if(v.begin(), v.end(), [this](auto& c) { return c.get() == this; });
  // Rotating by one place keeps the order of the other siblings: moving B in [A, B, C, D] gives
  // [A, C, D, B].
  if (it != v.end()) std::rotate(it, it + 1, v.end());
}

void DisplayObject::toBack() {
  if (!parent_) return;
  auto& v = parent_->children_;
  auto it = std::find_if(v.begin(), v.end(), [this](auto& c) { return c.get() == this; });
  // The same in the other direction: moving C in [A, B, C, D] gives [C, A, B, D].
  if (it != v.end()) std::rotate(v.begin(), it, it + 1);
}

// The object stays in its parent's list until a sweep, so pointers held further up the call stack
// remain valid until then. A second call does nothing.
void DisplayObject::removeSelf() {
  if (removed_) return;
  removed_ = true;
  life_.expire();
  // What the actions hold (their callbacks and what those capture) goes now, not at the sweep.
  if (actions_) actions_->clear();
  if (asGroup_) asGroup_->expireAll();
  // Without a parent this marks nothing; insertChild() later sees removed_ and marks from there.
  markForSweep();
}

NodeActions& DisplayObject::actions() {
  if (!actions_) actions_ = std::make_unique<NodeActions>();
  // Done on every call, not just the first: an object that changed parent while its actions were
  // empty has not marked its new ancestors.
  markActionsAbove();
  return *actions_;
}

void DisplayObject::markActionsAbove() {
  for (Group* p = parent_; p && !p->actionsBelow_; p = p->parent_) p->actionsBelow_ = true;
}

// A removed object does nothing more: asking it for work is a no-op that gives no id.
TimerId DisplayObject::after(double ms, std::function<void(int)> fn, TimerOptions opts) {
  if (removed_) return {};
  return actions().after(ms, std::move(fn), opts);
}

TweenId DisplayObject::tween(TweenProps target, TweenOptions opts) {
  if (removed_) return {};
  return actions().tween(target, std::move(opts));
}

FrameActionId DisplayObject::onFrame(std::function<void(double)> fn) {
  if (removed_) return {};
  return actions().onFrame(std::move(fn));
}

void DisplayObject::cancel(TimerId id) {
  // An object that never had actions has nothing to cancel, and asking does not create the store.
  if (actions_) actions_->cancel(id);
}
void DisplayObject::cancel(TweenId id) {
  if (actions_) actions_->cancel(id);
}
void DisplayObject::cancel(FrameActionId id) {
  if (actions_) actions_->cancel(id);
}
void DisplayObject::cancelTweens() {
  if (actions_) actions_->cancelTweens();
}
bool DisplayObject::isActive(TimerId id) const { return actions_ && actions_->isActive(id); }
bool DisplayObject::isRunning(TweenId id) const { return actions_ && actions_->isRunning(id); }

// A pause on an ancestor is looked up, not copied down, so resuming a group leaves each child's
// own pause as it was.
bool DisplayObject::isPausedInTree() const {
  for (const DisplayObject* o = this; o; o = o->parent_)
    if (o->paused_) return true;
  return false;
}

void DisplayObject::markForSweep() {
  for (Group* p = parent_; p && !p->sweepNeeded_; p = p->parent_) p->sweepNeeded_ = true;
}

Group::Group() {
  // Lets base class code reach the group's members without a cast; it is tested for null wherever
  // a node may be a plain object.
  asGroup_ = this;
  fixedAnchor_ = true;  // a group's x/y is its origin until a reference point is set
  ref_ = RefPoint::TopLeft;
}

Group::~Group() = default;

// Ends the work of everything below but leaves removed_ alone: the descendants are freed along
// with the group that owns them.
void Group::expireAll() {
  for (auto& c : children_) {
    c->life_.expire();
    if (c->actions_) c->actions_->clear();
    if (Group* g = c->asGroup_) g->expireAll();
  }
}

void Group::insertChild(std::unique_ptr<DisplayObject> child, int index) {
  child->parent_ = this;
  // Stays valid after the pointer is moved into the list, because the object itself does not move.
  DisplayObject& c = *child;
  Group* g = c.asGroup_;
  // A negative index, or one at or past the end, appends.
  if (index < 0 || static_cast<std::size_t>(index) >= children_.size())
    children_.push_back(std::move(child));
  else
    children_.insert(children_.begin() + index, std::move(child));
  // Removed before it came here, or holding removed objects: swept from here.
  if (c.removed_ || (g && g->sweepNeeded_)) {
    sweepNeeded_ = false;  // so that the marking goes up from here
    c.markForSweep();
  }
  // Work held in it keeps running here: the frame's walk must come down to it.
  if ((c.actions_ && !c.actions_->empty()) || c.actionsBelow_) {
    actionsBelow_ = false;
    c.markActionsAbove();
  }
}

// Hands ownership back with the child's actions intact, so insertChild() elsewhere can pick them
// up. A mask is not in children_ and so is not found.
std::unique_ptr<DisplayObject> Group::release(DisplayObject& child) {
  auto it =
      std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == &child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<DisplayObject> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  return out;
}

void Group::sweepRemoved() {
  if (!sweepNeeded_) return;
  // Cleared before the work, so a mark set during the sweep is kept for the next one.
  sweepNeeded_ = false;
  // Children freed here may own groups whose own removed children go with them.
  std::vector<std::unique_ptr<DisplayObject>> doomed;
  // Closes the gaps in order: with B removed from [A, B, C], A stays, C moves to slot 1 and the
  // list is cut to 2. The doomed children are destroyed on return, when children_ has no moved-out
  // slots left.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->removed_) {
      doomed.push_back(std::move(children_[i]));
      continue;
    }
    if (Group* g = children_[i]->asGroup_) g->sweepRemoved();
    if (kept != i) children_[kept] = std::move(children_[i]);
    ++kept;
  }
  children_.resize(kept);
}

Rect Group::childrenBounds() const {
  bool any = false;
  Rect r;
  for (const auto& c : children_) {
    if (c->removed_) continue;
    const Rect b = boundsOf(c->localTransform(), c->localBounds());
    // The first box replaces r outright, as uniting with the default Rect would bring in that
    // rectangle's position. Hidden children count too.
    r = any ? unite(r, b) : b;
    any = true;
  }
  return r;
}

Rect Group::localBounds() const {
  Rect r = childrenBounds();
  if (mask_) r = intersect(r, boundsOf(mask_->localTransform(), mask_->localBounds()));
  return r;
}

void Group::render(RenderContext& rc, const Affine& toContent, double alpha) const {
  if (mask_)
    rc.drawMasked(*this, *mask_, toContent, alpha);
  else
    rc.drawChildren(*this, toContent, alpha);
}

bool Group::hitTest(Point contentPoint) const {
  if (mask_ && !mask_->hitTest(contentPoint)) return false;
  // Goes from the last child, the front one, to the first. A hidden child can still be hit when
  // isHitTestable is set. Gaps between children miss, even though localBounds() covers them.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    const DisplayObject& c = **it;
    if (c.removed_ || (!c.isVisible && !c.isHitTestable)) continue;
    if (c.hitTest(contentPoint)) return true;
  }
  return false;
}

void Group::setMask(std::unique_ptr<Image> mask) {
  // A null argument takes the mask off. hitTest() asks the mask in content coordinates, which it
  // can work out just through the parent link set below.
  mask_ = std::move(mask);
  // The mask is placed in the group's coordinates, so it hangs off the group like a child.
  if (mask_) mask_->parent_ = this;
}

}  // namespace engine
