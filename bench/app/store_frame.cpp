// The prize store with a short and with long product lists: processor time of an idle frame and of
// the frames of a swipe, and the memory the store takes, each list against the 3-product store.
// Every store runs in a process of its own (this program run again with --one), so that one
// store's memory is not counted in the next; the lists take turns over the rounds, and each
// figure is the median of its rounds.
//
//   bench_store_frame [--rounds N] [--frames N] [--device NAME] [--products N]...
//
// The products and their pictures come from a loopback server of the benchmark's own, which
// answers as the game server does (the real one holds only the prizes an operator added).
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/prizes/StoreScene.h"
#include "bench_support.h"
#include "engine/input/Input.h"
#include "engine/widget/Scroller.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60;

double threadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double residentMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// Answers the products command with `count` products, each with a picture of its own address.
class StoreServer {
 public:
  explicit StoreServer(int count) {
    std::ifstream pic(PAILPOP_SOURCE_DIR "/resources/graphics/marketStuff/coins2MarketObject.png",
                      std::ios::binary);
    picture_.assign(std::istreambuf_iterator<char>(pic), {});
    port_ = http_.bind_to_any_port("127.0.0.1");
    nlohmann::json list = nlohmann::json::array();
    for (int i = 1; i <= count; ++i)
      list.push_back({{"id", i},
                      {"name", "Prize+number+" + std::to_string(i)},
                      {"image", "http://127.0.0.1:" + std::to_string(port_) + "/pic/" +
                                    std::to_string(i) + ".png"},
                      {"entries", i % 7},
                      {"coins", 25},
                      {"descr", "A+prize"},
                      {"rules", "One+winner"}});
    products_ = nlohmann::json{{"status", true}, {"error", ""}, {"products", list}}.dump(1);
    http_.Post("/pailpop-api/", [this](const httplib::Request& req, httplib::Response& res) {
      const bool getProd = req.body.find("cmd=getProd") != std::string::npos;
      res.set_content(getProd ? products_ : R"({"status":true,"error":""})", "application/json");
    });
    http_.Get("/pailpop-api/prizestxt.asp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("Prizes are drawn every month.", "text/plain");
    });
    http_.Get(R"(/pic/\d+\.png)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture_, "image/png");
    });
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    settings_ = app::bench::makeTempDir("store-settings") / "settings.json";
    nlohmann::json settings =
        nlohmann::json::parse(std::ifstream(PAILPOP_SOURCE_DIR "/resources/settings.json"));
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    settings["BASE_URL"] = settings["PHOTO_BASE_URL"] = settings["SITE_URL"] = base;
    settings["PROBE_HOST"] = "127.0.0.1";
    settings["PROBE_PORT"] = port_;
    std::ofstream(settings_) << settings.dump(2);
  }
  ~StoreServer() {
    http_.stop();
    thread_.join();
    std::error_code ec;
    std::filesystem::remove_all(settings_.parent_path(), ec);
  }
  const std::filesystem::path& settings() const { return settings_; }

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  std::string products_, picture_;
  std::filesystem::path settings_;
};

struct Figures {
  double idleMs = 0, swipeMs = 0, rssMiB = 0;
  int pages = 0;
};

