#pragma once
// The game's start-up: builds the App context and runs the launch sequence, ending in the
// loading screen.
#include <memory>

namespace engine {
class Runtime;
}

namespace app {
struct App;

// The game's entry point for the runtime. The context lives as long as the runtime: it is kept
// by the globals provider the runtime holds.
void start(engine::Runtime& rt);
// The same sequence, handing the context to the caller (tests). It must not outlive `rt`.
std::shared_ptr<App> launch(engine::Runtime& rt);
}  // namespace app
