#pragma once
// Scenes of the scene manager. A scene's view is a group in the stage, and every callback given
// the scene's owner() lives as long as the scene; the manager owns the scenes. Events arrive
// in this order: create (view built), show will, show did (after the transition), hide will,
// hide did, destroy.
//
// Every change (gotoScene, showOverlay, hideOverlay, removeScene, reloadScene) is queued and
// applied at one point of the frame, after the updates and before drawing, never inside the
// handler that asked for it; queued changes run in the order asked, one transition at a time.
// gotoScene (after its delay) builds the new scene if needed (create), then runs the old one's
// hide will and the new one's show will, the transition on frame time, then the old one's hide
// did and the new one's show did. A left scene stays built (its view hidden) until removeScene.
// Going to another scene first hides the overlay. From the moment a change that leaves a scene
// is asked for, that scene takes no touches, not even from a finger already down on it; touches
// to the scenes are blocked during transitions. A modal overlay swallows touches to everything
// below it. hideOverlay destroys the overlay (recycle: keeps the object, rebuilds the view next
// time).
//
// A scene is entered with a typed record (SceneParams holds one value of any copyable type; a
// scene reads the type it expects and treats anything else as none). An overlay that keeps an
// OverlayContract<Params, Result> is opened through the typed showOverlay: the opener gives the
// record and a callback with its owner(), and the overlay answers through answer(). The
// answer reaches the callback at once, at most once per showing, and never once the opener is
// gone; the callback is dropped with the overlay's view, so nothing of the opener outlives it.
//
// A scene's clock is its view's: the scene's own timers and frame actions are held by its view,
// and with the tweens and timers of everything in the view they run on it. pause() stops them
// and nothing else (not an overlay, not another scene); resume() goes on where they stood. They
// go with the view, so a scene destroyed while paused leaves nothing paused behind.
#include <any>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/display/DisplayObject.h"

namespace engine {

class Runtime;

enum class ScenePhase { Will, Did };

// The record a scene is entered with (gotoScene, showOverlay): one value of a type the scene
// knows, or none.
class SceneParams {
 public:
  SceneParams() = default;
  template <class T>
  requires(!std::same_as<std::decay_t<T>, SceneParams>)
      SceneParams(T value)  // NOLINT(google-explicit-constructor): a record is its own parameters
      : value_(std::move(value)) {}
  // The record when it is of type T, else null.
  template <class T>
  const T* get() const {
    return std::any_cast<T>(&value_);
  }
  bool empty() const { return !value_.has_value(); }

 private:
  std::any value_;
};

// How an overlay answers its opener: type-erased here, typed by OverlayContract.
using OverlayAnswer = OwnedCallback<const std::any&>;

// Names an overlay scene with what it takes and what it answers. A feature declares its
// contracts in a small header; openers include that, never the overlay's own header.
template <class Params, class Result>
struct OverlayContract {
  const char* name;
};

class Scene {
 public:
  virtual ~Scene() = default;
  virtual void create(Group& view, const SceneParams& params) { (void)view, (void)params; }
  virtual void show(ScenePhase phase, const SceneParams& params) { (void)phase, (void)params; }
  virtual void hide(ScenePhase phase) { (void)phase; }
  virtual void destroy() {}

  // The scene's view lives in the stage (hidden while the scene is off screen) and is freed when
  // the scene is destroyed.
  Group& view() { return *view_; }
  bool hasView() const { return view_ != nullptr; }
  const std::string& name() const { return name_; }
  // For callbacks that serve the scene (HTTP replies, alerts, the game's modules): gone once
  // the scene is destroyed.
  Owner owner() const { return life_.owner(); }

  // The scene's own work, held by its view (none while it has no view).
  TimerId after(double ms, std::function<void(int count)> fn, TimerOptions opts = {}) {
    return view_ ? view_->after(ms, std::move(fn), opts) : TimerId{};
  }
  TimerId every(double ms, std::function<void(int count)> fn) {
    return view_ ? view_->every(ms, std::move(fn)) : TimerId{};
  }
  FrameActionId onFrame(std::function<void(double nowMs)> fn) {
    return view_ ? view_->onFrame(std::move(fn)) : FrameActionId{};
  }
  void cancel(TimerId id) {
    if (view_) view_->cancel(id);
  }
  void cancel(FrameActionId id) {
    if (view_) view_->cancel(id);
  }
  bool isActive(TimerId id) const { return view_ && view_->isActive(id); }

  // Stops and restarts the clock of the scene's view (no effect while it has no view).
  void pause() {
    if (view_) view_->pause();
  }
  void resume() {
    if (view_) view_->resume();
  }
  bool isPaused() const { return view_ && view_->isPaused(); }

 protected:
  // Hands the result to the opener of this showing (see OverlayContract), once; nothing when
  // it was not opened through a contract or its opener is gone.
  template <class Result>
  void answer(const Result& result) {
    auto a = std::exchange(answer_, nullptr);
    a(std::any(result));
  }
  // Whether an opener is still waiting for this showing's answer.
  bool awaitsAnswer() const { return static_cast<bool>(answer_); }

