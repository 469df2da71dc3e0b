/*
 * Turns the server's text into JSON within fixed limits of size and depth, and picks the typed
 * settings out of it. Decoding has a strict form for the whole text and a lenient one that cuts
 * away what surrounds a JSON value. Values of the wrong kind are left unset, not reported.
 */
#include "app/server/Reply.h"

#include <cmath>
#include <sstream>

#include "app/core/GameConstants.h"
#include "engine/storage/BoundedJson.h"

namespace app {

std::optional<nlohmann::json> decodeReply(std::string_view text) {
  return engine::parseBoundedJson(text, engine::kReplyLimits);
}

namespace {

// The first complete JSON value of the text; what follows it is ignored.
std::optional<nlohmann::json> decodeFirstValue(std::string_view text) {
  // The stream parser applies no limits of its own, so size and depth are checked on the raw text
  // first.
  if (text.size() > engine::kReplyLimits.maxBytes ||
      !engine::nestingWithin(text, engine::kReplyLimits.maxDepth))
    return std::nullopt;
  std::istringstream in{std::string(text)};
  nlohmann::json j;
  try {
    in >> j;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return j;
}

}  // namespace

std::optional<nlohmann::json> deliverableReply(std::string_view text) {
  if (auto whole = decodeReply(text)) return whole;
  // Only for text that does not decode as sent: cutting a valid reply at "[{" would hand the
  // callback an inner list instead of the object that contains it.
  std::string_view rest = text;
  // From `note [{"id":1}] end` this keeps `[{"id":1}] end`, which then decodes to the list alone.
  // Without "[{", text before the first "{" is dropped.
  if (auto at = rest.find("[{"); at != std::string_view::npos) {
    rest = rest.substr(at);
  } else if (!rest.starts_with("{")) {
    if (auto brace = rest.find('{'); brace != std::string_view::npos) rest = rest.substr(brace);
  }
  return decodeFirstValue(rest);
}

ReplyFields readReplyFields(const nlohmann::json& reply) {
  ReplyFields f;
  if (!reply.is_object()) return f;
  if (auto it = reply.find(GameConstants::API_KEY_PLAYERID); it != reply.end()) {
    if (it->is_string()) {
      const auto& id = it->get_ref<const std::string&>();
      bool plain = !id.empty() && id.size() <= MAX_PLAYER_ID;
      // Control characters spoil the id. As unsigned, bytes from 0x80 up pass, so UTF-8 text is
      // accepted.
      for (unsigned char ch : id) plain = plain && ch >= 0x20 && ch != 0x7f;
      if (plain) f.playerId = id;
    } else if (it->is_number()) {
      const double n = it->get<double>();
      if (std::isfinite(n) && std::fabs(n) < 1e15) f.playerId = formatNumber(n);
    }
  }
  // Only null and false mean not registered; any other value, even 0 or an empty text, counts as
  // registered.
  if (auto it = reply.find(GameConstants::API_REGISTERED); it != reply.end())
    f.registered = !it->is_null() && !(it->is_boolean() && !it->get<bool>());
  auto d = reply.find("defaults");
  // The id and flag read so far are returned even without defaults.
  if (d == reply.end() || !d->is_object()) return f;
  auto numeric = [&](const char* key) -> std::optional<double> {
    auto v = d->find(key);
    if (v == d->end()) return std::nullopt;
    auto n = numberFrom(*v);  // finite numbers and numeric text
    // -1 is treated like a missing value, so the caller keeps the setting it has.
    if (!n || *n == -1) return std::nullopt;
    return n;
  };
  f.perView = numeric(GameConstants::API_DEFAULT_EARNPERVIEW);
  f.playMin = numeric(GameConstants::API_DEFAULT_PLAYMIN);
  f.playMax = numeric(GameConstants::API_DEFAULT_PLAYMAX);
  f.maxViews = numeric(GameConstants::API_DEFAULT_MAXVIEWS);
  f.multiplier = numeric(GameConstants::API_MULTI);
  return f;
}

}  // namespace app
