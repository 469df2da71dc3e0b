#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "engine/util/Assert.h"

namespace engine {

// Whom a deferred callback serves: a display object, a scene or a module. Facilities that call
// back later (timers, HTTP replies, alerts, ad and push listeners) take the Owner of what a
// callback serves and drop the call once that owner is gone, so no callback ever reaches a
// destroyed object and no caller writes its own guard. Owners are given by what they stand for
// (a node's or a scene's owner(), a module's LifeToken), never made by hand.
class Owner {
 public:
  Owner() = default;  // no owner: refused by every facility
  bool alive() const { return !w_.expired(); }
  // Taken from some owner, even one already gone, as opposed to no owner at all.
  bool isBound() const {
    const std::weak_ptr<const int> none;
    return w_.owner_before(none) || none.owner_before(w_);
  }
  // The same owner (the same token, before any expire()).
  bool sameAs(const Owner& o) const { return !w_.owner_before(o.w_) && !o.w_.owner_before(w_); }
  void reset() { w_.reset(); }

 private:
  friend class LifeToken;
  explicit Owner(std::weak_ptr<const int> w) : w_(std::move(w)) {}
  std::weak_ptr<const int> w_;
};

// The life of one owner: its owner() handles read as gone once the token is destroyed or
// expired.
class LifeToken {
 public:
  LifeToken() = default;
  LifeToken(const LifeToken&) : alive_(std::make_shared<const int>(0)) {}  // copies are new owners
  LifeToken& operator=(const LifeToken&) { return *this; }
  Owner owner() const { return Owner(alive_); }
  // Ends every owner handle now (e.g. when an object is removed but not yet freed).
  void expire() { alive_ = std::make_shared<const int>(0); }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

inline bool alive(const Owner& w) { return w.alive(); }
inline bool isBound(const Owner& w) { return w.isBound(); }
inline bool sameOwner(const Owner& a, const Owner& b) { return a.sameAs(b); }

// Facilities that call back later require an owner: an empty one means the caller never said
// whom the call serves, a programming error. Returns false after reporting it; the facility then
// ignores the request. Something owned by the whole game passes the token it really has (the
// game's context, the runtime's component), never an empty one.
inline bool expectsOwner(const Owner& owner, std::string_view facility,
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
  OwnedCallback(std::function<void(Args...)> fn, Owner owner,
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
  Owner owner_;
};

}  // namespace engine
