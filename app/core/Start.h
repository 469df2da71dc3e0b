#pragma once
// The game's start-up: builds the App context and runs the launch sequence, ending in the
// loading screen.
#include <memory>

namespace engine {
class Runtime;
}

namespace app {
struct App;

// The game's entry point for the runtime.
void start(engine::Runtime& rt);
// The same sequence, also handing the context to the caller (tests). The runtime keeps the
// context alive until it shuts down, destroying its scenes first, so dropping the handle early
// is safe; a handle kept past the runtime may only read the context's data.
std::shared_ptr<App> launch(engine::Runtime& rt);
}  // namespace app
