#pragma once
// The display tree. A Group owns its children; a child keeps a plain pointer to its parent.
// Removal is deferred: removeSelf() detaches the object from input, tweens, timers and
// listeners at once (its owner handles expire and its actions are dropped) and the runtime
// frees it at the end of the frame, so a child may remove itself while the tree is being walked.
//
// A node holds what acts on it over time (after, every, tween, onFrame; engine/anim/Actions.h)
// and runs it on its clock: its parent's, stopped while it or an ancestor is paused.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/Timers.h"
#include "engine/anim/Tweens.h"
#include "engine/display/Types.h"
#include "engine/util/Handle.h"
#include "engine/util/Lifetime.h"

namespace engine {

class ActionTree;
class Group;
class Image;
class NodeActions;
class RenderContext;  // backend/RenderContext.h

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// A finger, in content units. `start` is where this finger came down.
struct TouchEvent {
  TouchPhase phase = TouchPhase::Began;
  int id = 0;
  Point pos;
  Point start;
  class DisplayObject* target = nullptr;  // the object whose listener receives the event
};

// Returns true when the listener consumed the touch (dispatch stops there).
using TouchListener = std::function<bool(const TouchEvent&)>;

// 2x3 affine transform: maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Affine operator*(const Affine& o) const;  // this after o
  Affine inverse() const;
  // The axis-aligned box around the mapped corners of `r`.
  Rect mapRect(Rect r) const;
};

class DisplayObject {
 public:
  DisplayObject();
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;
  virtual ~DisplayObject();

  // Transform, in the parent's coordinates: (x, y) is where the reference point sits.
  double x = 0, y = 0;
  double xScale = 1, yScale = 1;
  double rotation = 0;  // degrees, clockwise
  double alpha = 1;     // 0..1, multiplied down the tree
  bool isVisible = true;
  // Receives touches even while invisible or fully transparent.
  bool isHitTestable = false;
  // False: no touch reaches this object or anything in it, not even a finger that already has
  // focus on one of them (a scene on its way out).
  bool acceptsTouches = true;
  std::string name;  // for find/tree in the test driver; optional

  // Changes which point x/y refers to without moving the object on screen.
  void setReferencePoint(RefPoint rp);
  RefPoint referencePoint() const { return ref_; }

  // Untransformed size of the object's own box (for a group: of its children's bounds).
  virtual Rect localBounds() const = 0;
  double width() const { return localBounds().w; }
  double height() const { return localBounds().h; }

  // Bounds on the content area after every transform up the tree.
  Rect contentBounds() const;
  Point localToContent(Point p) const;
  Point contentToLocal(Point p) const;
  // Parent-space transform of this object (position, reference point, rotation, scale).
  Affine localTransform() const;
  Affine contentTransform() const;

  Group* parent() const { return parent_; }
  void toFront();
  void toBack();
  // Deferred removal; see the file comment. Safe to call more than once.
  void removeSelf();
  bool isRemoved() const { return removed_; }

  void addTouchListener(TouchListener l) { touchListeners_.push_back(std::move(l)); }
  const std::vector<TouchListener>& touchListeners() const { return touchListeners_; }

  // The handle that facilities calling back later (HTTP, alerts, the game's modules) take for
  // a callback that serves this object; it reads as gone once the object is removed.
  Owner owner() const { return life_.owner(); }

  // Work on this object's clock, dropped with the object. `fn` of a timer gets the 1-based
  // count of this call.
  TimerId after(double ms, std::function<void(int count)> fn, TimerOptions opts = {});
  TimerId every(double ms, std::function<void(int count)> fn) {
    return after(ms, std::move(fn), {.iterations = 0});
  }
  // Moves this object's properties to `target`.
  TweenId tween(TweenProps target, TweenOptions opts = {});
  // Called once a frame with the frame time in ms while the clock runs.
  FrameActionId onFrame(std::function<void(double nowMs)> fn);
  // A stale id (its work over, its slot reused) cancels nothing.
  void cancel(TimerId id);
  void cancel(TweenId id);
  void cancel(FrameActionId id);
  void cancelTweens();
  bool isActive(TimerId id) const;
  bool isRunning(TweenId id) const;
  // Stops this object's clock and so that of everything in it (a group's children); resume()
  // goes on where each stood.
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool isPaused() const { return paused_; }
  // This object's clock stands still: it or a group above it is paused.
  bool isPausedInTree() const;

