#pragma once
// The runtime's implementations of the scene manager and the director. Internal: the game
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

  void define(const std::string& name, SceneFactory factory) override;
  void gotoScene(const std::string& name, GotoOptions opts = {}) override;
  void showOverlay(const std::string& name, OverlayOptions opts = {}) override;
  void hideOverlay(bool recycle = false, TransitionEffect effect = TransitionEffect::None,
                   double time = 0) override;
  void removeScene(const std::string& name) override;
  std::string currentSceneName() const override { return current_; }
  std::optional<std::string> overlayName() const override;
  Scene* find(const std::string& name) override;
  bool isBusy() const override { return active_.has_value() || !ops_.empty(); }

  // Advances transitions and starts queued changes; once a frame.
  void update();
  // Destroys every scene (runtime shutdown), in name order.
  void destroyAll();

 private:
  enum class OpKind { Goto, ShowOverlay, HideOverlay };
  struct Op {
    OpKind kind;
    std::string name{};
    GotoOptions go{};
    OverlayOptions overlay{};
    bool recycle = false;
    double notBefore = 0;
  };
  struct Transition {
    OpKind kind;
    std::string from{}, to{};
    TransitionEffect effect = TransitionEffect::None;
    double start = 0, time = 0;
    SceneParams params{};
    bool recycle = false;
  };

  void pump();
  void begin(Op op);
  void advance();
  void finish();
  Scene* ensure(const std::string& name, const SceneParams& params);
  void destroyScene(const std::string& name, bool keepObject);
  void hideOverlayNow(bool recycle, bool notify, bool sendWill);
  void setBlocking(bool on);

  Group& layer_;
  const Clock& clock_;
  ContentArea content_;
  Console& console_;
  std::map<std::string, SceneFactory> factories_;
  std::map<std::string, std::unique_ptr<Scene>> scenes_;
  std::vector<std::unique_ptr<Scene>> graveyard_;
  std::string current_;
  std::string overlay_;
  DisplayObject* overlayBlocker_ = nullptr;
  RectShape* transitionBlocker_ = nullptr;
  std::deque<Op> ops_;
  std::optional<Transition> active_;
  std::set<std::string> removeWhenDone_;
  bool pumping_ = false;
};

class DirectorStack final : public Director {
 public:
  DirectorStack(Group& layer, const Clock& clock, const ContentArea& content, Console& console);
  ~DirectorStack() override;

  void define(const std::string& name, DirectorSceneFactory factory) override;
  void gotoScene(const std::string& name, SlideEffect effect = SlideEffect::None,
                 double time = 250) override;
  void purgeScene(const std::string& name) override;
  std::optional<std::string> currentSceneName() const override;
  void close() override;
  bool isActive() const override { return active_; }

  void update();
  void destroyAll();

 private:
  struct Slide {
    std::string from, to;
    SlideEffect effect;
    double start, time;
  };
  DirectorScene* ensure(const std::string& name);
  void finishSlide();
  void purgeNow(const std::string& name);

  Group& layer_;
  const Clock& clock_;
  ContentArea content_;
  Console& console_;
  std::map<std::string, DirectorSceneFactory> factories_;
  std::map<std::string, std::unique_ptr<DirectorScene>> scenes_;
  std::vector<std::unique_ptr<DirectorScene>> graveyard_;
  std::string current_;
  bool active_ = false;
  RectShape* blocker_ = nullptr;
  std::optional<Slide> slide_;
  std::set<std::string> purgeWhenLeft_;
};

}  // namespace engine
