#pragma once
// The machine the runtime runs on, behind one interface: the window's events in the runtime's
// own types, real time and the waits of the frame loop. The desktop has an SDL platform (a
// window, measured time); tests and the driver have a headless one (no window, virtual time).
// The runtime core sees only this interface.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/DisplayObject.h"
#include "engine/display/Types.h"

namespace engine {

class Renderer;
struct ContentArea;

struct PlatformEvent {
  enum class Kind {
    Quit,     // the window was closed
    Exposed,  // the desktop may have lost the window's pixels: draw them all again
    Touch,
    Text,  // typed text
    Key,   // a named key
  };
  Kind kind = Kind::Quit;
  TouchPhase phase = TouchPhase::Began;  // Touch
  int touchId = 0;                       // Touch
  Point pos{};                           // Touch, in content units
  std::string text{};                    // Text: UTF-8; Key: return, backspace, tab, escape
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Appends what happened since the last call, in the order it happened.
  virtual void pollEvents(std::vector<PlatformEvent>& out) = 0;
  // Monotonic milliseconds: what the frame loop measures its steps against.
  virtual double nowMs() = 0;
  // Sleeps up to `ms`, waking early when input arrives (the loop's wait while nothing moves).
  virtual void waitForInput(double ms) = 0;
  // Sleeps `ms` (the loop's wait for its next step).
  virtual void sleep(double ms) = 0;
  // Epoch seconds the wall clock starts at and runs on from with frame time, when this
  // platform's runs keep one fixed; empty: the system's local time.
  virtual std::optional<std::int64_t> fixedWallClock() const { return std::nullopt; }
};

// No window. Its events are the ones a test pushes, its time moves only when the loop waits or
// the test says time passed, and its wall clock starts at a fixed Monday, 10:00 local time.
class HeadlessPlatform final : public Platform {
 public:
  void push(PlatformEvent e) { queued_.push_back(std::move(e)); }
  // Time spent outside the loop's waits: a slow frame, a stall in a debugger.
  void passTime(double ms) { now_ += ms; }

  void pollEvents(std::vector<PlatformEvent>& out) override;
  double nowMs() override { return now_; }
  // Returns at once when events are waiting, as input would end the wait.
  void waitForInput(double ms) override;
  void sleep(double ms) override { now_ += ms; }
  std::optional<std::int64_t> fixedWallClock() const override;

 private:
  std::deque<PlatformEvent> queued_;
  double now_ = 0;
};

// The desktop window the renderer opened: SDL's events translated, steady-clock time. The mouse
// is finger 1; holding Ctrl or Alt when it comes down adds finger 2 mirrored about the screen's
// centre, for pinching and turning; real touch-screen fingers are touches from 10 on.
std::unique_ptr<Platform> makeSdlPlatform(const Renderer& renderer, const ContentArea& content);

// Chooses how the runtime's renderer and events meet the machine: headless or a window.
using PlatformFactory =
    std::function<std::unique_ptr<Platform>(const Renderer& renderer, const ContentArea& content)>;
std::unique_ptr<Platform> makeDefaultPlatform(bool headless, const Renderer& renderer,
                                              const ContentArea& content);

// Before the runtime starts headless: keeps SDL on the software renderer into memory and on
// silent audio unless the environment names drivers.
void prepareHeadlessDrivers();

}  // namespace engine
