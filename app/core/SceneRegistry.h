#pragma once
// Each subsystem registers its scenes with the runtime's scene manager and director at start-up.
namespace app {
struct App;
void registerMenuScenes(App& app);   // menus/
void registerGameScenes(App& app);   // game/
void registerPrizeScenes(App& app);  // prizes/
}  // namespace app
