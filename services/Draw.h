#pragma once
// Prize drawings: one winner among a product's entries, each entry one equal chance.
#include <cstdint>
#include <optional>
#include <vector>

#include "services/Store.h"

namespace services {

// The holder of the `ticket`-th entry (0-based) counting through `holdings` in order; nothing
// when ticket is not below the total.
std::optional<size_t> holderOfTicket(const std::vector<EntryHolding>& holdings, uint64_t ticket);

// Draws a ticket from the cryptographic source and records the drawing. noEntries when the
// product has none; unknownProduct when there is no such product.
StoreResult<DrawRecord> drawPrize(Store& store, int64_t productId, int64_t at);

}  // namespace services
