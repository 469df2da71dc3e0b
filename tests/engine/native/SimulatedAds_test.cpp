// The simulated rewarded-video network: fill, show, countdown and close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/Ads.h"
#include "engine/util/Lifetime.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

class SimulatedAdsTest : public test::HeadlessTest {
 protected:
  LifeToken owner;  // owns the listeners the test registers
};

TEST_F(SimulatedAdsTest, RewardedVideoFillsShowsAndReloadsAfterClosing) {
  std::vector<AdPhase> phases;
  Ads& ads = rt->ads();
  ads.init(
      "key", "rewardedVideo", [&](const AdEvent& e) { phases.push_back(e.phase); }, owner.owner());
  // Nothing has filled yet, so the call is refused, and the refusal adds no phase to the list
  // compared at the end.
  EXPECT_FALSE(ads.show("rewardedVideo"));
  // These two steps bracket the fill delay: not loaded at 1400, loaded by 1600.
  rt->advance(1400);
  EXPECT_FALSE(ads.isLoaded("rewardedVideo"));
  rt->advance(200);
  ASSERT_TRUE(ads.isLoaded("rewardedVideo"));
  ASSERT_TRUE(ads.show("rewardedVideo"));
  EXPECT_TRUE(ads.isShowing());
  EXPECT_EQ(test::findShown(rt->root(), "adVideo.close"), nullptr)
      << "close control waits for the countdown";
  rt->advance(5100);
  tapOn("adVideo.close");
  EXPECT_FALSE(ads.isShowing());
  // The next fill starts from the close itself. No second `init` is made, and 1600 is again enough
  // for it to arrive.
  rt->advance(1600);
  EXPECT_TRUE(ads.isLoaded("rewardedVideo"));
  EXPECT_EQ(phases, (std::vector<AdPhase>{AdPhase::Loaded, AdPhase::Shown, AdPhase::Closed,
                                          AdPhase::Loaded}));
}

TEST_F(SimulatedAdsTest, NoFillMeansNoVideo) {
  rt->ads().init("key", "rewardedVideo", {}, owner.owner());
  // Fill goes off before the first load has had time to finish. The wait of 5000 is over three
  // times what a normal fill needs, so slowness cannot explain the missing video.
  rt->ads().setFill(false);
  rt->advance(5000);
  EXPECT_FALSE(rt->ads().isLoaded("rewardedVideo"));
  rt->ads().setFill(true);
  rt->advance(1600);
  EXPECT_TRUE(rt->ads().isLoaded("rewardedVideo"));
}

}  // namespace
