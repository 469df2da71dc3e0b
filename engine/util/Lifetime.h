#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "engine/util/Assert.h"

namespace engine {

// Watches whether an owner (display object, scene, module) is still alive. Facilities that call
// back later (timers, tweens, frame listeners, HTTP replies, ad and push listeners) take a Watch
// of the owner a callback serves and drop the call once that owner is gone, so no callback ever
// reaches a destroyed object and no caller writes its own guard.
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

// Whether two watches are of the same owner (the same token, before any expire()).
inline bool sameOwner(const LifeToken::Watch& a, const LifeToken::Watch& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Facilities that call back later require an owner: an empty watch means the caller never said
// whom the call serves, a programming error. Returns false after reporting it; the facility then
// ignores the request. Something owned by the whole game passes the token it really has (the
// game's context, the runtime's component), never an empty watch.
inline bool expectsOwner(const LifeToken::Watch& owner, std::string_view facility,
                         std::source_location where = std::source_location::current()) {
  if (isBound(owner)) return true;
  assertFailed(std::string(facility) + ": a deferred callback needs an owner", where);
  return false;
}

// A callback that a component keeps for later (a reward to run when a video closes), held with
// the owner it serves: once the owner is gone it reads as empty and calling it does nothing.
template <class... Args>
class OwnedCallback {
 public:
  OwnedCallback() = default;
  OwnedCallback(std::nullptr_t) {}  // NOLINT: "no callback", as for std::function
  OwnedCallback(std::function<void(Args...)> fn, LifeToken::Watch owner,
                std::source_location where = std::source_location::current()) {
    if (fn && !expectsOwner(owner, "callback", where)) return;
    fn_ = std::move(fn);
    owner_ = std::move(owner);
  }
  explicit operator bool() const { return fn_ && alive(owner_); }
  void operator()(Args... args) const {
    if (!*this) return;
    auto fn = fn_;  // the call may replace this callback
    fn(std::forward<Args>(args)...);
  }

 private:
  std::function<void(Args...)> fn_;
  LifeToken::Watch owner_;
};

}  // namespace engine
