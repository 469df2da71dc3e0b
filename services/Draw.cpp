/*
 * Picks a prize winner with a chance proportional to the entries held, and stores the result.
 * `drawPrize` sums the entries, draws a ticket below that sum, lets `holderOfTicket` map it to a
 * holding, and records the draw.
 */
#include "services/Draw.h"

#include "services/Crypto.h"

namespace services {

// With entries 3, 0 and 2, tickets 0 to 2 give index 0 and tickets 3 and 4 give index 2.
std::optional<size_t> holderOfTicket(const std::vector<EntryHolding>& holdings, uint64_t ticket) {
  uint64_t seen = 0;
  for (size_t i = 0; i < holdings.size(); ++i) {
    if (holdings[i].entries <= 0) continue;
    seen += static_cast<uint64_t>(holdings[i].entries);
    if (ticket < seen) return i;
  }
  return std::nullopt;
}

StoreResult<DrawRecord> drawPrize(Store& store, int64_t productId, int64_t at) {
  auto holdings = store.holdings(productId);
  if (!holdings.ok()) return StoreResult<DrawRecord>::fail(holdings.error);
  uint64_t total = 0;
  // Must skip the same non-positive counts as `holderOfTicket`, or tickets and holders would not
  // match.
  for (const auto& h : *holdings.value)
    total += h.entries > 0 ? static_cast<uint64_t>(h.entries) : 0;
  if (total == 0) return StoreResult<DrawRecord>::fail(StoreError::noEntries);
  auto ticket = randomBelow(total);
  if (!ticket) return StoreResult<DrawRecord>::fail(StoreError::failed);
  auto winner = holderOfTicket(*holdings.value, *ticket);
  if (!winner) return StoreResult<DrawRecord>::fail(StoreError::failed);
  const EntryHolding& w = (*holdings.value)[*winner];
  // The id stays 0 until the store has assigned one.
  DrawRecord d{0, productId, w.pid, w.entries, static_cast<int64_t>(total), at};
  auto id = store.recordDraw(d);
  if (!id.ok()) return StoreResult<DrawRecord>::fail(id.error);
  d.id = *id.value;
  return {d, StoreError::none};
}

}  // namespace services
