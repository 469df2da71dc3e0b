#include "engine/core/Runtime.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <ctime>
#include <random>

#include "../anim/Actions.h"
#include "../backend/Fonts.h"
#include "../backend/Renderer.h"
#include "../native/NativeLayer.h"
#include "../native/SimulatedAds.h"
#include "../scene/SceneStack.h"
#include "engine/anim/Timers.h"
#include "engine/audio/Audio.h"
#include "engine/display/Assets.h"
#include "engine/display/DisplayObject.h"
#include "engine/input/Input.h"
#include "engine/net/Http.h"
#include "engine/platform/Platform.h"
#include "engine/services/Analytics.h"
#include "engine/services/Push.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"
#include "engine/util/Random.h"

#ifndef ENGINE_DEFAULT_RESOURCES_DIR
#define ENGINE_DEFAULT_RESOURCES_DIR "resources"
#endif

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;
// Pictures decoded to size them but not drawn within this long give up their pixels.
constexpr double kUndrawnKeepMs = 5000;
// While transfers are pending, each virtual frame first lets this much real time pass for them.
constexpr auto kHttpWaitPerFrame = std::chrono::milliseconds(10);

RuntimeOptions completed(RuntimeOptions o) {
  if (o.resources.empty()) o.resources = ENGINE_DEFAULT_RESOURCES_DIR;
  if (o.device.platformName.empty()) {
    // A bare pixel size: take the rest of the profile from the table entry of that size.
    for (const auto& p : deviceProfiles())
      if (p.pixelWidth == o.device.pixelWidth && p.pixelHeight == o.device.pixelHeight) {
        const int w = o.device.pixelWidth, h = o.device.pixelHeight;
        o.device = p;
        o.device.pixelWidth = w;
        o.device.pixelHeight = h;
        break;
      }
    if (o.device.platformName.empty()) o.device.platformName = "iPhone OS";
    if (o.device.name.empty()) o.device.name = "custom";
  }
  return o;
}

Dirs makeDirs(const RuntimeOptions& o) {
  Dirs d = o.documents ? Dirs::under(o.resources, *o.documents)
                       : Dirs::desktopDefaults(o.resources, o.app.id, o.app.name);
  d.createAll();
  return d;
}

nlohmann::json loadSettings(const RuntimeOptions& o, Console& console) {
  const fs::path file = o.settingsFile ? *o.settingsFile : o.resources / "settings.json";
  auto text = Storage::readFile(file);
  if (!text) {
    console.print("settings: cannot read " + file.string());
    return nlohmann::json::object();
  }
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    console.print("settings: " + file.string() + " is not a JSON object");
    return nlohmann::json::object();
  }
  return j;
}

}  // namespace

struct Runtime::Impl {
  RuntimeOptions opts;
  ContentArea content;
  mutable DeviceInfo device;
  mutable bool fontsListed = false;
  Console console;
  Clock clock;
  Random random;
  nlohmann::json settings;
  Storage storage;
  Assets assets;
  Renderer renderer;
  std::unique_ptr<Platform> platform;
  std::vector<PlatformEvent> events;  // reused from frame to frame
  Group root;
  Group* stage = nullptr;
  Group* nativeLayer = nullptr;
  Timers timers{clock};
  Input input{root};
  std::unique_ptr<SceneStack> scenes;
  std::unique_ptr<DirectorStack> director;
  Audio audio;
  Http http;
  std::unique_ptr<NativeLayer> native;
  std::unique_ptr<SimulatedAds> ads;
  Analytics analytics;
  Push push;
  std::function<nlohmann::json()> globals;
  std::shared_ptr<void> gameContext;
  bool quit = false;
  bool rendered = false;
  double advanceTarget = 0;