  // Drawing: `toContent` maps this object's local coordinates to content units and `alpha` is
  // the product of its own and every ancestor's alpha; the caller has checked isVisible. A
  // group draws its children through RenderContext::drawChild.
  virtual void render(RenderContext& rc, const Affine& toContent, double alpha) const = 0;
  // Kind name for the test driver's tree ("group", "image", "text", "rect", ...).
  virtual const char* kind() const = 0;
  // True when the content point lies on this object (leaves: inside their box).
  virtual bool hitTest(Point contentPoint) const;

  bool effectivelyVisible() const;  // this and every ancestor visible

 protected:
  Point anchorOffset() const;  // the reference point inside localBounds()

 private:
  friend class ActionTree;
  friend class Group;
  Group* parent_ = nullptr;
  RefPoint ref_ = RefPoint::Center;
  // A group's reference point is fixed where setReferencePoint put it (its origin until then),
  // so moving its children does not move the group; leaves follow their own box.
  bool fixedAnchor_ = false;
  Point anchor_;
  bool removed_ = false;
  // Tells the groups above a removed object that the next sweep has work under them.
  void markForSweep();
  // This object as a group (set by Group), so that the per-frame walks need no cast.
  Group* asGroup_ = nullptr;
  std::vector<TouchListener> touchListeners_;
  LifeToken life_;
  // Made on the first action; freed with the object.
  std::unique_ptr<NodeActions> actions_;
  NodeActions& actions();
  bool paused_ = false;
  // Some object in this one (a group) may hold actions: the frame's walk goes down here.
  bool actionsBelow_ = false;
  void markActionsAbove();
};

class Group : public DisplayObject {
 public:
  Group();
  ~Group() override;

  // Adds a new child on top and returns it; the group owns it.
  template <class T, class... Args>
  T& add(Args&&... args) {
    return insert(std::make_unique<T>(std::forward<Args>(args)...));
  }
  template <class T>
  T& insert(std::unique_ptr<T> child, int index = -1) {
    T& ref = *child;
    insertChild(std::move(child), index);
    return ref;
  }
  // Takes a child out without destroying it (to move it to another group).
  std::unique_ptr<DisplayObject> release(DisplayObject& child);

  std::size_t numChildren() const { return children_.size(); }
  DisplayObject& child(std::size_t i) const { return *children_[i]; }
  // Frees children whose removal was requested; called once per frame by the runtime.
  void sweepRemoved();

  Rect localBounds() const override;
  void render(RenderContext& rc, const Affine& toContent, double alpha) const override;
  const char* kind() const override { return "group"; }
  bool hitTest(Point contentPoint) const override;

  // A mask image in the group's coordinates (its own x, y and scale place it): white shows the
  // group, black hides it, and nothing shows outside the mask's box. Null removes the mask.
  void setMask(std::unique_ptr<Image> mask);
  Image* mask() const { return mask_.get(); }

 private:
  friend class ActionTree;
  friend class DisplayObject;
  void insertChild(std::unique_ptr<DisplayObject> child, int index);
  void expireAll();
  Rect childrenBounds() const;
  std::vector<std::unique_ptr<DisplayObject>> children_;
  std::unique_ptr<Image> mask_;
  // Some object under this group was removed since the last sweep: the sweep, which runs every
  // frame, walks only down to those.
  bool sweepNeeded_ = false;
};

}  // namespace engine
