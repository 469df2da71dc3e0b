#pragma once
// Programming errors: a caller broke a contract (a scene name nobody defined, an index past the
// end). They go through one replaceable hook, unlike failures from outside (files, network,
// what the player typed), which are returned as values and handled where they happen.
//
// The default hook writes the message to stderr and, in builds without NDEBUG, aborts so the
// fault is found where it was made; release builds carry on. Code that reports a misuse must
// still leave things in a defined state after the hook returns (usually: ignore the request).
#include <functional>
#include <source_location>
#include <string>

namespace engine {

struct AssertFailure {
  std::string message;
  std::source_location where;
};

using AssertHook = std::function<void(const AssertFailure&)>;

// Installs `hook` (empty: the default) and returns the one it replaces.
AssertHook setAssertHook(AssertHook hook);

// Reports a programming error through the hook.
void assertFailed(std::string message,
                  std::source_location where = std::source_location::current());

// Reports `message` when `condition` is false; returns `condition` so callers can bail out:
//   if (!expects(i < size(), "row index out of range")) return;
inline bool expects(bool condition, std::string_view message,
                    std::source_location where = std::source_location::current()) {
  if (!condition) assertFailed(std::string(message), where);
  return condition;
}

// Swaps the hook for a scope (tests that provoke a misuse on purpose).
class ScopedAssertHook {
 public:
  explicit ScopedAssertHook(AssertHook hook) : previous_(setAssertHook(std::move(hook))) {}
  ~ScopedAssertHook() { setAssertHook(std::move(previous_)); }
  ScopedAssertHook(const ScopedAssertHook&) = delete;
  ScopedAssertHook& operator=(const ScopedAssertHook&) = delete;

 private:
  AssertHook previous_;
};

}  // namespace engine
