/*
 * Runs a stack of named scenes with at most one current scene and one overlay above it. Public
 * requests only queue an Op, some also switching touches off at once, and update() takes them from
 * the front of ops_ while no transition runs. apply() builds the scene if needed, sends the "will"
 * phases and starts a transition; advance() moves the views by the clock, and finish() records the
 * new current scene and sends the "did" phases. An empty current_ or overlay_ means there is none.
 * Removed scene objects wait in graveyard_, because one may still be running the handler that led
 * to its removal.
 */
#include "SceneStack.h"

#include <algorithm>

#include "engine/display/Objects.h"
#include "engine/util/Assert.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

// Changes a frame applies at most; the rest wait for the next frame, so scenes that keep
// sending each other on cannot hang the frame loop.
constexpr int kMaxChangesPerFrame = 64;

// Gives 0 for no effect, whatever time was asked for, and for negative times; advance() then ends
// the transition within the same update().
double lengthOf(TransitionEffect e, double time) {
  return e == TransitionEffect::None ? 0 : std::max(0.0, time);
}

}  // namespace

RectShape& addTouchBlocker(Group& parent, const ContentArea& content) {
  auto& r = parent.add<RectShape>(content.viewableWidth, content.viewableHeight,
                                  ShapeStyle{.fill = {0, 0, 0, 0}});
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = content.screenOriginX;
  r.y = content.screenOriginY;
  r.isVisible = false;
  // The shape is not drawn, so it has to be made hit-testable explicitly to receive touches at
  // all.
  r.isHitTestable = true;
  r.name = "touchBlocker";
  // Returning true marks the touch as handled, which keeps it from the objects underneath.
  r.addTouchListener([](const TouchEvent&) { return true; });
  return r;
}

SceneStack::SceneStack(Group& layer, const Clock& clock, const ContentArea& content,
                       Console& console)
    : layer_(layer), clock_(clock), content_(content), console_(console) {}

SceneStack::~SceneStack() = default;

void SceneStack::define(const std::string& name, SceneFactory factory) {
  // A later definition replaces the factory, but a scene object already in scenes_ stays in use
  // until it is removed, since ensure() looks there first.
  factories_[name] = std::move(factory);
}

// An existing scene object is enough, even without a factory; a name defined with an empty factory
// does not count.
bool SceneStack::isDefined(const std::string& name) const {
  auto f = factories_.find(name);
  return scenes_.count(name) > 0 || (f != factories_.end() && f->second);
}

// Only the front of the queue is ever looked at, so a delayed op also holds back those behind it:
// after a goto at 1000 ms with a delay of 500, a removal queued next waits until 1500 as well.
void SceneStack::queue(Op op) {
  if (op.notBefore < clock_.nowMs()) op.notBefore = clock_.nowMs();
  ops_.push_back(std::move(op));
}

void SceneStack::gotoScene(const std::string& name, GotoOptions opts) {
  if (!expects(isDefined(name), "no scene named \"" + name + "\"")) return;
  // What is on screen now stops taking touches at once, though the change waits for its delay
  // and for the frame's point of change.
  if (name != current_ || !overlay_.empty()) {
    // Going to the scene already shown only closes its overlay, so that scene keeps its touches.
    // apply() gives them back when a goto turns out to change nothing.
    if (name != current_) setTouchable(current_, false);
    setTouchable(overlay_, false);
  }
  queue(Op{.kind = OpKind::Goto,
           .name = name,
           .effect = opts.effect,
           .time = opts.time,
           .notBefore = clock_.nowMs() + std::max(0.0, opts.delay),
           .params = std::move(opts.params)});
}

// Touches of the scene below are left alone here; for a modal overlay, apply() puts a blocker
// between the two.
void SceneStack::showOverlay(const std::string& name, OverlayOptions opts) {
  if (!expects(isDefined(name), "no scene named \"" + name + "\"")) return;
  queue(Op{.kind = OpKind::ShowOverlay,
           .name = name,
           .effect = opts.effect,
           .time = opts.time,
           .params = std::move(opts.params),
           .isModal = opts.isModal,
           .answer = std::move(opts.answer)});
}

