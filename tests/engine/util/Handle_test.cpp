// Typed ids with a generation over reusable slots.
#include "engine/util/Handle.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace engine {
namespace {

static_assert(!std::is_convertible_v<TimerId, TweenId>, "ids of different work do not mix");
static_assert(!std::is_convertible_v<HttpRequestId, AlertId>);
static_assert(!std::is_convertible_v<int, TimerId>);

TEST(SlotMap, AnIdReachesOnlyTheValueItWasGivenFor) {
  SlotMap<struct Test, std::string> m;
  const auto a = m.insert("a");
  EXPECT_TRUE(m.erase(a));
  const auto b = m.insert("b");
  // Reuse of the slot is a precondition for the checks below: with the slot equal, only the
  // generation can tell the stale id from the new one.
  ASSERT_EQ(a.slot(), b.slot());
  EXPECT_EQ(m.get(a), nullptr) << "the stale id no longer matches its slot";
  EXPECT_FALSE(m.erase(a));
  ASSERT_NE(m.get(b), nullptr);
  EXPECT_EQ(*m.get(b), "b");
  EXPECT_EQ(m.get({}), nullptr) << "no id";
  // Slot 7 lies beyond the one slot in use, so its range must be checked before a generation is
  // compared.
  EXPECT_EQ(m.get({7, 1}), nullptr) << "a slot never given";
  EXPECT_EQ(m.size(), 1u);
}

}  // namespace
}  // namespace engine
