// The SDL platform's translation of window events into the runtime's own: the mouse as a
// finger with a mirrored twin while Ctrl is held, a touch screen's fingers, text, keys and the
// window closing. Skipped where no window can be opened.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/backend/Renderer.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/platform/Platform.h"
#include "support/TempDir.h"

using namespace engine;

namespace {

TEST(SdlPlatform, MouseIsAFingerAndCtrlAddsAMirroredOne) {
  const test::TempDir docsDir("window");
  const auto& docs = docsDir.path();
  RuntimeOptions o;
  o.device = *findDeviceProfile("iphone5");
  o.documents = docs;
  o.headless = false;
  auto rt = std::make_unique<Runtime>(o);
  if (!rt->renderer().ok() || !rt->renderer().window())
    GTEST_SKIP() << "no window: " << rt->renderer().error();
  rt->input().setMultitouch(true);
  std::vector<std::pair<int, Point>> began;
  auto& pad = rt->stage().add<RectShape>(2000, 2000);
  pad.addTouchListener([&](const TouchEvent& ev) {
    if (ev.phase == TouchPhase::Began) began.push_back({ev.id, ev.pos});
    return true;
  });
  // Window pixel of a content point, through the letterbox and the window's scale.
  int ww = 0, wh = 0;
  SDL_GetWindowSize(rt->renderer().window(), &ww, &wh);
  const ContentArea& c = rt->content();
  auto toWindow = [&](Point p) {
    return std::pair{
        static_cast<int>(std::lround((c.offsetX + p.x * c.pixelScale) * ww / o.device.pixelWidth)),
        static_cast<int>(
            std::lround((c.offsetY + p.y * c.pixelScale) * wh / o.device.pixelHeight))};
  };
  auto [wx, wy] = toWindow({100, 150});
  SDL_SetModState(KMOD_LCTRL);
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = wx;
  e.button.y = wy;
  e.button.windowID = SDL_GetWindowID(rt->renderer().window());
  SDL_PushEvent(&e);
  rt->step(16);
  SDL_SetModState(KMOD_NONE);
  ASSERT_EQ(began.size(), 2u);
  EXPECT_EQ(began[0].first, 1);
  EXPECT_NEAR(began[0].second.x, 100, 2);
  EXPECT_NEAR(began[0].second.y, 150, 2);
  EXPECT_EQ(began[1].first, 2);
  EXPECT_NEAR(began[1].second.x, c.width - 100, 2);
  EXPECT_NEAR(began[1].second.y, c.height - 150, 2);
  // A finger on a real touch screen is a touch of its own.
  SDL_Event f{};
  f.type = SDL_FINGERDOWN;
  f.tfinger.fingerId = 3;
  f.tfinger.x = 0.5f;
  f.tfinger.y = 0.5f;
  SDL_PushEvent(&f);
  rt->step(16);
  ASSERT_EQ(began.size(), 3u);
  EXPECT_GE(began[2].first, 10);
  EXPECT_NEAR(began[2].second.x, c.screenOriginX + c.viewableWidth / 2, 2);
  EXPECT_NEAR(began[2].second.y, c.screenOriginY + c.viewableHeight / 2, 2);
  rt.reset();
}

TEST(SdlPlatform, TextKeysAndClosingAreTheRuntimesOwnEvents) {
  const test::TempDir docs("window");
  RuntimeOptions o;
  o.device = *findDeviceProfile("iphone5");
  o.documents = docs.path();
  o.headless = false;
  auto rt = std::make_unique<Runtime>(o);
  if (!rt->renderer().ok() || !rt->renderer().window())
    GTEST_SKIP() << "no window: " << rt->renderer().error();
  auto platform = makeSdlPlatform(rt->renderer(), rt->content());
  std::vector<PlatformEvent> drained;
  platform->pollEvents(drained);  // whatever opening the window queued

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "h\xC3\xA9", sizeof text.text.text);
  SDL_PushEvent(&text);
  for (SDL_Keycode key : {SDLK_KP_ENTER, SDLK_a, SDLK_BACKSPACE}) {
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = key;
    SDL_PushEvent(&k);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);

  std::vector<PlatformEvent> got;
  platform->pollEvents(got);
  using K = PlatformEvent::Kind;
  ASSERT_EQ(got.size(), 4u);  // a key without a name is no event
  EXPECT_EQ(got[0].kind, K::Text);
  EXPECT_EQ(got[0].text, "h\xC3\xA9");
  EXPECT_EQ(got[1].kind, K::Key);
  EXPECT_EQ(got[1].text, "return");
  EXPECT_EQ(got[2].text, "backspace");
  EXPECT_EQ(got[3].kind, K::Quit);
  rt.reset();
}

}  // namespace
