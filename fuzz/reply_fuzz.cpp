// A game-server reply as the channel reads it: bounded decoding, the value a callback gets, and
// the typed fields kept from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/server/Reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = app::decodeReply(text);
  const auto delivered = app::deliverableReply(text);
  if (decoded && delivered != decoded) __builtin_trap();  // a whole reply is delivered whole
  for (const auto* reply : {&decoded, &delivered}) {
    if (!*reply) continue;
    const app::ReplyFields f = app::readReplyFields(**reply);
    if (f.playerId && (f.playerId->empty() || f.playerId->size() > app::MAX_PLAYER_ID))
      __builtin_trap();
    for (const auto& n : {f.perView, f.playMin, f.playMax, f.maxViews, f.multiplier})
      if (n && !std::isfinite(*n)) __builtin_trap();
    (void)(*reply)->dump();  // what a log line or a stored copy would do
  }
  return 0;
}
