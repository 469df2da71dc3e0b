#include "engine/util/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

void defaultHook(const AssertFailure& f) {
  std::fprintf(stderr, "programming error: %s (%s:%u)\n", f.message.c_str(), f.where.file_name(),
               static_cast<unsigned>(f.where.line()));
#ifndef NDEBUG
  std::abort();
#endif
}

// The one process-wide hook: a programming error has no owner to report to.
AssertHook& hook() {
  static AssertHook h;
  return h;
}

}  // namespace

AssertHook setAssertHook(AssertHook h) {
  AssertHook old = std::move(hook());
  hook() = std::move(h);
  return old;
}

void assertFailed(std::string message, std::source_location where) {
  AssertFailure f{.message = std::move(message), .where = where};
  // Copied so a hook that replaces itself does not free the function it is running.
  if (AssertHook h = hook()) {
    h(f);
  } else {
    defaultHook(f);
  }
}

}  // namespace engine