void SceneStack::hideOverlay(bool recycle, TransitionEffect effect, double time) {
  // Does nothing when no overlay is up. The op carries no name: it hides whichever overlay is
  // showing when its turn comes.
  setTouchable(overlay_, false);
  queue(Op{.kind = OpKind::HideOverlay, .effect = effect, .time = time, .recycle = recycle});
}

void SceneStack::removeScene(const std::string& name) {
  queue(Op{.kind = OpKind::Remove, .name = name});
}

void SceneStack::removeWhenLeft(const std::string& name) {
  queue(Op{.kind = OpKind::Remove, .name = name, .whenLeft = true});
}

void SceneStack::reloadScene(const std::string& name) {
  if (!expects(isDefined(name), "no scene named \"" + name + "\"")) return;
  queue(Op{.kind = OpKind::Reload, .name = name});
}

void SceneStack::leaveAll(TransitionEffect effect, double time) {
  setTouchable(current_, false);
  setTouchable(overlay_, false);
  queue(Op{.kind = OpKind::Leave, .effect = effect, .time = time});
}

std::optional<std::string> SceneStack::overlayName() const {
  if (overlay_.empty()) return std::nullopt;
  return overlay_;
}

Scene* SceneStack::find(const std::string& name) {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? nullptr : it->second.get();
}

// Null for an empty name, an unknown scene or a scene without a view, so callers can pass the from
// or to of a transition unchecked.
Group* SceneStack::viewOf(const std::string& name) {
  Scene* s = name.empty() ? nullptr : find(name);
  return s && s->hasView() ? &s->view() : nullptr;
}

void SceneStack::setTouchable(const std::string& name, bool on) {
  if (Group* v = viewOf(name)) v->acceptsTouches = on;
}

void SceneStack::update() {
  freed_ += graveyard_.size();
  graveyard_.clear();
  if (updating_) return;
  updating_ = true;
  // The running transition moves first; if it ends here, the loop below can start the next change
  // in the same frame.
  if (active_) advance();
  // Handlers run here may ask for more changes; they join the queue and run in this loop.
  int applied = 0;
  // The count is tested last, so it goes up only for ops that are due; a 65th due op stays queued
  // for the next frame.
  while (!active_ && !ops_.empty() && ops_.front().notBefore <= clock_.nowMs() &&
         applied++ < kMaxChangesPerFrame) {
    // Taken off the queue before it is applied, because handlers called from apply() may append to
    // ops_.
    Op op = std::move(ops_.front());
    ops_.pop_front();
    apply(std::move(op));
    if (active_) advance();  // a zero-length transition ends at once
  }
  updating_ = false;
}

// Returns the named scene ready to show, building the object and the view separately: a recycled
// overlay still has its object but needs a new view. create() gets `params` only when a view is
// made; an existing view is just raised to the front.
Scene* SceneStack::ensure(const std::string& name, const SceneParams& params,
                          OverlayAnswer answer) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) {
    auto f = factories_.find(name);
    if (f == factories_.end() || !f->second) {
      assertFailed("no scene named \"" + name + "\"");
      return nullptr;
    }
    auto scene = f->second();
    if (!expects(scene != nullptr, "the factory of \"" + name + "\" made nothing")) return nullptr;
    it = scenes_.emplace(name, std::move(scene)).first;
  }
  Scene& s = *it->second;
  if (!s.hasView()) {
    auto& view = layer_.add<Group>();
    view.name = name;
    attach(s, name, &view);
    setAnswer(s, std::move(answer));
    s.create(view, params);
  } else {
    setAnswer(s, std::move(answer));
    s.view().toFront();
  }
  // Undoes what an earlier visit left behind: the view was hidden on leaving and its touches
  // switched off. Tested again because create() may have run in between.
  if (s.hasView()) {
    Group& v = s.view();
    v.isVisible = true;
    v.acceptsTouches = true;
    v.alpha = 1;
    v.x = 0;
  }
  return &s;
}

