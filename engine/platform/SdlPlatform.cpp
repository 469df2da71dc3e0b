/*
 * Turns SDL's window, mouse, touch and key events into the engine's PlatformEvents, and supplies
 * time and waiting. Each poll drains SDL's queue through translate(), which converts window
 * positions to content coordinates. A little state is kept between events: whether the left button
 * is down, and whether that press drives a second, mirrored touch. A separate function sets SDL up
 * for running without a display.
 */
#include <SDL2/SDL.h>

#include <chrono>
#include <thread>

#include "../backend/Renderer.h"
#include "engine/core/ContentArea.h"
#include "engine/platform/Platform.h"

namespace engine {

namespace {

// Renderer and content area are held by reference and must outlive this object; both are consulted
// anew for each event, so changes to them take effect at once.
class SdlPlatform final : public Platform {
 public:
  SdlPlatform(const Renderer& renderer, const ContentArea& content)
      : renderer_(renderer), content_(content) {}

  void pollEvents(std::vector<PlatformEvent>& out) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e, out);
  }

  // Milliseconds since this object was built, on a steady clock that changes to the system time do
  // not disturb.
  double nowMs() override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }

  void waitForInput(double ms) override {
    if (ms <= 0) return;
    // Without a window SDL has no events to wake for.
    if (renderer_.window())
      SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
    else
      sleep(ms);
  }

  void sleep(double ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
  }

 private:
  Point content(int windowX, int windowY) const {
    return renderer_.windowToContent(windowX, windowY);
  }
  // Reflects a point through the centre of the viewable area. With origin 0,0 and a size of 320 by
  // 480, the centre is 160,240 and a touch at 100,200 gets its twin at 220,280.
  Point mirror(Point p) const {
    const Point centre{content_.screenOriginX + content_.viewableWidth / 2,
                       content_.screenOriginY + content_.viewableHeight / 2};
    return {2 * centre.x - p.x, 2 * centre.y - p.y};
  }
  static void touch(std::vector<PlatformEvent>& out, TouchPhase phase, int id, Point p) {
    out.push_back({.kind = PlatformEvent::Kind::Touch, .phase = phase, .touchId = id, .pos = p});
  }
  // The mouse's finger and, mirrored, its twin.
  void mouse(std::vector<PlatformEvent>& out, TouchPhase phase, Point p) const {
    touch(out, phase, 1, p);
    if (mirrored_) touch(out, phase, 2, mirror(p));
  }

  void translate(const SDL_Event& e, std::vector<PlatformEvent>& out) {
    switch (e.type) {
      case SDL_QUIT:
        out.push_back({.kind = PlatformEvent::Kind::Quit});
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
          out.push_back({.kind = PlatformEvent::Kind::Exposed});
        break;
      case SDL_MOUSEBUTTONDOWN:
        // A touch screen's fingers also come as mouse events: those count as fingers only.
        if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
        mouseDown_ = true;
        // Read only at the press and kept until release, so letting go of Ctrl or Alt in mid-drag
        // does not leave the second touch without its end.
        mirrored_ = (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) != 0;
        mouse(out, TouchPhase::Began, content(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        // Movement without a held button is mere hovering and makes no touch.
        if (!mouseDown_ || e.motion.which == SDL_TOUCH_MOUSEID) break;
        mouse(out, TouchPhase::Moved, content(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
        mouseDown_ = false;
        mouse(out, TouchPhase::Ended, content(e.button.x, e.button.y));
        // Cleared only after mouse() has sent the end of both touches.
        mirrored_ = false;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // A real touch screen: each finger is its own touch, numbered after the mouse's two.
        int ww = 1, wh = 1;
        if (renderer_.window()) SDL_GetWindowSize(renderer_.window(), &ww, &wh);
        // SDL gives finger positions as fractions of the window: 0.5 across an 800-wide window
        // becomes 400 before the conversion to content coordinates.
        const Point p =
            content(static_cast<int>(e.tfinger.x * ww), static_cast<int>(e.tfinger.y * wh));
        // A fingerId of 3 becomes 13, and so does 1003; starting at 10 keeps clear of the mouse's
        // ids 1 and 2.
        const int id = 10 + static_cast<int>(e.tfinger.fingerId % 1000);
        const TouchPhase ph = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                              : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                       : TouchPhase::Moved;
        touch(out, ph, id, p);
        break;
      }
      case SDL_TEXTINPUT:
        out.push_back({.kind = PlatformEvent::Kind::Text, .text = e.text.text});
        break;
      case SDL_KEYDOWN:
        // Keys without a name here produce no event; typed characters arrive through SDL_TEXTINPUT
        // instead.
        if (const char* name = keyName(e.key.keysym.sym))
          out.push_back({.kind = PlatformEvent::Kind::Key, .text = name});
        break;
      default:
        break;
    }
  }

  static const char* keyName(SDL_Keycode key) {
    switch (key) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        return "return";
      case SDLK_BACKSPACE:
        return "backspace";
      case SDLK_TAB:
        return "tab";
      case SDLK_ESCAPE:
        return "escape";
      default:
        return nullptr;
    }
  }

  const Renderer& renderer_;
  const ContentArea& content_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool mouseDown_ = false, mirrored_ = false;
};

}  // namespace

std::unique_ptr<Platform> makeSdlPlatform(const Renderer& renderer, const ContentArea& content) {
  return std::make_unique<SdlPlatform>(renderer, content);
}

// Must run before SDL's video and audio are initialised, because that is when the drivers are
// chosen.
void prepareHeadlessDrivers() {
  // The software renderer into memory is the fastest path here; these keep SDL on it.
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A driver already named in the environment wins, so a run can still be pointed at another one
  // from outside.
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!SDL_getenv("SDL_AUDIODRIVER")) SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace engine