  explicit Impl(RuntimeOptions o)
      : opts(completed(std::move(o))),
        content(ContentArea::compute(opts.device.pixelWidth, opts.device.pixelHeight)),
        random(opts.seed ? *opts.seed : std::random_device{}()),
        settings(loadSettings(opts, console)),
        storage(makeDirs(opts), console),
        assets(storage.dirs(), console, content),
        renderer(assets, content,
                 RendererConfig{.pixelWidth = opts.device.pixelWidth,
                                .pixelHeight = opts.device.pixelHeight,
                                .headless = opts.headless,
                                .title = opts.app.name}),
        platform(opts.platform ? opts.platform(renderer, content)
                               : makeDefaultPlatform(opts.headless, renderer, content)),
        audio(storage.dirs(), console, clock, opts.headless),
        analytics(storage.dirs().caches / "analytics.jsonl") {
    device.profile = opts.device;
    device.isSimulator = opts.isSimulator;
    device.language = opts.language;
    if (const auto start = platform->fixedWallClock()) clock.freezeWallClockAt(*start);
    if (!renderer.ok()) console.print("renderer: " + renderer.error());
    stage = &root.add<Group>();
    stage->name = "stage";
    auto& sceneLayer = stage->add<Group>();
    sceneLayer.name = "scenes";
    auto& directorLayer = stage->add<Group>();
    directorLayer.name = "director";
    nativeLayer = &root.add<Group>();
    nativeLayer->name = "native";
    scenes = std::make_unique<SceneStack>(sceneLayer, clock, content, console);
    director = std::make_unique<DirectorStack>(directorLayer, clock, content, console);
    native = std::make_unique<NativeLayer>(*nativeLayer, assets, content, storage.dirs(), clock,
                                           console, !opts.headless, opts.isSimulator);
    ads = std::make_unique<SimulatedAds>(*nativeLayer, assets, content, clock);
    useTestCa();
  }

  // TLS_CA_FILE in the settings: the authorities a test or a development server's certificate
  // comes from (a path relative to the settings file's folder). Shipped settings have none.
  void useTestCa() {
    if (!settings.is_object() || !settings.contains("TLS_CA_FILE")) return;
    const auto& v = settings["TLS_CA_FILE"];
    if (!v.is_string() || v.get<std::string>().empty()) return;
    fs::path ca = v.get<std::string>();
    if (ca.is_relative()) {
      const fs::path file =
          opts.settingsFile ? *opts.settingsFile : opts.resources / "settings.json";
      ca = file.parent_path() / ca;
    }
    http.setCaFile(ca.string());
    console.print("http: checking servers against the authorities in " + ca.string());
  }

  // Scenes first, while the game's context they call into and the whole runtime are still
  // alive; then the game's context; the display tree and the facilities go with the Impl
  // after that.
  void shutdown() {
    scenes->destroyAll();
    director->destroyAll();
    globals = nullptr;
    gameContext.reset();
    root.sweepRemoved();
  }

  void dispatchEvents();
  // A scene that went has freed its pictures and objects, but the C library keeps the pages for
  // the next allocation; handed back then, a game that has been through many screens holds
  // about what its current one needs. Once a second, pictures decoded to size them but never
  // drawn go too, and the heap is handed back when they or the renderer's idle pictures went.
  std::size_t scenesFreedSeen = 0, pictureBytesSeen = 0;
  double nextUndrawnSweepMs = 0;
  void releaseFreedHeap() {
    const std::size_t freed = scenes->scenesFreed() + director->scenesFreed();
    bool trim = freed != scenesFreedSeen;
    scenesFreedSeen = freed;
    if (clock.nowMs() >= nextUndrawnSweepMs) {
      nextUndrawnSweepMs = clock.nowMs() + 1000;
      const std::size_t held = renderer.stats().pictureBytes;
      trim = assets.releaseUndrawn(clock.nowMs(), kUndrawnKeepMs) > 0 || held < pictureBytesSeen ||
             trim;
      pictureBytesSeen = held;
    }
    if (!trim) return;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }

  void render() {
    if (!renderer.ok()) return;
    renderer.setTime(clock.nowMs());
    renderer.renderFrame(root);
    rendered = true;
  }
};

Runtime::Runtime(RuntimeOptions opts) : impl_(std::make_unique<Impl>(std::move(opts))) {}
Runtime::~Runtime() { impl_->shutdown(); }

const RuntimeOptions& Runtime::options() const { return impl_->opts; }
const ContentArea& Runtime::content() const { return impl_->content; }
const DeviceInfo& Runtime::device() const {
  if (!impl_->fontsListed) {
    // Listing fonts costs fontconfig a scan, so it waits until someone asks.
    impl_->fontsListed = true;
    impl_->device.fontNames = impl_->assets.fonts().installedNames();
  }
  return impl_->device;
}
const nlohmann::json& Runtime::settings() const { return impl_->settings; }
Group& Runtime::stage() { return *impl_->stage; }
Assets& Runtime::assets() { return impl_->assets; }
Fonts& Runtime::fonts() { return impl_->assets.fonts(); }
Renderer& Runtime::renderer() { return impl_->renderer; }
Input& Runtime::input() { return impl_->input; }
SceneManager& Runtime::scenes() { return *impl_->scenes; }
Director& Runtime::director() { return *impl_->director; }
Timers& Runtime::timers() { return impl_->timers; }
Audio& Runtime::audio() { return impl_->audio; }
Http& Runtime::http() { return impl_->http; }
Storage& Runtime::storage() { return impl_->storage; }
Native& Runtime::native() { return *impl_->native; }
Ads& Runtime::ads() { return *impl_->ads; }
Analytics& Runtime::analytics() { return impl_->analytics; }
Push& Runtime::push() { return impl_->push; }
Clock& Runtime::clock() { return impl_->clock; }
Random& Runtime::random() { return impl_->random; }
Console& Runtime::console() { return impl_->console; }
Group& Runtime::root() { return impl_->root; }
Platform& Runtime::platform() { return *impl_->platform; }

