#pragma once
// Headless runtimes for tests: the real software renderer and virtual time, over a temporary
// documents folder; optionally over the game's shipped resources and settings.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/display/DisplayObject.h"
#include "engine/net/Http.h"
#include "support/TempDir.h"

namespace test {

// A bare headless runtime of `w` x `h` device pixels with a documents folder of its own.
class Headless {
 public:
  explicit Headless(int w = 320, int h = 480, std::uint64_t seed = 7);
  ~Headless();
  engine::Runtime& operator*() { return *rt; }
  engine::Runtime* operator->() { return rt.get(); }

  TempDir root{"rt"};
  std::unique_ptr<engine::Runtime> rt;
};

// The front-most visible object of that name under `root`; null when none is shown.
engine::DisplayObject* findShown(engine::DisplayObject& root, const std::string& name);
// A finger down and up at once on the centre of the front-most visible object of that name;
// false when none is shown.
bool tapOn(engine::Runtime& rt, const std::string& name);

// A test on a bare headless runtime, tapping the named objects a player sees.
class HeadlessTest : public ::testing::Test {
 protected:
  void tapOn(const std::string& name) { ASSERT_TRUE(test::tapOn(*rt, name)) << name; }
  Headless rt;
};

std::filesystem::path sourceDir();
std::filesystem::path resourcesDir();
// resources/settings.json as the game ships it.
nlohmann::json shippedSettings();

struct DeviceSetup {
  std::string platformName = "Android";
  std::string platformVersion = "9";
  bool simulator = false;
  std::string language = "en-US";
  nlohmann::json settings = nlohmann::json::object();  // merged over the shipped settings
};

// A headless runtime over the shipped resources whose documents live in `docs` (kept across
// runtimes for second launches).
std::unique_ptr<engine::Runtime> makeRuntime(const std::filesystem::path& docs,
                                             const DeviceSetup& setup = {});

// Makes the process kill itself (SIGKILL) `after` save steps past the one that writes the
// purchase journal: a crash at a chosen point of a purchase, for the journal's replay to mend.
void killAfterJournal(engine::Storage& storage, int after);

// A local wall-clock time, with the days of the week and of the year filled in.
std::tm localTime(int year, int month, int day, int hour, int minute);

// Runs frames until `done` holds, letting real network replies arrive in between; false when
// `realMs` of wall time passed first. Only a failing wait lasts that long, so the bound is
// generous: a loaded two-core machine running sanitizers answers slowly.
template <class Pred>
bool pumpUntil(engine::Runtime& rt, Pred done, int realMs = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    rt.http().waitForAny(std::chrono::milliseconds(10));
    rt.step(1000.0 / 60);
  }
  return true;
}

}  // namespace test
