// How the loading screen, the prize store and the entries overlay look on the phone and on a tall
// screen, with the demo prizes: every label against what is under it, and each screen against its
// reference picture.
#include "support/Game.h"
#include "support/LabelContrast.h"
#include "support/ReferenceImage.h"

namespace test {
namespace {

using StoreLookTest = GameTest;

TEST_F(StoreLookTest, LoadingStoreAndEntriesMatchTheirReferences) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  runCapture(
      {ServerProcess::binary(), "admin", "--data", server_->dataDir().string(), "seed-demo"});
  for (const ReferenceScreen& screen : kReferenceScreens) {
    SCOPED_TRACE(screen.name);
    TempDir out;
    auto& g = launch({.pixelWidth = screen.pixelWidth, .pixelHeight = screen.pixelHeight});
    auto shot = [&](const std::string& name) {
      EXPECT_TRUE(screenMatchesReference(*g.rt, out.path(), name + "-" + screen.name));
    };
    g.advance(200);
    ASSERT_EQ(g.scene(), "sceneLoading");
    shot("loading");
    g.toMainMenu();
    g.dismissFirstLaunch();
    ASSERT_TRUE(g.registerAsAPlayerWould());

    g.app->photoSession.frameIdx = 2;
    ASSERT_TRUE(g.tap("band4"));
    g.advance(800);
    ASSERT_EQ(g.scene(), "StoreScene");
    g.advanceUntil([&] { return g.find("storePages") != nullptr; }, 6000);
    g.settle(400);
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "store"), 0u);
    shot("store");

    g.tapAt({g.rt->content().width / 2, g.rt->content().height / 2 - 20});
    g.advance(600);
    ASSERT_EQ(g.overlay(), "EntryScene");
    EXPECT_GE(expectReadableLabels(*g.rt, out.path() / "label.png", "entries"), 3u);
    shot("entries");
    games_.clear();  // before the next launch on the same documents
  }
}

}  // namespace
}  // namespace test
