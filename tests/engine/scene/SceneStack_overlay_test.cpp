// Overlays opened through a typed contract: the record in, the answer out, and the opener's
// lifetime bounding the answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

// Shows a scene as an overlay with a typed record and checks what its typed reply does. The
// fixture registers both scenes by name and puts a plain one on screen; open() then hands over an
// Ask, a callback and an opener's token. The scene stores the number in create() and reply()
// doubles it, so open(21) ends as 42 in the shared answers vector. A request is applied by the
// next frame(), which therefore has to run before overlay() looks the scene up.
struct Ask {
  int n = 0;
};
struct Reply {
  int twice = 0;
};
constexpr OverlayContract<Ask, Reply> kDoubler{"Doubler"};

// Answers twice its record when told to; remembers what it was opened with.
class Doubler : public Scene {
 public:
  void create(Group&, const SceneParams& p) override {
    const Ask* ask = p.get<Ask>();
    // A missing record or one of another type comes back as null and is kept as nullopt, so
    // reply() stays silent instead of doubling a made-up number.
    n_ = ask ? std::optional<int>(ask->n) : std::nullopt;
  }
  void reply() {
    if (n_) answer(Reply{.twice = *n_ * 2});
  }
  bool waited() const { return awaitsAnswer(); }
  std::optional<int> n_;
};

class Plain : public Scene {};

struct OverlayTest : ::testing::Test {
  test::Headless rt;
  std::vector<int> answers;
  void SetUp() override {
    rt->scenes().define("Below", [] { return std::make_unique<Plain>(); });
    rt->scenes().define(kDoubler.name, [] { return std::make_unique<Doubler>(); });
    rt->scenes().gotoScene("Below");
    frame();
  }
  void frame() { rt->advance(1000.0 / 60); }
  // Dereferences find() unchecked, so the overlay must already have been created; the cast holds
  // because this name is registered with a Doubler factory.
  Doubler& overlay() { return static_cast<Doubler&>(*rt->scenes().find(kDoubler.name)); }
  void open(int n, const LifeToken& opener) {
    rt->scenes().showOverlay(
        kDoubler, Ask{.n = n}, {.isModal = true},
        [this](const Reply& r) { answers.push_back(r.twice); }, opener.owner());
    frame();
  }
};

TEST_F(OverlayTest, TheOpenersRecordGoesInAndTheTypedAnswerComesBackOnce) {
  LifeToken opener;
  open(21, opener);
  EXPECT_EQ(overlay().n_, 21);
  EXPECT_TRUE(overlay().waited());
  overlay().reply();
  overlay().reply();
  EXPECT_EQ(answers, std::vector<int>{42}) << "one answer per showing";
  EXPECT_FALSE(overlay().waited());
}

TEST_F(OverlayTest, AnOpenerGoneBeforeTheAnswerHearsNothing) {
  auto opener = std::make_unique<LifeToken>();
  open(3, *opener);
  opener.reset();
  EXPECT_FALSE(overlay().waited());
  overlay().reply();
  EXPECT_TRUE(answers.empty());
}

TEST_F(OverlayTest, AShowingWithoutTheContractInheritsNoEarlierCallback) {
  LifeToken opener;
  open(5, opener);
  rt->scenes().hideOverlay(true);  // the object is kept for the next showing
  frame();
  rt->scenes().showOverlay(kDoubler.name, {.params = Ask{.n = 7}});
  frame();
  EXPECT_FALSE(overlay().waited());
  overlay().reply();
  EXPECT_TRUE(answers.empty()) << "the first opener's callback went with the first view";
}

TEST_F(OverlayTest, ARecordOfAnotherTypeReadsAsNone) {
  rt->scenes().showOverlay(kDoubler.name, {.params = std::string("21")});
  frame();
  EXPECT_EQ(overlay().n_, std::nullopt);
}

}  // namespace