void SceneStack::setBlocking(bool on) {
  if (on) {
    if (!transitionBlocker_) transitionBlocker_ = &addTouchBlocker(layer_, content_);
    // Raised each time, since ensure() may have added or raised a scene view after the blocker was
    // made.
    transitionBlocker_->toFront();
  } else if (transitionBlocker_) {
    transitionBlocker_->removeSelf();
    transitionBlocker_ = nullptr;
  }
}

void SceneStack::apply(Op op) {
  switch (op.kind) {
    case OpKind::Goto: {
      if (op.name == current_ && overlay_.empty()) return setTouchable(current_, true);
      if (!overlay_.empty()) hideOverlayNow(false, true);
      // With the overlay gone, the target may be the scene underneath, which needs no transition,
      // only its touches back.
      if (op.name == current_) return setTouchable(current_, true);
      Scene* to = ensure(op.name, op.params);
      // The current scene stays, so it gets back the touches that gotoScene() took from it.
      if (!to) return setTouchable(current_, true);
      Scene* from = find(current_);
      // The order scenes can rely on is create for the new one, hide (will) for the old, show
      // (will) for the new, then after the transition hide (did) and show (did).
      if (from) from->hide(ScenePhase::Will);
      to->show(ScenePhase::Will, op.params);
      if (!to->hasView()) return;  // removed by its own handler
      startTransition(Transition{.kind = OpKind::Goto,
                                 .from = current_,
                                 .to = op.name,
                                 .effect = op.effect,
                                 .time = lengthOf(op.effect, op.time),
                                 .params = std::move(op.params)});
      return;
    }
    case OpKind::Leave: {
      if (!overlay_.empty()) hideOverlayNow(false, true);
      Scene* from = find(current_);
      if (!from) return;
      from->hide(ScenePhase::Will);
      startTransition(Transition{.kind = OpKind::Leave,
                                 .from = current_,
                                 .effect = op.effect,
                                 .time = lengthOf(op.effect, op.time)});
      return;
    }
    case OpKind::ShowOverlay: {
      if (op.name == current_) return;
      if (!overlay_.empty()) hideOverlayNow(false, true);
      if (overlayBlocker_) overlayBlocker_->removeSelf(), overlayBlocker_ = nullptr;
      // Added before ensure() creates or raises the overlay's view, so the blocker lies above the
      // current scene but below the overlay.
      if (op.isModal) overlayBlocker_ = &addTouchBlocker(layer_, content_);
      Scene* s = ensure(op.name, op.params, std::move(op.answer));
      if (!s) {
        // Without an overlay to close, a blocker left here would go on swallowing the touches of
        // the scene below.
        if (overlayBlocker_) overlayBlocker_->removeSelf(), overlayBlocker_ = nullptr;
        return;
      }
      // Set before the handler runs, so overlayName() already answers with this overlay inside it.
      overlay_ = op.name;
      s->show(ScenePhase::Will, op.params);
      if (!s->hasView()) return;
      startTransition(Transition{.kind = OpKind::ShowOverlay,
                                 .to = op.name,
                                 .effect = op.effect,
                                 .time = lengthOf(op.effect, op.time),
                                 .params = std::move(op.params)});
      return;
    }
    case OpKind::HideOverlay: {
      Scene* s = find(overlay_);
      if (!s) return;
      // Only the first phase; overlay_ stays set until finish() calls hideOverlayNow(), which
      // sends the second.
      s->hide(ScenePhase::Will);
      startTransition(Transition{.kind = OpKind::HideOverlay,
                                 .from = overlay_,
                                 .effect = op.effect,
                                 .time = lengthOf(op.effect, op.time),
                                 .recycle = op.recycle});
      return;
    }
    case OpKind::Remove:
      // The name waits in removeWhenLeft_ until finish() ends a transition away from it. A scene
      // that is not current is removed right away.
      if (op.whenLeft && op.name == current_) {
        removeWhenLeft_.insert(op.name);
        return;
      }
      removeNow(op.name);
      return;
    case OpKind::Reload:
      reloadNow(op.name);
      return;
  }
}

