#pragma once
// Test world for the photo placement and final scenes: the menus' world (real game server and
// photo server on loopback, the game headless), the photo feature's context loaded, a photo of
// four coloured quarters in the documents folder, and the test driver for touches, the share
// sheet and the gallery.
#include <SDL_image.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/photo/Feature.h"
#include "app/photo/Names.h"
#include "engine/automation/Automation.h"
#include "engine/backend/Renderer.h"
#include "support/Game.h"

namespace photo_test {

using namespace ::test;

inline constexpr engine::Color kRed{220, 30, 30, 255}, kGreen{30, 200, 60, 255},
    kBlue{30, 60, 220, 255}, kYellow{240, 220, 30, 255};

// A photo of w x h content units: red top left, green top right, blue bottom left, yellow
// bottom right, so that a turn shows in its pixels.
inline void writeQuarterPhoto(engine::Runtime& rt, const fs::path& file, double w, double h) {
  engine::Group g;
  const engine::Color colours[] = {kRed, kGreen, kBlue, kYellow};
  for (int i = 0; i < 4; ++i) {
    auto& r = g.add<engine::RectShape>(w / 2, h / 2, engine::ShapeStyle{.fill = colours[i]});
    r.setReferencePoint(engine::RefPoint::TopLeft);
    r.x = (i % 2) * w / 2;
    r.y = (i / 2) * h / 2;
  }
  ASSERT_TRUE(rt.renderer().saveJpeg(g, file));
}

// A picture's size and its colours at a few points across it (fractions of its size); nothing
// when the bytes are no picture.
struct PictureSamples {
  int width = 0, height = 0;
  std::vector<engine::Color> colours;
};
inline std::optional<PictureSamples> samplePicture(const std::string& bytes) {
  SDL_Surface* loaded =
      IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
  if (!loaded) return std::nullopt;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!s) return std::nullopt;
  PictureSamples out{s->w, s->h, {}};
  for (double fy : {0.3, 0.5, 0.7})
    for (double fx : {0.3, 0.5, 0.7}) {
      const auto* px = static_cast<const std::uint8_t*>(s->pixels) +
                       static_cast<int>(fy * s->h) * s->pitch + static_cast<int>(fx * s->w) * 4;
      out.colours.push_back({px[0], px[1], px[2], px[3]});
    }
  SDL_FreeSurface(s);
  return out;
}
// Whether two pictures look alike: same size, colours within a JPEG's rounding.
inline bool sameLook(const PictureSamples& a, const PictureSamples& b) {
  if (a.width != b.width || a.height != b.height || a.colours.size() != b.colours.size())
    return false;
  for (std::size_t i = 0; i < a.colours.size(); ++i)
    for (auto [x, y] :
         {std::pair{a.colours[i].r, b.colours[i].r}, std::pair{a.colours[i].g, b.colours[i].g},
          std::pair{a.colours[i].b, b.colours[i].b}})
      if (std::abs(int(x) - int(y)) > 24) return false;
  return true;
}

// A photo server of the test's own: it answers the connection test with `conntest` and every
// upload with `reply`, and keeps the upload bodies it got.
class FakePhotoServer {
 public:
  // `held`: upload replies wait for release(), so a test acts while one is surely on its way.
  enum class Replies { atOnce, held };
  explicit FakePhotoServer(std::string conntest = "YES", std::string reply = "success::fake1",
                           Replies replies = Replies::atOnce)
      : conntest_(std::move(conntest)),
        reply_(std::move(reply)),
        holding_(replies == Replies::held) {
    server_.Get("/frothify/conntest.asp", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(conntest_, "text/plain");
    });
    // Read through a content reader: the library caps form-typed bodies far below a photo.
    server_.Post("/frothify/process.php",
                 [this](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
                   std::string body;
                   reader([&](const char* data, size_t length) {
                     body.append(data, length);
                     return true;
                   });
                   std::unique_lock<std::mutex> lock(mutex_);
                   bodies_.push_back(body);
                   contentTypes_.push_back(req.get_header_value("Content-Type"));
                   released_.wait(lock, [this] { return !holding_; });
                   res.set_content(reply_, "text/plain");
                 });
    // One request per connection, so stopping never waits on a client's idle connection.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~FakePhotoServer() {
    release();
    server_.stop();
    thread_.join();
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> contentTypes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return contentTypes_;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }

 private:
  httplib::Server server_;
  std::string conntest_, reply_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_;
  std::vector<std::string> bodies_, contentTypes_;
  int port_ = 0;
  std::thread thread_;
};

