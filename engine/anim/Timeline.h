#pragma once
// A scene's own clock: frame time that stands still while the scene is paused and goes on from
// where it stopped when it resumes. Tweens of the objects in a scene's view and timers owned by
// the scene run on it, so pausing one scene stops nothing of another, of an overlay or of the
// runtime. Everything else runs on frame time itself.
#include <memory>

#include "engine/util/Clock.h"
#include "engine/util/Lifetime.h"

namespace engine {

class DisplayObject;

class Timeline {
 public:
  explicit Timeline(const Clock& frames) : frames_(frames) {}
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Frame time less every pause so far; fixed while paused.
  double nowMs() const { return (paused_ ? pausedAt_ : frames_.nowMs()) - lost_; }
  void pause() {
    if (paused_) return;
    paused_ = true;
    pausedAt_ = frames_.nowMs();
  }
  void resume() {
    if (!paused_) return;
    paused_ = false;
    lost_ += frames_.nowMs() - pausedAt_;
  }
  bool isPaused() const { return paused_; }

 private:
  const Clock& frames_;
  bool paused_ = false;
  double pausedAt_ = 0;  // frame time when the pause began
  double lost_ = 0;      // frame time spent paused before the current pause
};

// Which scene's clock something runs on; the runtime answers from its scene stacks. Empty:
// frame time (the object is in no scene, the owner is no scene).
class ClockLookup {
 public:
  virtual ~ClockLookup() = default;
  // The clock of the scene whose view holds `obj`.
  virtual std::shared_ptr<const Timeline> clockOfObject(const DisplayObject& obj) const = 0;
  // The clock of the scene that `owner` watches (the scene itself or its view).
  virtual std::shared_ptr<const Timeline> clockOfOwner(const LifeToken::Watch& owner) const = 0;
};

}  // namespace engine
