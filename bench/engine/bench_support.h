#pragma once
// Shared set-up for the display benchmarks: a headless renderer over a resources folder, and a
// reporter that keeps each run's time per iteration so a benchmark can print ratios at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/backend/Renderer.h"
#include "engine/core/ContentArea.h"
#include "engine/display/Assets.h"
#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"

namespace engine::bench {

struct Headless {
  Headless(int pw, int ph, const std::filesystem::path& resources,
           const std::filesystem::path& root)
      : content(ContentArea::compute(pw, ph)), dirs(Dirs::under(resources, root)) {
    console.setEcho(false);
    assets = std::make_unique<Assets>(dirs, console, content);
    renderer = std::make_unique<Renderer>(*assets, content,
                                          RendererConfig{.pixelWidth = pw, .pixelHeight = ph});
  }
  ~Headless() {
    stage.reset();
    renderer.reset();
    assets.reset();
  }
  ContentArea content;
  Dirs dirs;
  Console console;
  std::unique_ptr<Assets> assets;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<Group> stage = std::make_unique<Group>();
};

// Records the mean real time per iteration of each run, by run name.
// Keeps each benchmark's lowest processor time per iteration over its repetitions: on a shared
// machine wall time also counts waiting for a core, and the lowest of interleaved repetitions
// is the least disturbed by the other builds.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
        const std::string name = r.run_name.function_name + "/" + r.run_name.args;
        const double t = r.GetAdjustedCPUTime();
        auto [it, fresh] = timeNs.try_emplace(name, t);
        if (!fresh) it->second = std::min(it->second, t);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> timeNs;  // in the run's time unit
};

inline void printMachine() {
  const char* lp = std::getenv("LP_NUM_THREADS");
  std::printf("machine: nproc=%u LP_NUM_THREADS=%s renderer=SDL software (headless surface)\n",
              std::thread::hardware_concurrency(), lp ? lp : "(unset)");
}

}  // namespace engine::bench
