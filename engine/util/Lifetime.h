#pragma once
#include <memory>

namespace engine {

// Watches whether an owner (display object, scene, module) is still alive. Facilities that call
// back later (timers, tweens, HTTP replies, listeners) hold a Watch and drop the call once the
// owner is gone, so no callback ever reaches a destroyed object.
class LifeToken {
 public:
  using Watch = std::weak_ptr<const int>;
  LifeToken() = default;
  LifeToken(const LifeToken&) : alive_(std::make_shared<const int>(0)) {}  // copies are new owners
  LifeToken& operator=(const LifeToken&) { return *this; }
  Watch watch() const { return alive_; }
  // Ends every watch now (e.g. when an object is removed but not yet freed).
  void expire() { alive_ = std::make_shared<const int>(0); }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

inline bool alive(const LifeToken::Watch& w) { return !w.expired(); }

// A watch taken from some owner, even one already gone, as opposed to an empty one (no owner).
inline bool isBound(const LifeToken::Watch& w) {
  const LifeToken::Watch none;
  return w.owner_before(none) || none.owner_before(w);
}

}  // namespace engine
