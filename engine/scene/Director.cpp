#include "SceneStack.h"
#include "engine/display/Objects.h"
#include "engine/util/Assert.h"

namespace engine {

// A director scene as the stack sees it: enter is its show (will), exit its hide (did).
class DirectorStack::Wrapped final : public Scene {
 public:
  explicit Wrapped(std::unique_ptr<DirectorScene> scene) : scene_(std::move(scene)) {}
  void create(Group& view, const SceneParams&) override {
    DirectorStack::attach(*scene_, name(), &view);
    scene_->create(view);
  }
  void show(ScenePhase phase, const SceneParams&) override {
    if (phase == ScenePhase::Will) scene_->enter();
  }
  void hide(ScenePhase phase) override {
    if (phase == ScenePhase::Did) scene_->exit();
  }
  void destroy() override {
    scene_->destroy();
    DirectorStack::detachView(*scene_);
    DirectorStack::expire(*scene_);
  }

 private:
  std::unique_ptr<DirectorScene> scene_;
};

DirectorStack::DirectorStack(Group& layer, const Clock& clock, const ContentArea& content,
                             Console& console)
    : layer_(layer), content_(content), stack_(layer, clock, content, console) {
  layer_.isVisible = false;
}

DirectorStack::~DirectorStack() = default;

void DirectorStack::define(const std::string& name, DirectorSceneFactory factory) {
  stack_.define(name, [factory = std::move(factory)]() -> std::unique_ptr<Scene> {
    auto scene = factory ? factory() : nullptr;
    if (!scene) return nullptr;
    return std::make_unique<Wrapped>(std::move(scene));
  });
}

std::optional<std::string> DirectorStack::currentSceneName() const {
  const std::string& current = stack_.currentSceneName();
  if (!active_ || current.empty()) return std::nullopt;
  return current;
}

void DirectorStack::gotoScene(const std::string& name, SlideEffect effect, double time,
                              double delay) {
  if (!expects(stack_.isDefined(name), "no director scene named \"" + name + "\"")) return;
  if (!active_) {
    active_ = true;
    layer_.isVisible = true;
    layer_.toFront();
    // The scene manager's scene stays below; from now on it must not hear touches meant for ours.
    if (!blocker_) blocker_ = &addTouchBlocker(layer_, content_);
    blocker_->toBack();
  }
  stack_.gotoScene(name, {.effect = effect, .time = time, .delay = delay});
}

void DirectorStack::purgeScene(const std::string& name) { stack_.removeWhenLeft(name); }

void DirectorStack::close() {
  if (!active_) return;
  active_ = false;
  // The scene manager's scene takes touches again at once; ours is on its way out.
  if (blocker_) blocker_->removeSelf(), blocker_ = nullptr;
  stack_.leaveAll();
}

void DirectorStack::update() {
  stack_.update();
  if (!active_ && !stack_.isBusy()) layer_.isVisible = false;
}

void DirectorStack::destroyAll() {
  stack_.destroyAll();
  active_ = false;
}

}  // namespace engine