 private:
  friend class SceneManager;
  OverlayAnswer answer_;
  std::string name_;
  Group* view_ = nullptr;
  LifeToken life_;
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

// How one scene gives way to another. Fade: the old view fades out in the first half of the
// time, the new one in during the second; CrossFade: both at once; the slides move the old and
// the new view together by a screen width (SlideLeft: the new one comes in from the right).
enum class TransitionEffect { None, Fade, CrossFade, SlideLeft, SlideRight };

struct GotoOptions {
  TransitionEffect effect = TransitionEffect::None;
  double time = 500;  // ms
  double delay = 0;   // ms before the transition starts
  SceneParams params = {};
};

struct OverlayOptions {
  bool isModal = false;  // a modal overlay swallows touches to the scene below
  TransitionEffect effect = TransitionEffect::None;
  double time = 500;
  SceneParams params = {};
  OverlayAnswer answer = {};  // set by the typed showOverlay
};

class SceneManager {
 public:
  virtual ~SceneManager() = default;
  // Registers how to build the scene of that name (the game registers all its scenes).
  virtual void define(const std::string& name, SceneFactory factory) = 0;
  virtual void gotoScene(const std::string& name, GotoOptions opts = {}) = 0;
  virtual void showOverlay(const std::string& name, OverlayOptions opts = {}) = 0;
  // Opens the contract's overlay with `params`; its answer goes to `onAnswer` while `opener`
  // lives. opts.params and opts.answer are set from the other arguments.
  template <class Params, class Result>
  void showOverlay(const OverlayContract<Params, Result>& contract, Params params,
                   OverlayOptions opts,
                   std::type_identity_t<std::function<void(const Result&)>> onAnswer,
                   Owner opener) {
    opts.params = std::move(params);
    opts.answer = OverlayAnswer(
        [fn = std::move(onAnswer)](const std::any& a) {
          const auto* r = std::any_cast<Result>(&a);
          if (expects(r != nullptr, "an overlay answered with a record its contract does not name"))
            fn(*r);
        },
        std::move(opener));
    showOverlay(contract.name, std::move(opts));
  }
  virtual void hideOverlay(bool recycle = false, TransitionEffect effect = TransitionEffect::None,
                           double time = 0) = 0;
  // Destroys a scene's view and object; the next visit builds it anew.
  virtual void removeScene(const std::string& name) = 0;
  // Builds a scene anew from its saved state: on screen, in place (hide, destroy, create,
  // show), with the parameters it was entered with; elsewhere the same as removeScene.
  virtual void reloadScene(const std::string& name) = 0;
  virtual std::string currentSceneName() const = 0;
  virtual std::optional<std::string> overlayName() const = 0;
  virtual Scene* find(const std::string& name) = 0;
  // True while a transition or a delayed change is under way.
  virtual bool isBusy() const = 0;

 protected:
  // The manager's implementation reaches the scene's internals through these.
  static void attach(Scene& s, std::string name, Group* view) {
    s.name_ = std::move(name);
    s.view_ = view;
  }
  static void detachView(Scene& s) {
    s.view_ = nullptr;
    s.answer_ = nullptr;
  }
  static void setAnswer(Scene& s, OverlayAnswer a) { s.answer_ = std::move(a); }
  static void expire(Scene& s) { s.life_.expire(); }
};

// The older director: scenes with create/enter/exit/destroy and slide or fade changes, on the
// same scene stack as the scene manager's (so changes are applied at the same point of the
// frame). Its scenes are drawn above the scene manager's, which hears no touches from the
// moment the director is asked for a scene until close(). gotoScene builds the scene if needed
// (create), calls its enter and slides (or fades) it in over `time`, the old one moving out
// with it; the old scene's exit follows when the change is done. A left scene stays built until
// purgeScene (destroy); purging the scene on screen waits until it is left. close() exits the
// current scene and hands the screen back to the scene manager.
class DirectorScene {
 public:
  virtual ~DirectorScene() = default;
  virtual void create(Group& view) { (void)view; }
  virtual void enter() {}
  virtual void exit() {}
  virtual void destroy() {}
  Group& view() { return *view_; }
  bool hasView() const { return view_ != nullptr; }
  const std::string& name() const { return name_; }
  Owner owner() const { return life_.owner(); }

 private:
  friend class Director;
  std::string name_;
  Group* view_ = nullptr;  // owned by the director's layer in the stage
  LifeToken life_;
};

using DirectorSceneFactory = std::function<std::unique_ptr<DirectorScene>()>;

// The director's name for the same effects.
using SlideEffect = TransitionEffect;

class Director {
 public:
  virtual ~Director() = default;
  virtual void define(const std::string& name, DirectorSceneFactory factory) = 0;
  virtual void gotoScene(const std::string& name, SlideEffect effect = SlideEffect::None,
                         double time = 250, double delay = 0) = 0;
  // Discards a scene's view so the next visit builds it anew.
  virtual void purgeScene(const std::string& name) = 0;
  virtual std::optional<std::string> currentSceneName() const = 0;
  // Leaves the director's scenes (back to the scene manager).
  virtual void close() = 0;
  virtual bool isActive() const = 0;

 protected:
  static void attach(DirectorScene& s, std::string name, Group* view) {
    s.name_ = std::move(name);
    s.view_ = view;
  }
  static void detachView(DirectorScene& s) { s.view_ = nullptr; }
  static void expire(DirectorScene& s) { s.life_.expire(); }
};

}  // namespace engine
