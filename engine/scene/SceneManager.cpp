/*
 * Runs scene and overlay changes as a queue of ops, with one transition under way at a time. The
 * calls that show, change or hide append an op and try to start it at once through pump(); begin()
 * prepares the scenes and fills active_, advance() blends their views by the clock, and finish()
 * sends the closing events. update() has to run each frame, since it moves the transition on,
 * starts ops that waited and frees destroyed scenes. While pumping_ is set, handlers can queue
 * changes but not start them. removeScene() bypasses the queue.
 */
#include <algorithm>

#include "engine/display/Objects.h"
#include "engine/scene/SceneStack.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace engine {

// The rectangle is not drawn but still takes part in hit testing, and its listener returns true to
// swallow the touch. The parent group holds it, so a caller that keeps the address must clear its
// pointer when it calls removeSelf().
RectShape& addTouchBlocker(Group& parent, const ContentArea& content) {
  auto& r = parent.add<RectShape>(content.viewableWidth, content.viewableHeight,
                                  ShapeStyle{.fill = {0, 0, 0, 0}});
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = content.screenOriginX;
  r.y = content.screenOriginY;
  r.isVisible = false;
  r.isHitTestable = true;
  r.name = "touchBlocker";
  r.addTouchListener([](const TouchEvent&) { return true; });
  return r;
}

SceneStack::SceneStack(Group& layer, const Clock& clock, const ContentArea& content,
                       Console& console)
    : layer_(layer), clock_(clock), content_(content), console_(console) {}

SceneStack::~SceneStack() = default;

// Defining a name again replaces the factory, but a scene already built under that name stays in
// use until it is removed.
void SceneStack::define(const std::string& name, SceneFactory factory) {
  factories_[name] = std::move(factory);
}

void SceneStack::gotoScene(const std::string& name, GotoOptions opts) {
  // Read the delay before opts is moved into the op. A negative delay counts as 0. With the clock
  // at 1000 and a delay of 200, the op may start from 1200 on.
  const double delay = std::max(0.0, opts.delay);
  ops_.push_back(Op{.kind = OpKind::Goto, .name = name, .go = std::move(opts),
                    .notBefore = clock_.nowMs() + delay});
  pump();
}

void SceneStack::showOverlay(const std::string& name, OverlayOptions opts) {
  ops_.push_back(Op{.kind = OpKind::ShowOverlay, .name = name, .overlay = std::move(opts),
                    .notBefore = clock_.nowMs()});
  pump();
}

void SceneStack::hideOverlay(bool recycle, TransitionEffect effect, double time) {
  Op op{.kind = OpKind::HideOverlay, .recycle = recycle, .notBefore = clock_.nowMs()};
  op.overlay.effect = effect;
  op.overlay.time = time;
  ops_.push_back(std::move(op));
  pump();
}

std::optional<std::string> SceneStack::overlayName() const {
  if (overlay_.empty()) return std::nullopt;
  return overlay_;
}

Scene* SceneStack::find(const std::string& name) {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? nullptr : it->second.get();
}

void SceneStack::update() {
  // Objects parked by destroyScene() are freed here, before any handler of this frame runs.
  graveyard_.clear();
  if (active_) {
    // Changes asked for by the handlers that the transition's end runs wait until it is over.
    pumping_ = true;
    advance();
    pumping_ = false;
  }
  pump();
}

// Starts queued changes in order, one transition at a time. Handlers that ask for another
// change while one is being started only queue it; the loop here picks it up.
void SceneStack::pump() {
  if (pumping_) return;
  pumping_ = true;
  // Looking at the front op alone keeps the order asked, so a delayed op also holds back those
  // behind it. If the front may start at 1200, an overlay asked for at 1100 waits for it as well.
  while (!active_ && !ops_.empty() && ops_.front().notBefore <= clock_.nowMs()) {
    Op op = std::move(ops_.front());
    ops_.pop_front();
    begin(std::move(op));
    if (active_) advance();  // a zero-length transition ends at once
  }
  pumping_ = false;
}

// Finds or builds the scene and brings its view to the front. A scene object kept without a view
// gets a new view and another create(), while one that still has its view is shown again without
// create(), so params are not passed to it here.
Scene* SceneStack::ensure(const std::string& name, const SceneParams& params) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) {
    auto f = factories_.find(name);
    if (f == factories_.end() || !f->second) {
      console_.print("scene: no scene named \"" + name + "\"");
      return nullptr;
    }
    auto scene = f->second();
    if (!scene) {
      console_.print("scene: the factory of \"" + name + "\" made nothing");
      return nullptr;
    }
    it = scenes_.emplace(name, std::move(scene)).first;
  }
  Scene& s = *it->second;
  if (!s.hasView()) {
    auto& view = layer_.add<Group>();
    view.name = name;
    attach(s, name, &view);
    s.create(view, params);
  } else {
    s.view().toFront();
  }
  s.view().isVisible = true;
  return &s;
}

