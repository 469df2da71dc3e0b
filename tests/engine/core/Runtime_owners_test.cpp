// Owners of deferred callbacks: every facility that calls back later drops the call once the
// owner it was given has gone, and refuses a call that names no owner at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/Timers.h"
#include "engine/core/Runtime.h"
#include "engine/native/Native.h"
#include "engine/native/SimulatedAds.h"
#include "engine/net/Http.h"
#include "engine/services/Ads.h"
#include "engine/services/Push.h"
#include "engine/util/Assert.h"
#include "support/Loopback.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

// A loopback port nobody listens on: a request there fails at once, and its reply still has to
// be delivered (or dropped).
std::string refusedUrl() {
  return "http://127.0.0.1:" + std::to_string(::test::closedPort()) + "/";
}

// Runs frames until every transfer has been delivered or dropped.
bool settleHttp(Runtime& rt) {
  for (int i = 0; i < 300 && rt.http().pending() > 0; ++i) rt.advance(1000.0 / 60);
  return rt.http().pending() == 0;
}

struct Facility {
  const char* name;  // as the facility names itself when it refuses a call
  // Registers `fn` to be called later on behalf of `owner`.
  std::function<void(Runtime&, Owner, std::function<void()>)> arm;
  // Brings on the moment of delivery; false when that moment never came (the test is void).
  std::function<bool(Runtime&)> deliver;
};

const std::vector<Facility>& facilities() {
  static const std::vector<Facility> all = {
      {"timer",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.timers().after(
             100, [fn](int) { fn(); }, owner);
       },
       [](Runtime& rt) {
         rt.advance(200);
         return true;
       }},
      {"HTTP request",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.http().request(
             {.url = refusedUrl()}, [fn](const HttpReply&) { fn(); }, owner);
       },
       settleHttp},
      {"HTTP download",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.http().download(
             refusedUrl(), rt.storage().dirs().caches / "x.png", [fn](const HttpReply&) { fn(); },
             owner);
       },
       settleHttp},
      {"ad listener",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.ads().init(
             "key", "rewardedVideo", [fn](const AdEvent&) { fn(); }, owner);
       },
       [](Runtime& rt) {
         rt.advance(SimulatedAds::kFillMs + 100);
         return rt.ads().isLoaded("rewardedVideo");  // the network did fill: "loaded" was due
       }},
      {"push listener",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.push().init(
             "app", "sender",
             [fn](const std::string&, const std::optional<nlohmann::json>&, bool) { fn(); }, owner);
       },
       [](Runtime& rt) {
         rt.push().deliver("hello", std::nullopt);
         return true;
       }},
      {"alert",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.native().showAlert(
             {"Sure?", "", {"OK"}}, [fn](int) { fn(); }, owner);
       },
       [](Runtime& rt) {
         if (!rt.native().currentAlert()) return false;
         rt.native().pressAlertButton(1);
         return true;
       }},
      {"photo picker",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.native().pickPhoto([fn](std::optional<std::filesystem::path>) { fn(); }, owner);
       },
       [](Runtime& rt) { return ::test::tapOn(rt, "photoPicker.cancel"); }},
      {"camera",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.native().takePhoto([fn](std::optional<std::filesystem::path>) { fn(); }, owner);
       },
       [](Runtime& rt) { return ::test::tapOn(rt, "photoPicker.cancel"); }},
      {"share sheet",
       [](Runtime& rt, Owner owner, std::function<void()> fn) {
         rt.native().share(
             {"mail", "look", {"http://x.invalid/p/1"}}, [fn](const std::string&) { fn(); }, owner);
       },
       [](Runtime& rt) { return ::test::tapOn(rt, "share.cancel"); }},
  };
  return all;
}

// What a scene is to its callbacks: freed memory once it has gone. A call that reached it after
// that would write into freed memory, which AddressSanitizer reports.
struct Served {
  LifeToken life;
  int calls = 0;
};

TEST(DeferredCallbacks, RunWhileTheOwnerLivesAndNeverAfterItHasGone) {
  for (const Facility& f : facilities()) {
    for (const bool ownerStays : {true, false}) {
      ::test::Headless rt;
      auto owner = std::make_unique<Served>();
      int ran = 0;
      f.arm(*rt, owner->life.owner(), [o = owner.get(), &ran] {
        ++o->calls;
        ++ran;
      });
      if (!ownerStays) owner.reset();
      ASSERT_TRUE(f.deliver(*rt)) << f.name;
      if (ownerStays) {
        EXPECT_GE(ran, 1) << f.name << ": a live owner hears its call";
      } else {
        EXPECT_EQ(ran, 0) << f.name << ": called after its owner had gone";
      }
    }
  }
}

TEST(DeferredCallbacks, AnEmptyOwnerIsAProgrammingError) {
  std::vector<std::string> failures;
  ScopedAssertHook hook([&](const AssertFailure& f) { failures.push_back(f.message); });
  ::test::Headless rt;
  for (const Facility& f : facilities()) {
    int ran = 0;
    const std::size_t before = failures.size();
    f.arm(*rt, {}, [&ran] { ++ran; });
    ASSERT_EQ(failures.size(), before + 1) << f.name;
    EXPECT_NE(failures.back().find(f.name), std::string::npos) << failures.back();
    f.deliver(*rt);
    EXPECT_EQ(ran, 0) << f.name << ": a refused call must not run";
  }
}

}  // namespace
