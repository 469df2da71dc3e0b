#pragma once
// The runtime the game runs on: one script thread that owns the stage, the scene manager and
// every facility below. The game receives it in its start function and reaches everything
// through it; nothing here is global.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/core/ContentArea.h"
#include "engine/core/Device.h"
#include "engine/platform/Platform.h"
#include "engine/storage/Storage.h"

namespace engine {

class Group;
class Assets;
class SceneManager;
class Director;
class Timers;
class Audio;
class Http;
class Native;
class Ads;
class Analytics;
class Push;
class Clock;
class Random;
class Console;
class Input;
class Renderer;
class Fonts;

// Who the runtime runs: the window title, the folders' names and the command's name come from
// the game, so that the runtime names no game of its own.
struct AppIdentity {
  std::string name = "Game";  // display name: window title, pictures folder
  std::string id = "game";    // short name: data and cache folders, messages
};

struct RuntimeOptions {
  AppIdentity app;
  DeviceProfile device;  // pixel size and platform
  bool isSimulator = true;
  std::string language = "en-US";
  std::filesystem::path resources;                    // defaults to the build's resources folder
  std::optional<std::filesystem::path> documents;     // root for documents/caches/pictures
  std::optional<std::filesystem::path> settingsFile;  // replaces resources/settings.json
  std::optional<std::uint64_t> seed;
  bool headless = false;  // no window, virtual time, silent audio
  // False skips drawing in step() (a screenshot still draws the current frame), for headless
  // tests that never look at pixels; drawing a full screen costs several ms a frame. The
  // window's frame loop draws once per turn itself.
  bool renderEveryFrame = true;
  // The platform's maker; empty: headless or the SDL window, as `headless` says. A test gives
  // its own HeadlessPlatform to push events or stand in for the passing of real time.
  PlatformFactory platform{};
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions opts);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const RuntimeOptions& options() const;
  const ContentArea& content() const;
  const DeviceInfo& device() const;
  // Deployment settings: resources/settings.json or the file given in the options.
  const nlohmann::json& settings() const;

  // Display: the stage holds the scene layers; the native layer (alerts, videos, pickers)
  // draws above it.
  Group& stage();
  // The whole drawn tree: the stage, then the native layer above it.
  Group& root();
  Assets& assets();
  Fonts& fonts();
  Renderer& renderer();
  Input& input();
  // The window, its events and real time (or their headless stand-ins).
  Platform& platform();

  SceneManager& scenes();
  Director& director();
  // Timers of the modules that are no display node; a node's or a scene's own work is held by
  // it (DisplayObject::after, tween, onFrame).
  Timers& timers();
  Audio& audio();
  Http& http();
  Storage& storage();
  Native& native();
  Ads& ads();
  Analytics& analytics();
  Push& push();
  Clock& clock();
  Random& random();
  Console& console();

  // The game's context (its single-instance components), owned by the runtime from here to
  // shutdown: scenes, timers and listeners hold plain references into it, so it goes after
  // every scene is destroyed and before the facilities. Replaces any context held before.
  void ownGameContext(std::shared_ptr<void> context);
  // The game's shared record for the test driver's "globals".
  void setGlobalsProvider(std::function<nlohmann::json()> provider);
  nlohmann::json globals() const;

  // One frame of `ms` (the nodes' timers, tweens and frame actions, input, network replies,
  // module timers, scene changes, removal sweep, render). The window loop and automation
  // pass the fixed step of 1000/60.
  void step(double ms);
  // A frame of `ms` without drawing: the window's loop runs the steps that are due, then draws.
  void update(double ms);
  // Draws the tree as it is now (only what changed since the last drawing).
  void render();
  // Runs frames of 1/60 s until `ms` have passed (tests and the driver): whole frames, ending
  // within half a frame of the time asked for, with the remainder carried to the next call.
  // While HTTP transfers are pending, each frame first waits up to 10 ms of real time for one
  // to finish (scripted replies come on frame time and need no wait).
  void advance(double ms);
  // After a step: how long the frame loop may wait for input before anything else needs a
  // frame (a timer falls due, the simulated ad network acts), at most `limitMs`; 0 while
  // anything moves or waits frame by frame (tweens, frame actions, emitters, scene changes,
  // network transfers, the activity indicator). Sounds play on without frames.
  double idleMs(double limitMs) const;
  // Writes a PNG of the screen as a player sees it.
  bool screenshot(const std::filesystem::path& png);
  void requestQuit();
  bool quitRequested() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The game's entry point, called once after the runtime is ready.
using GameStart = std::function<void(Runtime&)>;

// Parses the simulator's options, builds the runtime and runs the frame loop (window or
// headless automation on stdin/stdout). Returns the process exit code.
int runSimulator(int argc, char** argv, AppIdentity app, GameStart start);

}  // namespace engine