void SceneStack::startTransition(Transition t) {
  // Where the incoming view starts; advance() moves both views from here.
  if (Group* to = viewOf(t.to)) {
    switch (t.effect) {
      case TransitionEffect::Fade:
      case TransitionEffect::CrossFade:
        to->alpha = 0;
        break;
      case TransitionEffect::SlideLeft:
        // One full width to the right: at a width of 320 it starts at 320, is at 160 halfway and
        // ends at 0.
        to->x = content_.viewableWidth;
        break;
      case TransitionEffect::SlideRight:
        to->x = -content_.viewableWidth;
        break;
      case TransitionEffect::None:
        break;
    }
  }
  t.start = clock_.nowMs();
  active_ = std::move(t);
  setBlocking(true);
}

// Moves the running transition on to the clock's time; ends it when its time is up.
void SceneStack::advance() {
  Transition& t = *active_;
  // Progress from 0 to 1: started at 1000 ms with a length of 400, it is 0.25 at 1100. A length of
  // 0 counts as complete, which also avoids dividing by it.
  const double k = t.time <= 0 ? 1 : std::clamp((clock_.nowMs() - t.start) / t.time, 0.0, 1.0);
  Group* from = viewOf(t.from);
  Group* to = viewOf(t.to);
  auto alpha = [](Group* v, double a) {
    if (v) v->alpha = std::clamp(a, 0.0, 1.0);
  };
  auto shift = [](Group* v, double x) {
    if (v) v->x = x;
  };
  const double w = content_.viewableWidth;
  switch (t.effect) {
    case TransitionEffect::Fade:
      if (t.kind == OpKind::ShowOverlay) {
        alpha(to, k);
      } else if (t.kind == OpKind::HideOverlay || t.kind == OpKind::Leave) {
        alpha(from, 1 - k);
      } else if (from) {
        // The old scene fades out in the first half, the new one in during the second.
        alpha(from, 1 - k * 2);
        // Clamping keeps the new scene unseen through the first half: k = 0.25 gives the old one
        // 0.5 and the new one 0; k = 0.75 gives 0 and 0.5.
        alpha(to, k * 2 - 1);
      } else {
        // With no old view to fade out first, the new scene uses the whole time.
        alpha(to, k);
      }
      break;
    case TransitionEffect::CrossFade:
      if (t.kind != OpKind::ShowOverlay) alpha(from, 1 - k);
      alpha(to, k);
      break;
    case TransitionEffect::SlideLeft:
      // Both views move by the same amount and stay edge to edge: at a width of 320 and k = 0.25
      // the old one is at -80 and the new one at 240.
      if (t.kind != OpKind::ShowOverlay) shift(from, -w * k);
      shift(to, w * (1 - k));
      break;
    case TransitionEffect::SlideRight:
      if (t.kind != OpKind::ShowOverlay) shift(from, w * k);
      shift(to, -w * (1 - k));
      break;
    case TransitionEffect::None:
      break;
  }
  // Must stay last: finish() empties active_, which `t` refers to.
  if (k >= 1) finish();
}

void SceneStack::finish() {
  // Moved out and cleared before any handler runs, so that removeNow() below no longer sees these
  // scenes as part of a transition and postpones them again.
  Transition t = std::move(*active_);
  active_.reset();
  setBlocking(false);
  auto settle = [this](const std::string& name) {
    if (Group* v = viewOf(name)) v->alpha = 1, v->x = 0;
  };
  switch (t.kind) {
    case OpKind::Goto:
    case OpKind::Leave: {
      // A Leave has no target, so this leaves current_ empty. The parameters are kept for
      // reloadNow().
      current_ = t.to;
      currentParams_ = t.params;
      if (Scene* from = find(t.from)) {
        settle(t.from);
        // The scene left behind is only hidden; its view and object stay for a later goto unless a
        // removal was asked for.
        if (from->hasView()) from->view().isVisible = false;
        from->hide(ScenePhase::Did);
      }
      if (Scene* to = find(t.to)) {
        settle(t.to);
        to->show(ScenePhase::Did, t.params);
      }
      // erase() returns 1 only if the name was waiting. current_ has already moved on, so
      // removeNow() does not treat it as the scene on screen.
      if (removeWhenLeft_.erase(t.from)) removeNow(t.from);
      break;
    }
    case OpKind::ShowOverlay:
      if (Scene* s = find(t.to)) {
        settle(t.to);
        s->show(ScenePhase::Did, t.params);
      }
      break;
    case OpKind::HideOverlay:
      if (overlay_ == t.from) hideOverlayNow(t.recycle, false);
      break;
    case OpKind::Remove:
    case OpKind::Reload:
      break;
  }
  // Scenes removed while they were part of the transition go now that it is over.
  auto pending = std::move(removeWhenDone_);
  removeWhenDone_.clear();
  for (const auto& name : pending) removeNow(name);
}

