/*
 * Gives each flow test a headless runtime with its own documents folder and a fixed default seed,
 * and deletes the folder afterwards.
 */
#pragma once
// A headless runtime over a temporary documents folder, for the flow tests.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/core/Runtime.h"

namespace flow_test {

namespace fs = std::filesystem;

inline fs::path tempDir(const std::string& tag) {
  std::random_device rd;
  // The process id and a random number keep parallel runs out of each other's folders.
  auto dir = fs::temp_directory_path() / ("pailpop-flow-" + tag + "-" + std::to_string(::getpid()) +
                                          "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

struct Headless {
  fs::path root = tempDir("rt");
  std::unique_ptr<engine::Runtime> rt;
  explicit Headless(int w = 320, int h = 480, std::uint64_t seed = 7) {
    engine::RuntimeOptions o;
    o.device.pixelWidth = w;
    o.device.pixelHeight = h;
    o.headless = true;
    o.documents = root;
    o.seed = seed;
    rt = std::make_unique<engine::Runtime>(o);
  }
  ~Headless() {
    // The runtime goes before the folder it was given. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    rt.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  engine::Runtime& operator*() { return *rt; }
  engine::Runtime* operator->() { return rt.get(); }
};

}  // namespace flow_test