void SceneStack::setBlocking(bool on) {
  if (on) {
    if (!transitionBlocker_) transitionBlocker_ = &addTouchBlocker(layer_, content_);
    transitionBlocker_->toFront();
  } else if (transitionBlocker_) {
    transitionBlocker_->removeSelf();
    transitionBlocker_ = nullptr;
  }
}

void SceneStack::begin(Op op) {
  switch (op.kind) {
    case OpKind::Goto: {
      if (op.name == current_ && overlay_.empty()) return;
      // Checked before the overlay is touched, so an unknown name leaves the screen as it was.
      if (!factories_.count(op.name) && !scenes_.count(op.name)) {
        console_.print("scene: no scene named \"" + op.name + "\"");
        return;
      }
      // The overlay goes without a transition and without overlayEnded, even if the target turns
      // out to be the scene right below it.
      if (!overlay_.empty()) hideOverlayNow(false, false, true);
      if (op.name == current_) return;
      Scene* to = ensure(op.name, op.go.params);
      if (!to) return;
      Scene* from = find(current_);
      if (from) from->hide(ScenePhase::Will);
      to->show(ScenePhase::Will, op.go.params);
      const TransitionEffect e = op.go.effect;
      if (!to->hasView()) return;  // removed by its own handler
      if (e != TransitionEffect::None) to->view().alpha = 0;
      active_ = Transition{.kind = OpKind::Goto,
                           .from = current_,
                           .to = op.name,
                           .effect = e,
                           .start = clock_.nowMs(),
                           .time = e == TransitionEffect::None ? 0 : std::max(0.0, op.go.time),
                           .params = op.go.params};
      setBlocking(true);
      return;
    }
    case OpKind::ShowOverlay: {
      if (op.name == current_) return;
      if (!overlay_.empty()) hideOverlayNow(false, true, true);
      if (overlayBlocker_) overlayBlocker_->removeSelf(), overlayBlocker_ = nullptr;
      // Added before the overlay's view is built or raised, so that it lies between that view and
      // the scenes. If no overlay can be made, it has to go again, or it would go on swallowing
      // touches.
      if (op.overlay.isModal) overlayBlocker_ = &addTouchBlocker(layer_, content_);
      Scene* s = ensure(op.name, op.overlay.params);
      if (!s) {
        if (overlayBlocker_) overlayBlocker_->removeSelf(), overlayBlocker_ = nullptr;
        return;
      }
      overlay_ = op.name;
      s->show(ScenePhase::Will, op.overlay.params);
      const TransitionEffect e = op.overlay.effect;
      if (!s->hasView()) return;
      if (e != TransitionEffect::None) s->view().alpha = 0;
      active_ = Transition{.kind = OpKind::ShowOverlay,
                           .to = op.name,
                           .effect = e,
                           .start = clock_.nowMs(),
                           .time = e == TransitionEffect::None ? 0 : std::max(0.0, op.overlay.time),
                           .params = op.overlay.params};
      setBlocking(true);
      return;
    }
    case OpKind::HideOverlay: {
      Scene* s = find(overlay_);
      if (!s) return;
      s->hide(ScenePhase::Will);
      const TransitionEffect e = op.overlay.effect;
      active_ = Transition{.kind = OpKind::HideOverlay,
                           .from = overlay_,
                           .effect = e,
                           .start = clock_.nowMs(),
                           .time = e == TransitionEffect::None ? 0 : std::max(0.0, op.overlay.time),
                           .recycle = op.recycle};
      setBlocking(true);
      return;
    }
  }
}

