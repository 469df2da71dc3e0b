#pragma once
// Reading a game-server reply: bounded decoding, and the few typed values the game keeps from
// it. Nothing of a reply is stored as sent: a reply is outside input.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Longest player id kept; our server's ids are far shorter.
inline constexpr std::size_t MAX_PLAYER_ID = 64;

// The whole text as one JSON value within the reply limits, or nothing.
std::optional<nlohmann::json> decodeReply(std::string_view text);
// What a callback receives: the whole text when it decodes, else the value found after leading
// text (cut at the first "[{", else at the first "{"); nothing when neither decodes.
std::optional<nlohmann::json> deliverableReply(std::string_view text);

struct ReplyFields {
  std::optional<std::string> playerId;  // a short text (numbers in general notation)
  bool registered = false;              // absent, null and false are false
  // Server defaults; -1 (none), non-numeric and non-finite values are absent.
  std::optional<double> perView, playMin, playMax, maxViews, multiplier;
};
// The fields of a decoded object; a list (or anything else) carries none.
ReplyFields readReplyFields(const nlohmann::json& reply);

}  // namespace app