void Runtime::ownGameContext(std::shared_ptr<void> context) {
  impl_->gameContext = std::move(context);
}

void Runtime::setGlobalsProvider(std::function<nlohmann::json()> provider) {
  impl_->globals = std::move(provider);
}

nlohmann::json Runtime::globals() const {
  if (!impl_->globals) return nlohmann::json::object();
  return impl_->globals();
}

void Runtime::step(double ms) {
  update(ms);
  if (impl_->opts.renderEveryFrame) impl_->render();
}

void Runtime::render() { impl_->render(); }

void Runtime::update(double ms) {
  Impl& m = *impl_;
  m.clock.advance(ms);
  // What the nodes hold, first: work asked for during this frame waits for the next one.
  ActionTree::tick(m.root, ms, m.clock.nowMs());
  m.dispatchEvents();
  m.http.pump();
  m.timers.update();
  m.assets.updateEmitters(ms / 1000.0);
  m.audio.update();
  m.ads->update();
  m.native->update();
  // The frame's one point of scene change: whatever the updates above and the input since the
  // last frame asked for is applied here, so it is drawn in this frame.
  m.scenes->update();
  m.director->update();
  m.root.sweepRemoved();
  m.releaseFreedHeap();
}

void Runtime::advance(double ms) {
  // Whole frames only; the time asked for is kept as a target so that many short advances add
  // up to the same frames as one long one (each ends within half a frame of the target).
  Impl& m = *impl_;
  m.advanceTarget = std::max(m.advanceTarget, m.clock.nowMs()) + std::max(0.0, ms);
  while (m.clock.nowMs() + kFrameMs / 2 <= m.advanceTarget && !m.quit) {
    // Replies from real servers arrive in real time; give them a moment per virtual frame so
    // a reply to a loopback server lands within a frame or two, the same way on every run.
    // (Scripted replies come on frame time and return from the wait at once.)
    if (impl_->http.pending() > 0) impl_->http.waitForAny(kHttpWaitPerFrame);
    step(kFrameMs);
  }
}

double Runtime::idleMs(double limitMs) const {
  const Impl& m = *impl_;
  if (m.assets.liveEmitters() > 0 || m.scenes->isBusy() || m.director->isBusy() ||
      m.http.pending() > 0 || m.native->animating())
    return 0;
  double idle = limitMs;
  if (const auto t = ActionTree::untilNext(m.root)) idle = std::min(idle, *t);
  if (const auto t = m.timers.untilNext()) idle = std::min(idle, *t);
  if (const auto a = m.ads->untilNext(m.clock.nowMs())) idle = std::min(idle, *a);
  return std::max(0.0, idle);
}

bool Runtime::screenshot(const fs::path& png) {
  if (!impl_->renderer.ok()) {
    impl_->console.print("screenshot: no renderer: " + impl_->renderer.error());
    return false;
  }
  impl_->render();
  return impl_->renderer.savePng(png);
}

void Runtime::requestQuit() { impl_->quit = true; }
bool Runtime::quitRequested() const { return impl_->quit; }

// What the platform saw since the last frame, in the order it happened.
void Runtime::Impl::dispatchEvents() {
  events.clear();
  platform->pollEvents(events);
  for (const PlatformEvent& e : events) {
    switch (e.kind) {
      case PlatformEvent::Kind::Quit:
        quit = true;
        break;
      case PlatformEvent::Kind::Exposed:
        renderer.invalidate();
        break;
      case PlatformEvent::Kind::Touch:
        input.touch(e.phase, e.touchId, e.pos);
        break;
      case PlatformEvent::Kind::Text:
        input.typeText(e.text);
        break;
      case PlatformEvent::Kind::Key:
        input.key(e.text);
        break;
    }
  }
}

}  // namespace engine
