#pragma once
// The runtime's one scene stack. The scene manager is an instance of it over the scene layer;
// the director is a thin adapter over a second instance in the layer above. Internal: the game
// sees only the interfaces in Scene.h.
#include <deque>
#include <set>
#include <vector>

#include "engine/core/ContentArea.h"
#include "engine/scene/Scene.h"

namespace engine {

class Clock;
class Console;
class RectShape;

// A full-screen, invisible object that swallows every touch (modal overlays, transitions).
RectShape& addTouchBlocker(Group& parent, const ContentArea& content);

class SceneStack final : public SceneManager {
 public:
  // Scene views live in `layer`.
  SceneStack(Group& layer, const Clock& clock, const ContentArea& content, Console& console);
  ~SceneStack() override;
  // How many scene objects have been freed so far (they go one frame after their removal).
  std::size_t scenesFreed() const { return freed_; }

  void define(const std::string& name, SceneFactory factory) override;
  void gotoScene(const std::string& name, GotoOptions opts = {}) override;
  void showOverlay(const std::string& name, OverlayOptions opts = {}) override;
  void hideOverlay(bool recycle = false, TransitionEffect effect = TransitionEffect::None,
                   double time = 0) override;
  void removeScene(const std::string& name) override;
  void reloadScene(const std::string& name) override;
  std::string currentSceneName() const override { return current_; }
  std::optional<std::string> overlayName() const override;
  Scene* find(const std::string& name) override;
  bool isBusy() const override { return active_.has_value() || !ops_.empty(); }

  // Leaves the current scene for none (the director's close).
  void leaveAll(TransitionEffect effect = TransitionEffect::None, double time = 0);
  // Like removeScene, but a scene on screen goes once it has been left rather than at once.
  void removeWhenLeft(const std::string& name);
  bool isDefined(const std::string& name) const;

  // The frame's one point of change: moves the running transition on and applies what was
  // asked for since, in order. Called once a frame, after the updates and before drawing.
  void update();
  // Destroys every scene (runtime shutdown), in name order.
  void destroyAll();

 private:
  enum class OpKind { Goto, ShowOverlay, HideOverlay, Remove, Reload, Leave };
  struct Op {
    OpKind kind;
    std::string name{};
    TransitionEffect effect = TransitionEffect::None;
    double time = 0;
    double notBefore = 0;
    SceneParams params{};
    bool isModal = false;
    bool recycle = false;
    bool whenLeft = false;
    OverlayAnswer answer{};
  };
  struct Transition {
    OpKind kind;
    std::string from{}, to{};
    TransitionEffect effect = TransitionEffect::None;
    double start = 0, time = 0;
    SceneParams params{};
    bool recycle = false;
  };

  void queue(Op op);
  void apply(Op op);
  void startTransition(Transition t);
  void advance();
  void finish();
  Scene* ensure(const std::string& name, const SceneParams& params, OverlayAnswer answer = {});
  void destroyScene(const std::string& name, bool keepObject);
  void hideOverlayNow(bool recycle, bool sendWill);
  void removeNow(const std::string& name);
  void reloadNow(const std::string& name);
  void setBlocking(bool on);
  // A scene on its way out takes no more touches, not even from a finger already down on it.
  void setTouchable(const std::string& name, bool on);
  Group* viewOf(const std::string& name);

  Group& layer_;
  const Clock& clock_;
  ContentArea content_;
  Console& console_;
  std::map<std::string, SceneFactory> factories_;
  std::map<std::string, std::unique_ptr<Scene>> scenes_;
  std::vector<std::unique_ptr<Scene>> graveyard_;
  std::size_t freed_ = 0;
  std::string current_;
  SceneParams currentParams_;
  std::string overlay_;
  DisplayObject* overlayBlocker_ = nullptr;
  RectShape* transitionBlocker_ = nullptr;
  std::deque<Op> ops_;
  std::optional<Transition> active_;
  std::set<std::string> removeWhenDone_;
  std::set<std::string> removeWhenLeft_;
  bool updating_ = false;
};

// The director's interface over a scene stack of its own: each of its scenes is wrapped in a
// scene whose show (will) is the director scene's enter and whose hide (did) is its exit.
class DirectorStack final : public Director {
 public:
  DirectorStack(Group& layer, const Clock& clock, const ContentArea& content, Console& console);
  ~DirectorStack() override;

  void define(const std::string& name, DirectorSceneFactory factory) override;
  void gotoScene(const std::string& name, SlideEffect effect = SlideEffect::None, double time = 250,
                 double delay = 0) override;
  void purgeScene(const std::string& name) override;
  std::optional<std::string> currentSceneName() const override;
  void close() override;
  bool isActive() const override { return active_; }

  void update();
  void destroyAll();
  bool isBusy() const { return stack_.isBusy(); }
  std::size_t scenesFreed() const { return stack_.scenesFreed(); }

 private:
  class Wrapped;
  Group& layer_;
  ContentArea content_;
  SceneStack stack_;
  bool active_ = false;
  RectShape* blocker_ = nullptr;
};

}  // namespace engine