// Hides the overlay without a transition.
void SceneStack::hideOverlayNow(bool recycle, bool sendWill) {
  // A copy, because overlay_ is cleared before the handlers run while the name is still needed at
  // the end.
  const std::string name = overlay_;
  Scene* s = find(name);
  overlay_.clear();
  if (overlayBlocker_) overlayBlocker_->removeSelf(), overlayBlocker_ = nullptr;
  if (!s) return;
  if (sendWill) s->hide(ScenePhase::Will);
  if (s->hasView()) s->view().isVisible = false;
  s->hide(ScenePhase::Did);
  destroyScene(name, recycle);
}

// Destroys the view, and the object too unless `keepObject` is set; a kept object stays in
// scenes_, and ensure() calls create() on it again with a new view.
void SceneStack::destroyScene(const std::string& name, bool keepObject) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return;
  Scene& s = *it->second;
  if (s.hasView()) {
    s.destroy();
    // destroy() runs while the view still exists, and the reference is taken before detachView()
    // separates it from the scene.
    Group& v = s.view();
    detachView(s);
    v.removeSelf();
  }
  expire(s);
  if (!keepObject) {
    // The object may be running the handler that asked for its removal: free it next frame.
    graveyard_.push_back(std::move(it->second));
    scenes_.erase(it);
  }
}

void SceneStack::removeNow(const std::string& name) {
  // advance() still moves both views, so the removal waits for finish().
  if (active_ && (active_->from == name || active_->to == name)) {
    removeWhenDone_.insert(name);
    return;
  }
  if (name.empty()) return;
  if (name == overlay_) {
    hideOverlayNow(false, true);
    return;
  }
  if (name == current_) {
    console_.print("scene: removing the scene on screen, \"" + name + "\"");
    if (Scene* s = find(name)) {
      // No transition will send these phases, so both go out here before the scene is destroyed.
      s->hide(ScenePhase::Will);
      s->hide(ScenePhase::Did);
    }
    current_.clear();
  }
  destroyScene(name, false);
}

void SceneStack::reloadNow(const std::string& name) {
  // A scene that is not on screen is only removed; the next request for it builds it afresh.
  if (name != current_) return removeNow(name);
  if (!overlay_.empty()) hideOverlayNow(false, true);
  const SceneParams params = currentParams_;
  if (Scene* s = find(name)) {
    s->hide(ScenePhase::Will);
    if (s->hasView()) s->view().isVisible = false;
    s->hide(ScenePhase::Did);
  }
  destroyScene(name, false);
  // Cleared before rebuilding, so that a factory that fails leaves no current scene rather than
  // the name of a destroyed one.
  current_.clear();
  Scene* s = ensure(name, params);
  if (!s) return;
  current_ = name;
  s->show(ScenePhase::Will, params);
  // There is no transition on a reload, so the second phase follows the first directly.
  if (s->hasView()) s->show(ScenePhase::Did, params);
}

void SceneStack::destroyAll() {
  active_.reset();
  ops_.clear();
  // Names are collected first because destroyScene() erases from scenes_, which would invalidate
  // the loop's iterator. Scenes get no hide phases here, only destroy().
  std::vector<std::string> names;
  for (const auto& [n, s] : scenes_) names.push_back(n);
  for (const auto& n : names) destroyScene(n, false);
  current_.clear();
  overlay_.clear();
  graveyard_.clear();
}

}  // namespace engine
