// The drawing's ticket arithmetic and the random numbers it draws with.
#include "services/Draw.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "services/Crypto.h"

namespace services {
namespace {

TEST(Drawing, TicketsMapToHoldersInProportion) {
  // The holdings add up to 6 tickets: 0 is a's, 1 to 3 are c's, 4 and 5 are d's. With none, b is
  // never drawn, and ticket 6 lies past the end.
  std::vector<EntryHolding> h = {{"a", 1}, {"b", 0}, {"c", 3}, {"d", 2}};
  struct Case {
    uint64_t ticket;
    std::optional<size_t> holder;
  } cases[] = {{0, 0}, {1, 2}, {3, 2}, {4, 3}, {5, 3}, {6, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(holderOfTicket(h, c.ticket), c.holder) << c.ticket;
  EXPECT_EQ(holderOfTicket({}, 0), std::nullopt);
}

TEST(Drawing, RandomBelowStaysInRange) {
  // No number lies below 0, so there is no result.
  EXPECT_EQ(randomBelow(0), std::nullopt);
  EXPECT_EQ(randomBelow(1), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(*randomBelow(3), 3u);
}

}  // namespace
}  // namespace services
