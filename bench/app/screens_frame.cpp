// One whole headless frame (input, timers, tweens, software render) of each screen of the game on
// each device profile: the median processor time of a frame over a run of frames once the screen
// has settled, the lowest of a few rounds in which the devices take turns.
// Prints a table per device and, per screen, each device's frame time against its pixel count
// relative to iphone5 (1.0: the frame grows exactly with the pixels).
//
//   bench_screens_frame [--frames N] [--rounds N] [--device NAME]... [--screen NAME]...
//                       [--shots DIR]
// (screens by their column name, e.g. --screen "round, 4 fingers"; --shots: a screenshot of each
// still screen as it was measured)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/game/AnimalTemplate.h"
#include "app/game/CoinOffer.h"
#include "app/game/GameScene.h"
#include "app/game/RoundModel.h"
#include "app/game/TeatGrip.h"
#include "app/photo/Feature.h"
#include "app/photo/Names.h"
#include "bench_support.h"
#include "engine/automation/Automation.h"
#include "engine/backend/Renderer.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/storage/Storage.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60;

// The processor time of this thread: on a shared machine, wall time also counts the time the
// thread waited for a core, which has nothing to do with the frame's cost.
double threadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double medianFrameMs(engine::Runtime& rt, int frames, const std::function<void(int)>& before) {
  std::vector<double> ms;
  ms.reserve(frames);
  for (int i = 0; i < frames; ++i) {
    if (before) before(i);
    const double t0 = threadMs();
    rt.step(kFrameMs);
    ms.push_back(threadMs() - t0);
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

// A game at its main menu with the first launch's overlays closed, the round playable on cow1,
// talking to `server` (the store's prizes, the photo upload).
struct Game : app::bench::LaunchedGame {
  Game(const engine::DeviceProfile& d, const app::bench::LocalServer& server)
      : LaunchedGame("screens-" + d.name, d, true, server.settingsFile()) {
    // Every animal holds plenty of milk, so no pull in the run ends the round.
    rt->scenes().define("GameScene",
                        [this] { return std::make_unique<app::GameScene>(*app, catalogue); });
    closeOverlays();
  }
  void go(const std::string& scene) {
    closeOverlays();
    rt->scenes().gotoScene(scene);
    rt->advance(1500);
  }
  void overlay(const std::string& name) {
    go("MainMenuScene");
    rt->scenes().showOverlay(name);
    rt->advance(1500);
  }
  // A scene of the photo feature, which runs over the main menu.
  void photo(const char* scene) {
    rt->director().gotoScene(scene, engine::SlideEffect::None, 0);
    rt->advance(1500);
  }
  // The photo feature as a player who has taken a photo finds it: a landscape in four colour
  // bands where the camera leaves it.
  void takePhoto() {
    app::photo::feature(*app).loadContext();
    auto& g = app->photoSession;
    constexpr double kW = 300, kH = 225;
    engine::Group picture;
    const engine::Color bands[] = {
        {135, 206, 235, 255}, {245, 230, 168, 255}, {90, 154, 58, 255}, {63, 127, 47, 255}};
    for (int i = 0; i < 4; ++i) {
      auto& r = picture.add<engine::RectShape>(kW, kH / 4, engine::ShapeStyle{.fill = bands[i]});
      r.setReferencePoint(engine::RefPoint::TopLeft);
      r.y = i * kH / 4;
    }
    rt->renderer().saveJpeg(picture,
                            rt->storage().pathFor(g.photoFileName, engine::BaseDir::Documents));
    g.photoWidth = kW;
    g.photoHeight = kH;
    g.hasPhoto = true;
  }
  app::AnimalTemplate catalogue{[](long long, long long) { return 150; }};
};

// Fingers 1..n pulling the first n teats down and back, out of step with each other.
struct Pull {
  Pull(Game& g, int n) : rt(*g.rt), fingers(n) {
    g.app->constants.currentStagePlayed = "cow1";
    g.go("GameScene");
    scene = dynamic_cast<app::GameScene*>(rt.scenes().find("GameScene"));
    if (!scene) return;
    fingers = std::min<int>(n, static_cast<int>(scene->model().animal().teats.size()));
    for (int k = 1; k <= fingers; ++k) {
      const engine::Rect r = scene->grip().bounds(k);
      start.push_back({r.x + r.w / 2, r.y + r.h * 0.2});
      reach.push_back(scene->model().animal().teats[k - 1].h);
      rt.input().touch(engine::TouchPhase::Began, k, start.back());
    }
  }
  void move(int frame) {
    for (int k = 0; k < fingers; ++k) {
      const double phase = std::sin((frame + 7 * k) * 0.2);
      rt.input().touch(engine::TouchPhase::Moved, k + 1,
                       {start[k].x, start[k].y + (0.25 + 0.25 * phase) * reach[k]});
    }
  }
  void release() {
    for (int k = 1; k <= fingers; ++k) rt.input().touch(engine::TouchPhase::Ended, k, start[k - 1]);
    rt.advance(100);
  }
  engine::Runtime& rt;
  int fingers;
  app::GameScene* scene = nullptr;
  std::vector<engine::Point> start;
  std::vector<double> reach;
};

const std::vector<std::string> kScreens = {"loading",
                                           "main menu",
                                           "help",
                                           "level select",
                                           "level select, scrolling",
                                           "earn coins",
                                           "registration",
                                           "round, idle",
                                           "round, 1 finger",
                                           "round, 4 fingers",
                                           "store",
                                           "store, swiping",
                                           "store 300",
                                           "store 300, swiping",
                                           "photo home",
                                           "photo capture",
                                           "choose frame",
                                           "placement",
                                           "placement, 2 fingers",
                                           "photo final"};

// One finger stroking from `a` to `b` over 20 frames, then 10 frames of nothing, then back from
// `b` to `a`, and so on: the median frame of the strokes and the coasting after them.
double strokingMs(engine::Runtime& rt, int frames, engine::Point a, engine::Point b) {
  constexpr int kStroke = 20, kCycle = 30, kFinger = 9;
  return medianFrameMs(rt, frames, [&](int i) {
    const int phase = i % kCycle;
    const bool back = (i / kCycle) % 2 == 1;
    const engine::Point from = back ? b : a, to = back ? a : b;
    const double k = double(phase) / kStroke;
    const engine::Point at{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k};
    if (phase == 0)
      rt.input().touch(engine::TouchPhase::Began, kFinger, from);
    else if (phase < kStroke)
      rt.input().touch(engine::TouchPhase::Moved, kFinger, at);
    else if (phase == kStroke)
      rt.input().touch(engine::TouchPhase::Ended, kFinger, to);
  });
}

// Only the screens named in `only` (all when empty).
// With `shots` set, a screenshot of each screen measured goes there, to see what was measured.
// `atEnd`, when given, runs with the game still on its last screen.
std::map<std::string, double> measure(
    const engine::DeviceProfile& d, int frames, const std::vector<std::string>& only,
    const app::bench::LocalServer& server, const app::bench::LocalServer& longStore,
    const std::string& shots, const std::function<void(engine::Runtime&)>& atEnd = nullptr) {
  auto want = [&](const std::string& s) {
    return only.empty() || std::find(only.begin(), only.end(), s) != only.end();
  };
  std::map<std::string, double> out;
  if (want("loading")) {
    app::bench::LaunchedGame loading("screens-loading", d, /*toMainMenu=*/false);
    loading.rt->advance(300);
    if (loading.rt->scenes().currentSceneName() == "sceneLoading")
      out["loading"] = medianFrameMs(*loading.rt, std::min(frames, 60), nullptr);
  }
  Game g(d, server);
  auto still = [&](const std::string& name, const std::function<void()>& show) {
    if (!want(name)) return;
    show();
    out[name] = medianFrameMs(*g.rt, frames, nullptr);
    if (!shots.empty()) g.rt->renderer().savePng(shots + "/" + name + "-" + d.name + ".png");
  };
  still("main menu", [&] { g.go("MainMenuScene"); });
  still("help", [&] { g.overlay("sceneHelpOverlay"); });
  still("registration", [&] { g.overlay("SignUpScene"); });
  still("level select", [&] { g.go("LevelSelectScene"); });
  if (want("level select, scrolling")) {
    g.go("LevelSelectScene");
    const double cx = g.rt->content().width / 2, h = g.rt->content().height;
    out["level select, scrolling"] = strokingMs(*g.rt, frames, {cx, h * 0.8}, {cx, h * 0.3});
  }
  still("earn coins", [&] { g.go("EarnCoinsScene"); });
  if (want("round, idle")) {
    Pull idle(g, 0);
    if (idle.scene) out["round, idle"] = medianFrameMs(*g.rt, frames, nullptr);
  }
  for (int n : {1, 4}) {
    const std::string name = n == 1 ? "round, 1 finger" : "round, 4 fingers";
    if (!want(name)) continue;
    Pull p(g, n);
    if (!p.scene) continue;
    out[name] = medianFrameMs(*g.rt, frames, [&](int i) { p.move(i); });
    if (!p.scene->model().running())
      std::fprintf(stderr, "%s: the round ended during the pull\n", d.name.c_str());
    p.release();
  }
  // The prizes arrive from the server, their pictures after them.
  auto toStore = [](Game& game) {
    game.go("StoreScene");
    for (int i = 0; i < 20; ++i) game.rt->advance(250);
  };
  auto swipe = [&](Game& game) {
    const double w = game.rt->content().width, h = game.rt->content().height;
    return strokingMs(*game.rt, frames, {w * 0.85, h / 2}, {w * 0.15, h / 2});
  };
  still("store", [&] { toStore(g); });
  if (want("store, swiping")) {
    toStore(g);
    out["store, swiping"] = swipe(g);
  }
  if (want("store 300") || want("store 300, swiping")) {
    Game big(d, longStore);
    toStore(big);
    if (want("store 300")) out["store 300"] = medianFrameMs(*big.rt, frames, nullptr);
    if (want("store 300, swiping")) out["store 300, swiping"] = swipe(big);
  }
  g.go("MainMenuScene");
  g.takePhoto();
  still("photo home", [&] { g.photo(app::photo::kHomeScene); });
  still("photo capture", [&] { g.photo(app::photo::kCaptureScene); });
  still("choose frame", [&] { g.photo(app::photo::kChooseFrameScene); });
  g.app->photoSession.frameIdx = 1;
  still("placement", [&] { g.photo(app::photo::kPlacePhotoScene); });
  if (want("placement, 2 fingers")) {
    // Two fingers about the frame's centre, pinching in and out while turning the photo.
    g.photo(app::photo::kPlacePhotoScene);
    const double cx = g.rt->content().width / 2, cy = 240;
    auto finger = [&](int i, int id) {
      const double r = 60 + 25 * std::sin(i * 0.15), a = i * 0.04 + (id == 2 ? M_PI : 0);
      return engine::Point{cx + r * std::cos(a), cy + r * std::sin(a)};
    };
    g.rt->input().touch(engine::TouchPhase::Began, 1, finger(0, 1));
    g.rt->input().touch(engine::TouchPhase::Began, 2, finger(0, 2));
    g.rt->step(kFrameMs);
    out["placement, 2 fingers"] = medianFrameMs(*g.rt, frames, [&](int i) {
      for (int id : {1, 2}) g.rt->input().touch(engine::TouchPhase::Moved, id, finger(i + 1, id));
    });
    for (int id : {1, 2})
      g.rt->input().touch(engine::TouchPhase::Ended, id, finger(frames + 1, id));
    g.rt->advance(100);
    if (!shots.empty()) g.rt->renderer().savePng(shots + "/placement-2-fingers-" + d.name + ".png");
  }
  still("photo final", [&] {
    // "Finish" saves the composite and goes on (the upload to the local server with it).
    engine::Automation driver(*g.rt);
    const auto found = driver.handle({{"op", "find"}, {"text", "Finish"}})["matches"];
    if (found.empty()) return;
    const auto b = found.front()["bounds"];
    driver.handle({{"op", "tap"},
                   {"x", b[0].get<double>() + b[2].get<double>() / 2},
                   {"y", b[1].get<double>() + b[3].get<double>() / 2}});
    g.rt->advance(1500);
  });
  if (atEnd) atEnd(*g.rt);
  return out;
}

// A figure of the process from /proc/self/status ("VmRSS", "VmHWM"), in MiB.
double statusMib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024;
  return -1;
}

// The memory of a game that has been played through every screen the frame table measures (a
// round with one and four fingers, the store and its swiping, the photo feature to its final
// scene, about a minute of the game's time): each device in a process of its own, so that one
// device's pictures are not counted against another.
int memoryRun(const std::vector<engine::DeviceProfile>& devices,
              const app::bench::LocalServer& server, const std::vector<std::string>& only) {
  std::vector<std::string> play;
  for (const auto& s : kScreens)
    if (s != "loading" && s.rfind("store 300", 0) != 0 &&
        (only.empty() || std::find(only.begin(), only.end(), s) != only.end()))
      play.push_back(s);
  std::printf(
      "Memory after playing every screen once (about 60 s of game time, then 6 s on the final "
      "scene), MiB\n\n"
      "| device | pixels | resident at the end | peak | pictures held |\n|---|---|---|---|---|\n");
  for (const auto& d : devices) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      double figures[3] = {-1, -1, -1};
      measure(d, 60, play, server, server, "", [&](engine::Runtime& rt) {
        rt.advance(6000);  // the player reads the final scene for a moment
        figures[0] = statusMib("VmRSS");
        figures[1] = statusMib("VmHWM");
        figures[2] = static_cast<double>(rt.renderer().stats().pictureBytes) / (1 << 20);
      });
      if (::write(fds[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
      ::_exit(0);
    }
    ::close(fds[1]);
    double figures[3] = {-1, -1, -1};
    const bool got = ::read(fds[0], figures, sizeof figures) == sizeof figures;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (!got) std::fprintf(stderr, "%s: the run gave no figures\n", d.name.c_str());
    std::printf("| %s | %dx%d | %.1f | %.1f | %.1f |\n", d.name.c_str(), d.pixelWidth,
                d.pixelHeight, figures[0], figures[1], figures[2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 120, rounds = 3;
  bool memory = false;
  std::vector<std::string> only, screens;
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::max(3, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--device") && i + 1 < argc)
      only.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--screen") && i + 1 < argc)
      screens.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--shots") && i + 1 < argc)
      shots = argv[++i];
    else if (!std::strcmp(argv[i], "--memory"))
      memory = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--frames N] [--rounds N] [--device NAME]... [--screen NAME]... "
                   "[--shots DIR] [--memory]\n",
                   argv[0]);
      return 2;
    }
  }
  std::vector<engine::DeviceProfile> devices;
  for (const auto& d : engine::deviceProfiles())
    if (only.empty() || std::find(only.begin(), only.end(), d.name) != only.end() ||
        d.name == "iphone5")
      devices.push_back(d);

  const app::bench::LocalServer server;
  if (!server.port()) std::fprintf(stderr, "no game server: the store shows no prizes\n");
  if (memory) return memoryRun(devices, server, screens);
  // The demo's three prizes and 297 more.
  const bool longStoreWanted =
      screens.empty() || std::find_if(screens.begin(), screens.end(), [](const std::string& s) {
                           return s.rfind("store 300", 0) == 0;
                         }) != screens.end();
  const app::bench::LocalServer longStore(longStoreWanted ? 297 : 0);
  // device -> screen -> the lowest of the rounds' medians. The devices take turns, so that a
  // spell of load on the shared machine does not fall on one device's figures only.
  std::map<std::string, std::map<std::string, double>> ms;
  for (int round = 1; round <= rounds; ++round)
    for (const auto& d : devices) {
      std::fprintf(stderr, "measuring %s (round %d of %d)...\n", d.name.c_str(), round, rounds);
      for (const auto& [screen, median] : measure(d, frames, screens, server, longStore, shots)) {
        auto [it, fresh] = ms[d.name].try_emplace(screen, median);
        if (!fresh) it->second = std::min(it->second, median);
      }
    }

  auto cell = [](const std::map<std::string, double>& m, const std::string& k, const char* fmt) {
    char buf[32] = "-";
    if (auto it = m.find(k); it != m.end()) std::snprintf(buf, sizeof buf, fmt, it->second);
    return std::string(buf);
  };
  std::printf(
      "Median frame, processor ms (%d frames per screen, the lowest of %d rounds)\n\n| device | "
      "pixels |",
      frames, rounds);
  for (const auto& s : kScreens) std::printf(" %s |", s.c_str());
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < kScreens.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& d : devices) {
    std::printf("| %s | %dx%d |", d.name.c_str(), d.pixelWidth, d.pixelHeight);
    for (const auto& s : kScreens) std::printf(" %s |", cell(ms[d.name], s, "%.2f").c_str());
    std::printf("\n");
  }

  const engine::DeviceProfile* ref = engine::findDeviceProfile("iphone5");
  const double refPixels = double(ref->pixelWidth) * ref->pixelHeight;
  std::printf(
      "\nFrame against iphone5 (times), and that divided by the pixel ratio\n\n| device | pixels x "
      "|");
  for (const auto& s : kScreens) std::printf(" %s |", s.c_str());
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < kScreens.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& d : devices) {
    const double px = double(d.pixelWidth) * d.pixelHeight / refPixels;
    std::printf("| %s | %.2f |", d.name.c_str(), px);
    for (const auto& s : kScreens) {
      if (ms[d.name].count(s) && ms["iphone5"].count(s) && ms["iphone5"][s] > 0) {
        const double x = ms[d.name][s] / ms["iphone5"][s];
        std::printf(" %.2fx / %.2f |", x, x / px);
      } else {
        std::printf(" - |");
      }
    }
    std::printf("\n");
  }
  return 0;
}
