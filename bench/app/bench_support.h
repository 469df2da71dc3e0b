#pragma once
// Shared set-up for the game's benchmarks: the real game launched in a headless runtime on a
// 640x1136 phone with a documents folder of its own, run on to its main menu.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app::bench {

struct LaunchedGame {
  // `tag` names the documents folder, so that a left-over one says which benchmark made it.
  explicit LaunchedGame(const std::string& tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("pailpop-bench-" + tag + "-XXXXXX")).string();
    docs = mkdtemp(pattern.data());
    engine::RuntimeOptions opts;
    opts.device = {.name = "bench",
                   .pixelWidth = 640,
                   .pixelHeight = 1136,
                   .platformName = "Android",
                   .platformVersion = "9",
                   .model = "Bench"};
    opts.documents = docs;
    opts.seed = 3;
    opts.headless = true;
    rt = std::make_unique<engine::Runtime>(std::move(opts));
    app = app::launch(*rt);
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

  std::filesystem::path docs;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<app::App> app;
};

}  // namespace app::bench
