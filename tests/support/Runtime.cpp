/*
 * Builds headless runtimes, finds and taps objects in their display tree, and prepares crash
 * points and clock times for tests. A bare runtime gets only a size, a seed and a folder, while
 * makeRuntime() also writes a merged settings file that the runtime is pointed at.
 */
#include "support/Runtime.h"

#include <signal.h>

#include <cstring>
#include <fstream>

#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/storage/Storage.h"

namespace test {

Headless::Headless(int w, int h, std::uint64_t seed) {
  engine::RuntimeOptions o;
  o.device.pixelWidth = w;
  o.device.pixelHeight = h;
  o.headless = true;
  o.documents = root.path();
  o.seed = seed;
  rt = std::make_unique<engine::Runtime>(o);
}

// The runtime goes before its documents folder.
Headless::~Headless() { rt.reset(); }

engine::DisplayObject* findShown(engine::DisplayObject& o, const std::string& name) {
  if (!o.isVisible || o.isRemoved()) return nullptr;
  // Children are searched from last to first and before the group itself, so the front-most match
  // wins. A hidden group returns earlier, which hides everything inside it too.
  if (auto* g = dynamic_cast<engine::Group*>(&o))
    for (std::size_t i = g->numChildren(); i-- > 0;)
      if (auto* hit = findShown(g->child(i), name)) return hit;
  return o.name == name ? &o : nullptr;
}

bool tapOn(engine::Runtime& rt, const std::string& name) {
  engine::DisplayObject* o = findShown(rt.root(), name);
  if (!o) return false;
  const engine::Rect b = o->contentBounds();
  // Bounds starting at x 100 with width 40 are touched at x 120.
  const engine::Point c{b.x + b.w / 2, b.y + b.h / 2};
  rt.input().touch(engine::TouchPhase::Began, 1, c);
  rt.input().touch(engine::TouchPhase::Ended, 1, c);
  return true;
}

std::filesystem::path sourceDir() { return PAILPOP_SOURCE_DIR; }
std::filesystem::path resourcesDir() { return sourceDir() / "resources"; }

nlohmann::json shippedSettings() {
  std::ifstream in(resourcesDir() / "settings.json");
  return nlohmann::json::parse(in);
}

std::unique_ptr<engine::Runtime> makeRuntime(const std::filesystem::path& docs,
                                             const DeviceSetup& setup) {
  auto settings = shippedSettings();
  // A merge patch replaces only the keys it names, goes into nested objects, and removes a key
  // whose value is null.
  settings.merge_patch(setup.settings);
  std::filesystem::create_directories(docs);
  const auto settingsFile = docs / "test-settings.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // runtime is created.
  std::ofstream(settingsFile) << settings.dump();
  engine::RuntimeOptions opts;
  opts.device = {.name = "test",
                 .pixelWidth = 320,
                 .pixelHeight = 480,
                 .platformName = setup.platformName,
                 .platformVersion = setup.platformVersion,
                 .model = "Test"};
  opts.isSimulator = setup.simulator;
  opts.language = setup.language;
  opts.resources = resourcesDir();
  opts.documents = docs;
  opts.settingsFile = settingsFile;
  opts.seed = 1;
  opts.headless = true;
  return std::make_unique<engine::Runtime>(std::move(opts));
}

void killAfterJournal(engine::Storage& storage, int after) {
  // The count is -1 until the journal step sets it to 0, and later steps add one. With `after` 0
  // the process dies at the journal step itself, with 2 at the second step after it. SIGKILL
  // cannot be caught, so no destructor or flush tidies up.
  storage.setSaveStepHook([after, sinceJournal = -1](const char* step) mutable {
    if (sinceJournal < 0 && std::strcmp(step, "journal written") == 0)
      sinceJournal = 0;
    else if (sinceJournal >= 0)
      ++sinceJournal;
    if (sinceJournal == after) ::raise(SIGKILL);
  });
}

std::tm localTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // A negative value lets mktime decide whether daylight saving applies on that date.
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);  // fills in the day of the week and of the year
  localtime_r(&when, &t);
  return t;
}

}  // namespace test
