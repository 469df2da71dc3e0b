#include <algorithm>

#include "engine/display/Objects.h"
#include "engine/scene/SceneStack.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace engine {

DirectorStack::DirectorStack(Group& layer, const Clock& clock, const ContentArea& content,
                             Console& console)
    : layer_(layer), clock_(clock), content_(content), console_(console) {
  layer_.isVisible = false;
}

DirectorStack::~DirectorStack() = default;

void DirectorStack::define(const std::string& name, DirectorSceneFactory factory) {
  factories_[name] = std::move(factory);
}

std::optional<std::string> DirectorStack::currentSceneName() const {
  if (!active_ || current_.empty()) return std::nullopt;
  return current_;
}

DirectorScene* DirectorStack::ensure(const std::string& name) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) {
    auto f = factories_.find(name);
    if (f == factories_.end() || !f->second) {
      console_.print("director: no scene named \"" + name + "\"");
      return nullptr;
    }
    auto scene = f->second();
    if (!scene) return nullptr;
    it = scenes_.emplace(name, std::move(scene)).first;
  }
  DirectorScene& s = *it->second;
  if (!s.hasView()) {
    auto& view = layer_.add<Group>();
    view.name = name;
    attach(s, name, &view);
    s.create(view);
  } else {
    s.view().toFront();
  }
  if (s.hasView()) {
    s.view().isVisible = true;
    s.view().x = 0;
    s.view().y = 0;
    s.view().alpha = 1;
  }
  return &s;
}

void DirectorStack::gotoScene(const std::string& name, SlideEffect effect, double time) {
  if (slide_) finishSlide();
  if (active_ && name == current_) return;
  if (!factories_.count(name) && !scenes_.count(name)) {
    console_.print("director: no scene named \"" + name + "\"");
    return;
  }
  if (!active_) {
    active_ = true;
    layer_.isVisible = true;
    layer_.toFront();
    // The scene manager's scene stays below; it must not hear touches meant for ours.
    if (!blocker_) blocker_ = &addTouchBlocker(layer_, content_);
    blocker_->toBack();
  }
  DirectorScene* to = ensure(name);
  if (!to) return;
  const std::string from = current_;
  const double w = content_.viewableWidth;
  if (effect == SlideEffect::SlideLeft) to->view().x = w;
  if (effect == SlideEffect::SlideRight) to->view().x = -w;
  if (effect == SlideEffect::Fade) to->view().alpha = 0;
  // Set before enter(), so a change that enter() asks for first completes this one.
  slide_ = Slide{.from = from, .to = name, .effect = effect, .start = clock_.nowMs(),
                 .time = effect == SlideEffect::None ? 0 : std::max(0.0, time)};
  to->enter();
  if (slide_) update();
}

void DirectorStack::update() {
  graveyard_.clear();
  if (!slide_) return;
  const Slide& s = *slide_;
  const double k = s.time <= 0 ? 1 : std::clamp((clock_.nowMs() - s.start) / s.time, 0.0, 1.0);
  auto view = [&](const std::string& n) -> Group* {
    auto it = scenes_.find(n);
    return it != scenes_.end() && it->second->hasView() ? &it->second->view() : nullptr;
  };
  Group* from = view(s.from);
  Group* to = view(s.to);
  const double w = content_.viewableWidth;
  switch (s.effect) {
    case SlideEffect::SlideLeft:
      if (from) from->x = -w * k;
      if (to) to->x = w * (1 - k);
      break;
    case SlideEffect::SlideRight:
      if (from) from->x = w * k;
      if (to) to->x = -w * (1 - k);
      break;
    case SlideEffect::Fade:
      // Out, then in: the old view fades away in the first half of the time.
      if (from) {
        from->alpha = std::clamp(1 - 2 * k, 0.0, 1.0);
        if (to) to->alpha = std::clamp(2 * k - 1, 0.0, 1.0);
      } else if (to) {
        to->alpha = k;
      }
      break;
    case SlideEffect::CrossFade:
      if (from) from->alpha = 1 - k;
      if (to) to->alpha = k;
      break;
    case SlideEffect::None:
      break;
  }
  if (k >= 1) finishSlide();
}

void DirectorStack::finishSlide() {
  Slide s = std::move(*slide_);
  slide_.reset();
  current_ = s.to;
  if (auto it = scenes_.find(s.to); it != scenes_.end() && it->second->hasView()) {
    it->second->view().x = 0;
    it->second->view().alpha = 1;
  }
  if (auto it = scenes_.find(s.from); it != scenes_.end() && !s.from.empty() && s.from != s.to) {
    DirectorScene& old = *it->second;
    if (old.hasView()) {
      old.view().isVisible = false;
      old.view().x = 0;
      old.view().alpha = 1;
    }
    old.exit();
    if (purgeWhenLeft_.erase(s.from)) purgeNow(s.from);
  }
}

void DirectorStack::purgeNow(const std::string& name) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return;
  DirectorScene& s = *it->second;
  if (s.hasView()) {
    s.destroy();
    Group& v = s.view();
    detachView(s);
    v.removeSelf();
  }
  expire(s);
  // Built anew by its factory on the next visit; freed next frame (it may be running now).
  graveyard_.push_back(std::move(it->second));
  scenes_.erase(it);
}

void DirectorStack::purgeScene(const std::string& name) {
  const bool onScreen = active_ && (name == current_ || (slide_ && (slide_->to == name || slide_->from == name)));
  if (onScreen) {
    purgeWhenLeft_.insert(name);
    return;
  }
  purgeNow(name);
}

void DirectorStack::close() {
  if (slide_) finishSlide();
  if (!active_) return;
  active_ = false;
  if (auto it = scenes_.find(current_); it != scenes_.end()) {
    DirectorScene& s = *it->second;
    if (s.hasView()) s.view().isVisible = false;
    s.exit();
  }
  const std::string left = current_;
  current_.clear();
  if (purgeWhenLeft_.erase(left)) purgeNow(left);
  layer_.isVisible = false;
  if (blocker_) blocker_->removeSelf(), blocker_ = nullptr;
}

void DirectorStack::destroyAll() {
  slide_.reset();
  std::vector<std::string> names;
  for (const auto& [n, s] : scenes_) names.push_back(n);
  for (const auto& n : names) purgeNow(n);
  graveyard_.clear();
  current_.clear();
  active_ = false;
}

}  // namespace engine