// One store: the game at its main menu, then the store until its pages are up.
Figures measureOne(const engine::DeviceProfile& device, int products, int frames) {
  StoreServer server(products);
  app::bench::LaunchedGame g("store", device, true, server.settings());
  g.closeOverlays();
  const double menuRss = residentMiB();
  g.rt->scenes().gotoScene("StoreScene");
  app::StoreScene* store = nullptr;
  for (int i = 0; i < 100 && !store; ++i) {
    g.rt->advance(50);
    store = dynamic_cast<app::StoreScene*>(g.rt->scenes().find("StoreScene"));
  }
  for (int i = 0; i < 4000 && store && !store->list(); ++i) {
    g.rt->advance(50);
    if (g.rt->http().pending() > 0) g.rt->http().waitForAny(std::chrono::milliseconds(20));
  }
  Figures f;
  if (!store || !store->list()) return f;
  g.rt->advance(1500);
  f.pages = store->list()->pageCount();

  std::vector<double> idle;
  for (int i = 0; i < frames; ++i) {
    const double t0 = threadMs();
    g.rt->step(kFrameMs);
    idle.push_back(threadMs() - t0);
  }
  f.idleMs = median(idle);

  // Swipes to the left twice, then to the right twice (pages 1, 2, 3, 2, 1 in every list): eight
  // frames of the finger moving, then the page sliding in.
  auto& input = g.rt->input();
  const double y = g.rt->content().height / 2, x0 = g.rt->content().width * 0.8;
  std::vector<double> swipe;
  for (int s = 0; static_cast<int>(swipe.size()) < frames; ++s) {
    const double dir = (s % 4) < 2 ? -1 : 1;
    const double start = dir < 0 ? x0 : g.rt->content().width - x0;
    auto timed = [&](auto&& act) {
      const double t0 = threadMs();
      act();
      g.rt->step(kFrameMs);
      swipe.push_back(threadMs() - t0);
    };
    timed([&] { input.touch(engine::TouchPhase::Began, 1, {start, y}); });
    for (int k = 1; k <= 8; ++k)
      timed([&] { input.touch(engine::TouchPhase::Moved, 1, {start + dir * 20 * k, y}); });
    timed([&] { input.touch(engine::TouchPhase::Ended, 1, {start + dir * 160, y}); });
    for (int k = 0; k < 28; ++k) timed([] {});
  }
  f.swipeMs = median(swipe);
  f.rssMiB = residentMiB() - menuRss;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, frames = 300;
  std::string deviceName = "android-fhd";
  std::vector<int> counts;
  int one = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (a == "--device" && i + 1 < argc) deviceName = argv[++i];
    if (a == "--products" && i + 1 < argc) counts.push_back(std::atoi(argv[++i]));
    if (a == "--one" && i + 1 < argc) one = std::atoi(argv[++i]);
  }
  const engine::DeviceProfile* device = engine::findDeviceProfile(deviceName);
  if (!device) {
    std::fprintf(stderr, "no device profile %s\n", deviceName.c_str());
    return 2;
  }
  if (one > 0) {
    const Figures f = measureOne(*device, one, frames);
    std::printf("%d %.4f %.4f %.2f\n", f.pages, f.idleMs, f.swipeMs, f.rssMiB);
    return f.pages > 0 ? 0 : 1;
  }
  if (counts.empty()) counts = {3, 300, 2000};
  if (std::find(counts.begin(), counts.end(), 3) == counts.end()) counts.insert(counts.begin(), 3);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::map<int, std::vector<Figures>> runs;
  for (int r = 1; r <= rounds; ++r)
    for (int n : counts) {
      std::fprintf(stderr, "round %d of %d: %d products...\n", r, rounds, n);
      const std::string cmd = "'" + self + "' --one " + std::to_string(n) + " --frames " +
                              std::to_string(frames) + " --device " + deviceName;
      FILE* p = popen(cmd.c_str(), "r");
      Figures f;
      if (p && std::fscanf(p, "%d %lf %lf %lf", &f.pages, &f.idleMs, &f.swipeMs, &f.rssMiB) == 4)
        runs[n].push_back(f);
      if (p) pclose(p);
    }

  auto med = [&](int n, double Figures::*field) {
    std::vector<double> v;
    for (const auto& f : runs[n]) v.push_back(f.*field);
    return median(v);
  };
  std::printf(
      "Store on %s (%dx%d), software path: median of %d rounds, %d frames each\n\n"
      "| products | pages | idle frame ms | x 3 products | swipe frame ms | x 3 products | RSS "
      "over the menu, MiB | over 3 products |\n|---|---|---|---|---|---|---|---|\n",
      device->name.c_str(), device->pixelWidth, device->pixelHeight, rounds, frames);
  const double idle3 = med(3, &Figures::idleMs), swipe3 = med(3, &Figures::swipeMs),
               rss3 = med(3, &Figures::rssMiB);
  for (int n : counts) {
    if (runs[n].empty()) {
      std::printf("| %d | - | - | - | - | - | - | - |\n", n);
      continue;
    }
    const double idle = med(n, &Figures::idleMs), swipe = med(n, &Figures::swipeMs),
                 rss = med(n, &Figures::rssMiB);
    std::printf("| %d | %d | %.3f | %.2fx | %.3f | %.2fx | %.1f | %+.1f |\n", n,
                runs[n].front().pages, idle, idle3 > 0 ? idle / idle3 : 0, swipe,
                swipe3 > 0 ? swipe / swipe3 : 0, rss, rss - rss3);
  }
  return 0;
}
