// The share sheet: what the player did, and how it lies on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/backend/Renderer.h"
#include "engine/backend/TextLayout.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

using ShareSheetTest = test::HeadlessTest;

TEST_F(ShareSheetTest, ShareSheetReportsWhatThePlayerDid) {
  std::vector<std::string> actions;
  LifeToken life;
  for (const char* button : {"share.copy", "share.open", "share.cancel"}) {
    rt->native().share(
        {"facebook", "look", {"http://example.invalid/p/1"}},
        [&](const std::string& a) { actions.push_back(a); }, life.owner());
    tapOn(button);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"copied", "opened", "cancelled"}));
  EXPECT_EQ(rt->native().openedUrls(), (std::vector<std::string>{"http://example.invalid/p/1"}));
}

TEST_F(ShareSheetTest, ShareSheetPanelSpansTheScreenBottom) {
  rt->native().share({"mail", "m", {"http://x.invalid"}}, {}, {});
  rt->advance(20);
  const Pixels frame = rt->renderer().readFrame();
  ASSERT_GT(frame.width, 0);
  // Left and right of the panel's middle band, between the links and the buttons.
  for (int x : {frame.width / 10, frame.width * 9 / 10}) {
    const Color c = frame.at(x, frame.height - 100 * frame.height / 480);
    EXPECT_GT(c.r, 230) << "x " << x;
    EXPECT_GT(c.b, 230) << "x " << x;
  }
}

// A link longer than the sheet is wide shows whole: broken into lines that each fit, which
// together read as the link.
TEST_F(ShareSheetTest, ALongLinkShowsWholeOnLinesThatFit) {
  const std::string link =
      "http://127.0.0.1:8080/frothify/view/0123456789abcdef0123456789abcdef/?from=share&x=1";
  rt->native().share({"facebook", "", {link}}, {}, {});
  rt->advance(20);
  const auto* t = dynamic_cast<const Text*>(test::findShown(rt->root(), "share.link"));
  ASSERT_NE(t, nullptr);
  std::string joined, line;
  double widest = 0;
  for (char c : t->text() + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    widest =
        std::max(widest, layoutText(rt->assets().fonts(), TextOptions{.text = line, .size = 12},
                                    rt->content().pixelScale)
                             .width);
    joined += line;
    line.clear();
  }
  EXPECT_EQ(joined, link);
  EXPECT_NE(t->text().find('\n'), std::string::npos);
  EXPECT_LE(widest, rt->content().width - 24);
  EXPECT_LE(t->contentBounds().w, rt->content().width - 24 + 1e-6);
}

}  // namespace
