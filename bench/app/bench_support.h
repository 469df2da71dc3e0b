#pragma once
// Shared set-up for the game's benchmarks: the real game launched in a headless runtime with a
// documents folder of its own, run on to its main menu (a 640x1136 phone unless told otherwise).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "engine/core/Device.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app::bench {

inline engine::DeviceProfile benchPhone() {
  return {.name = "bench",
          .pixelWidth = 640,
          .pixelHeight = 1136,
          .platformName = "Android",
          .platformVersion = "9",
          .model = "Bench"};
}

struct LaunchedGame {
  // `tag` names the documents folder, so that a left-over one says which benchmark made it.
  // With `toMainMenu` false the game is left on its loading screen.
  explicit LaunchedGame(const std::string& tag, engine::DeviceProfile device = benchPhone(),
                        bool toMainMenu = true) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("pailpop-bench-" + tag + "-XXXXXX")).string();
    docs = mkdtemp(pattern.data());
    engine::RuntimeOptions opts;
    opts.device = std::move(device);
    opts.documents = docs;
    opts.seed = 3;
    opts.headless = true;
    rt = std::make_unique<engine::Runtime>(std::move(opts));
    app = app::launch(*rt);
    if (!toMainMenu) return;
    for (int i = 0; i < 60 && rt->scenes().currentSceneName() != "MainMenuScene"; ++i)
      rt->advance(250);
  }
  ~LaunchedGame() {
    app.reset();
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
  }
  LaunchedGame(const LaunchedGame&) = delete;
  LaunchedGame& operator=(const LaunchedGame&) = delete;

  // Closes the first launch's help and registration overlays.
  void closeOverlays() {
    while (rt->scenes().overlayName()) {
      rt->scenes().hideOverlay();
      rt->advance(100);
    }
  }

  std::filesystem::path docs;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<app::App> app;
};

}  // namespace app::bench
