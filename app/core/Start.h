#pragma once
// The game's start-up: builds the App context and runs the launch sequence, ending in the
// loading screen.
#include <functional>
#include <memory>

namespace engine {
class Runtime;
}

namespace app {
struct App;

// The game's entry point for the runtime.
void start(engine::Runtime& rt);

struct LaunchHooks {
  // Runs once every start-up step has been taken (tests put a failing step here).
  std::function<void(App&)> afterSteps = {};
};
// The same sequence, also handing the context to the caller (tests). The runtime owns the
// context from its first step until it shuts down, destroying its scenes first, so dropping the
// handle early, or a step that throws, leaves nothing pointing at a freed context; a handle
// kept past the runtime may only read the context's data.
std::shared_ptr<App> launch(engine::Runtime& rt, const LaunchHooks& hooks = {});
}  // namespace app