// A port that takes connections and never answers them.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class PhotoTest : public ::testing::Test {
 protected:
  static constexpr double kPhotoW = 320, kPhotoH = 240;

  void SetUp() override {
    if (!haveServer()) GTEST_SKIP() << "pailpop-server is not built";
    server_ = std::make_unique<GameServer>(root_.path(), "", serverArgs());
  }
  void TearDown() override {
    driver_.reset();
    game_.reset();
    server_.reset();
  }
  virtual std::vector<std::string> serverArgs() const { return {}; }

  // The game at the main menu with the photo feature's context loaded and a photo accepted.
  Game& launchWithPhoto(GameOptions opts = {}) {
    driver_.reset();
    game_ = std::make_unique<Game>(root_.path(), server_.get(), opts);
    game_->toMainMenu();
    game_->dismissFirstLaunch();
    auto& app = *game_->app;
    app::photo::feature(app).loadContext();
    auto& g = app.photoSession;
    writeQuarterPhoto(*game_->rt,
                      game_->rt->storage().pathFor(g.photoFileName, engine::BaseDir::Documents),
                      kPhotoW, kPhotoH);
    g.photoWidth = kPhotoW;
    g.photoHeight = kPhotoH;
    g.hasPhoto = true;
    g.hdSuffix = "@2";
    driver_ = std::make_unique<engine::Automation>(*game_->rt);
    return *game_;
  }
  // The placement scene on screen with frame `frame`.
  Game& toPlacement(GameOptions opts = {}, int frame = 1) {
    auto& g = launchWithPhoto(opts);
    g.app->photoSession.frameIdx = frame;
    g.rt->director().gotoScene(app::photo::kPlacePhotoScene, engine::SlideEffect::SlideLeft, 250);
    g.advance(400);
    return g;
  }
  // On to the final scene through "Finish".
  Game& toFinal(GameOptions opts = {}, int frame = 1) {
    auto& g = toPlacement(opts, frame);
    EXPECT_TRUE(press("btnFinish"));
    g.advance(400);
    EXPECT_EQ(directorScene(), app::photo::kFinalizeScene);
    return g;
  }

  // Points the feature's photo-server pages at another server.
  void usePhotoServer(const std::string& base) {
    auto& g = game_->app->photoSession;
    g.connectionPage = base + "frothify/conntest.asp";
    g.processPage = base + "frothify/process.php";
    g.viewPage = base + "frothified/";
  }
  void writeSaved(const std::string& bytes) {
    ASSERT_TRUE(engine::Storage::writeFileAtomic(
        game_->rt->storage().pathFor("saved.jpg", engine::BaseDir::Documents), bytes));
  }
  std::string status() {
    auto* t = inScene<engine::Text>("statusText");
    return t ? t->text() : "<no status line>";
  }
  std::optional<engine::ShareSpec> shareSheet() {
    auto s = drive({{"op", "share"}})["share"];
    if (s.is_null()) return std::nullopt;
    return engine::ShareSpec{.service = s["service"], .message = s["message"], .links = s["links"]};
  }
  std::size_t galleryCount() { return drive({{"op", "gallery"}})["files"].size(); }
  bool indicatorOn() { return game_->rt->native().activityIndicator(); }

  nlohmann::json drive(nlohmann::json cmd) {
    auto answer = driver_->handle(cmd);
    EXPECT_TRUE(answer.value("ok", false)) << cmd.dump() << " -> " << answer.dump();
    return answer;
  }
  void touch(const char* phase, int id, engine::Point p) {
    drive({{"op", "touch"}, {"phase", phase}, {"id", id}, {"x", p.x}, {"y", p.y}});
    game_->advance(1000.0 / 60);
  }
  // A finger moved in `steps` equal steps.
  void move(int id, engine::Point from, engine::Point to, int steps = 6) {
    for (int i = 1; i <= steps; ++i) {
      const double k = static_cast<double>(i) / steps;
      touch("moved", id, {from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
    }
  }
  // A tap on the centre of the visible object of that name; false when none is on screen.
  // `thenMs` of frames follow the lift.
  bool press(const std::string& name, double thenMs = 50) {
    auto* o = game_->findVisible(name);
    if (!o || !o->effectivelyVisible()) return false;
    const auto b = o->contentBounds();
    // A finger of its own, so that fingers a test holds down stay down.
    drive({{"op", "tap"}, {"id", 99}, {"x", b.x + b.w / 2}, {"y", b.y + b.h / 2}});
    if (thenMs > 0) game_->advance(thenMs);
    return true;
  }
  std::string directorScene() {
    auto s = game_->rt->director().currentSceneName();
    return s ? *s : "";
  }
  // The named object of the scene on screen.
  template <class T = engine::DisplayObject>
  T* inScene(const std::string& name) {
    auto s = game_->rt->director().currentSceneName();
    if (!s) return nullptr;
    for (std::size_t i = 0; i < game_->rt->stage().numChildren(); ++i) {
      // The director's layer holds one view per built scene, named after the scene.
      auto* found = Game::findIn(game_->rt->stage().child(i), *s);
      if (found)
        if (auto* o = Game::findIn(*found, name)) return dynamic_cast<T*>(o);
    }
    return nullptr;
  }
  std::size_t touchPoints() {
    auto* g = dynamic_cast<engine::Group*>(Game::findIn(game_->rt->stage(), "touchPoints"));
    if (!g) return 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < g->numChildren(); ++i) n += !g->child(i).isRemoved();
    return n;
  }
  // Lets replies arrive: virtual time runs while real time passes for the network.
  void settleUntil(const std::function<bool()>& done, double limitMs = 8000) {
    for (double t = 0; t < limitMs && !done(); t += 50) {
      game_->advance(50);
      if (game_->rt->http().pending() > 0)
        game_->rt->http().waitForAny(std::chrono::milliseconds(100));
    }
  }

  TempDir root_{"photo"};
  std::unique_ptr<GameServer> server_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<engine::Automation> driver_;
};

}  // namespace photo_test