// Moves the running transition on to the clock's time; ends it when its time is up.
void SceneStack::advance() {
  Transition& t = *active_;
  // k is the share of the time that has passed: a start at 1000, a time of 500 and a clock at 1125
  // give 0.25. A time of 0 gives 1 at once, which also avoids the division.
  const double k = t.time <= 0 ? 1 : std::clamp((clock_.nowMs() - t.start) / t.time, 0.0, 1.0);
  Scene* from = find(t.from);
  Scene* to = find(t.to);
  auto setAlpha = [](Scene* s, double a) {
    if (s && s->hasView()) s->view().alpha = std::clamp(a, 0.0, 1.0);
  };
  if (t.effect == TransitionEffect::Fade) {
    if (t.kind == OpKind::Goto) {
      // The old scene fades out in the first half, the new one in during the second.
      if (from) {
        // At k = 0.25 the old view has alpha 0.5 and the new one -0.5, clamped to 0; at k = 0.75
        // it is 0 and 0.5. With no old scene, the new one uses the whole time instead.
        setAlpha(from, 1 - k * 2);
        setAlpha(to, k * 2 - 1);
      } else {
        setAlpha(to, k);
      }
    } else if (t.kind == OpKind::ShowOverlay) {
      setAlpha(to, k);
    } else {
      setAlpha(from, 1 - k);
    }
  } else if (t.effect != TransitionEffect::None) {
    setAlpha(from, t.kind == OpKind::ShowOverlay ? 1 : 1 - k);
    setAlpha(to, k);
  }
  if (k >= 1) finish();
}

void SceneStack::finish() {
  // Take the transition out and clear active_ before any handler runs, so that a removeScene()
  // call from a handler is carried out and not put off. The t in advance() refers to this moved
  // value and must not be read after finish().
  Transition t = std::move(*active_);
  active_.reset();
  setBlocking(false);
  switch (t.kind) {
    case OpKind::Goto: {
      current_ = t.to;
      if (Scene* from = find(t.from)) {
        if (from->hasView()) {
          // Alpha goes back to 1 once the view is hidden, because ensure() does not reset it when
          // the scene is visited again.
          from->view().isVisible = false;
          from->view().alpha = 1;
        }
        from->hide(ScenePhase::Did);
      }
      if (Scene* to = find(t.to)) {
        if (to->hasView()) to->view().alpha = 1;
        to->show(ScenePhase::Did, t.params);
      }
      break;
    }
    case OpKind::ShowOverlay:
      if (Scene* s = find(t.to)) {
        if (s->hasView()) s->view().alpha = 1;
        s->show(ScenePhase::Did, t.params);
      }
      break;
    case OpKind::HideOverlay:
      // The will phase was already sent when the transition began, so only the did phase follows
      // here.
      if (overlay_ == t.from) hideOverlayNow(t.recycle, true, false);
      break;
  }
  // Scenes removed while they were part of the transition go now that it is over.
  auto pending = std::move(removeWhenDone_);
  removeWhenDone_.clear();
  for (const auto& name : pending) removeScene(name);
}

// Hides the overlay without a transition; the scene below hears overlayEnded when `notify` is
// set.
void SceneStack::hideOverlayNow(bool recycle, bool notify, bool sendWill) {
  // A copy, because overlay_ is cleared before the handlers run and the name is still needed to
  // destroy the scene and to tell the one below.
  const std::string name = overlay_;
  Scene* s = find(name);
  overlay_.clear();
  if (overlayBlocker_) overlayBlocker_->removeSelf(), overlayBlocker_ = nullptr;
  if (!s) return;
  if (sendWill) s->hide(ScenePhase::Will);
  if (s->hasView()) s->view().isVisible = false;
  s->hide(ScenePhase::Did);
  destroyScene(name, recycle);
  if (notify)
    if (Scene* below = find(current_)) below->overlayEnded(name);
}

void SceneStack::destroyScene(const std::string& name, bool keepObject) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return;
  Scene& s = *it->second;
  if (s.hasView()) {
    s.destroy();
    // destroy() runs while the scene still has its view. The reference is taken before
    // detachView() clears the scene's pointer, as the group must still be removed from the layer
    // afterwards.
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

void SceneStack::removeScene(const std::string& name) {
  // A scene in the running transition is looked up by name until it ends, so its removal is noted
  // and finish() carries it out.
  if (active_ && (active_->from == name || active_->to == name)) {
    removeWhenDone_.insert(name);
    return;
  }
  if (name == overlay_) {
    hideOverlayNow(false, true, true);
    return;
  }
  if (name == current_) {
    console_.print("scene: removing the scene on screen, \"" + name + "\"");
    if (Scene* s = find(name)) {
      s->hide(ScenePhase::Will);
      s->hide(ScenePhase::Did);
    }
    current_.clear();
  }
  destroyScene(name, false);
}

void SceneStack::destroyAll() {
  active_.reset();
  ops_.clear();
  // The names are collected first because destroyScene() erases from scenes_, which would break a
  // loop running over it.
  std::vector<std::string> names;
  for (const auto& [n, s] : scenes_) names.push_back(n);
  for (const auto& n : names) destroyScene(n, false);
  current_.clear();
  overlay_.clear();
  graveyard_.clear();
}

}  // namespace engine
