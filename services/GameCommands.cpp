#include "services/GameCommands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <regex>

#include "protocol/Commands.h"
#include "services/Crypto.h"

namespace services::commands {

using nlohmann::json;
using protocol::formEncode;

namespace {

// Numbers as the client reads them; whole values without a decimal point.
json number(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

// What the game can pay at most, from the defaults it was sent: every animal once per half-day
// time block, each round at the highest pay and doubled by a video, and between two rounds as many
// rewarded videos as allowed (the count starts again after a round). The allowance starts with
// the game's opening balance, two time blocks of rounds (a report may fall on either side of a
// block's start, in whatever time zone the player is) and one round's videos.
constexpr double kAnimals = 24;
constexpr double kTimeBlockSeconds = 12 * 3600;
constexpr double kOpeningBalance = 10000;

EarningBound earningBound(const Defaults& d) {
  const double videos = std::max(0.0, d.maxViews) * std::max(0.0, d.perView);
  const double round = 2 * std::max(0.0, d.playMax) * std::max(1.0, d.multiplier) + videos;
  return {kAnimals * round / kTimeBlockSeconds, kOpeningBalance + 2 * kAnimals * round + videos};
}

json defaultsObject(const Defaults& d) {
  return {{"perView", number(d.perView)},
          {"playMin", number(d.playMin)},
          {"playMax", number(d.playMax)},
          {"maxViews", number(d.maxViews)},
          {"multiplier", number(d.multiplier)}};
}

// An id the game gives a purchase: letters, digits, "-" and "_", at most 64; empty for none.
bool isRequestId(const std::string& id) {
  return id.size() <= protocol::kMaxRequestIdBytes &&
         std::all_of(id.begin(), id.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

int utcYear(int64_t at) {
  std::time_t t = static_cast<std::time_t>(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

// What the game's own form lets through: month 1 to 12, day 1 to 31 (so 2/31 passes, as it does
// there), a four-digit year from 1905 to this year; one year more for players whose new year
// has begun before the server's.
bool isBirthDate(const std::string& s, int64_t now) {
  static const std::regex re(R"((\d{1,2})/(\d{1,2})/(\d{4}))");
  std::smatch m;
  if (!std::regex_match(s, m, re)) return false;
  const int month = std::stoi(m[1].str()), day = std::stoi(m[2].str()),
            year = std::stoi(m[3].str());
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1905 &&
         year <= utcYear(now) + 1;
}

Checked pingCommand(const CommandInput&) {
  return [](Store& store, const Visit& v, ReplyParts&) { return store.touch(v); };
}

Checked coinsCommand(const CommandInput& in) {
  auto amount = wholeNumber(in.form, protocol::field::amount, 0);
  if (auto* e = std::get_if<Refusal>(&amount)) return *e;
  auto defaults = in.store.defaults();
  if (!defaults.ok()) return Refusal{msg::serverFailed};
  return [balance = std::get<int64_t>(amount), bound = earningBound(*defaults.value),
          &reports = in.implausibleReports](Store& store, const Visit& v, ReplyParts& reply) {
    auto r = store.setCoins(v, balance, bound);
    if (r.error == StoreError::implausibleBalance) {
      reply.note = " refused=balance total=" + std::to_string(++reports);
      reply.refusalMessage = msg::implausibleCoins;
    }
    return r;
  };
}

Checked videoCommand(const CommandInput&) {
  return [](Store& store, const Visit& v, ReplyParts&) { return store.addVideo(v); };
}

Checked boughtWorldCommand(const CommandInput& in) {
  auto world = required(in.form, protocol::field::world, protocol::kMaxWorldBytes);
  if (auto* e = std::get_if<Refusal>(&world)) return *e;
  return [w = std::get<std::string>(world)](Store& store, const Visit& v, ReplyParts&) {
    return store.addWorld(v, w);
  };
}

Checked personCommand(const CommandInput& in, bool update) {
  std::string values[protocol::kPersonFieldCount];
  for (size_t i = 0; i < protocol::kPersonFieldCount; ++i) {
    const auto& f = protocol::kPersonFields[i];
    auto v = required(in.form, f.name, f.maxBytes);
    if (auto* e = std::get_if<Refusal>(&v)) return *e;
    values[i] = std::get<std::string>(v);
  }
  if (!isBirthDate(values[protocol::kPersonBirth], in.visit.at)) return invalid(msg::badBirth);
  if (update && in.newPlayer) return Refusal{msg::notRegistered};
  Registration r{values[0], values[1], values[2], values[3], values[4], values[5]};
  return [r, update](Store& store, const Visit& v, ReplyParts&) {
    return store.saveRegistration(v, r, update);
  };
}

Checked registerCommand(const CommandInput& in) { return personCommand(in, false); }
Checked updateCommand(const CommandInput& in) { return personCommand(in, true); }

Checked addEntriesCommand(const CommandInput& in) {
  auto amount = wholeNumber(in.form, protocol::field::amount, 1);
  if (auto* e = std::get_if<Refusal>(&amount)) return *e;
  auto coins = wholeNumber(in.form, protocol::field::coins, 0);
  if (auto* e = std::get_if<Refusal>(&coins)) return *e;
  const auto prod = in.form.get(protocol::field::productId).value_or("");
  int64_t productId = 0;
  auto [p, ec] = std::from_chars(prod.data(), prod.data() + prod.size(), productId);
  if (prod.empty() || ec != std::errc() || p != prod.data() + prod.size() || productId <= 0) {
    return Refusal{msg::unknownProduct};
  }
  if (in.newPlayer) return Refusal{msg::notRegistered};
  // The game's id of this purchase: a repeat of it is answered as the first, never bought
  // twice. A game that sends none is served as before.
  const std::string rid = in.form.get(protocol::field::requestId).value_or("");
  if (!isRequestId(rid)) return invalid("Field rid is not a request id.");
  // The balance before paying counts as a report under the same bound as "coins", so a
  // player whose earlier report never arrived can still spend what the game holds.
  auto defaults = in.store.defaults();
  if (!defaults.ok()) return Refusal{msg::serverFailed};
  return [order = EntriesOrder{productId, std::get<int64_t>(amount), std::get<int64_t>(coins),
                               earningBound(*defaults.value), rid}](
             Store& store, const Visit& v, ReplyParts&) { return store.addEntries(v, order); };
}

Checked getProductsCommand(const CommandInput& in) {
  return [&config = in.config](Store& store, const Visit& v,
                               ReplyParts& reply) -> StoreResult<PlayerState> {
    auto offers = store.offers(v);
    if (!offers.ok()) return StoreResult<PlayerState>::fail(offers.error);
    // The client cuts a reply at the first "[{", so the list opens with "[ " and every text is
    // form-encoded (no bracket or brace survives inside a value).
    std::string& list = reply.products;
    list = "[ ";
    bool first = true;
    for (const Offer& o : offers.value->offers) {
      json p = {{"id", o.product.id},
                {"name", formEncode(o.product.name)},
                {"entries", o.entries},
                {"coins", o.product.coinsPerEntry},
                {"descr", formEncode(o.product.description)},
                {"rules", formEncode(o.product.rules)}};
      if (o.product.hasPicture) {
        p["image"] = formEncode(config.publicBaseUrl + protocol::kApiPath + "pictures/" +
                                std::to_string(o.product.id));
      }
      if (!first) list += ", ";
      list += dumpJson(p);
      first = false;
    }
    list += " ]";
    return {offers.value->state, StoreError::none};
  };
}

Checked getUserCommand(const CommandInput&) {
  return [](Store& store, const Visit& v, ReplyParts& reply) -> StoreResult<PlayerState> {
    auto rec = store.player(v);
    if (!rec.ok()) return StoreResult<PlayerState>::fail(rec.error);
    if (const auto& r = rec.value->registration) {
      const std::string* values[] = {&r->first, &r->last,  &r->email,
                                     &r->phone, &r->birth, &r->country};
      for (size_t i = 0; i < protocol::kPersonFieldCount; ++i)
        reply.fields[protocol::kPersonFields[i].replyName] = formEncode(*values[i]);
    }
    return {rec.value->state, StoreError::none};
  };
}

const CommandEntry kCommandTable[] = {
    {nullptr, pingCommand},
    {protocol::command::coins, coinsCommand},
    {protocol::command::video, videoCommand},
    {protocol::command::boughtWorld, boughtWorldCommand},
    {protocol::command::registerPlayer, registerCommand},
    {protocol::command::updatePlayer, updateCommand},
    {protocol::command::addEntries, addEntriesCommand},
    {protocol::command::getProducts, getProductsCommand},
    {protocol::command::getUser, getUserCommand},
};

}  // namespace

std::string storeMessage(StoreError e) {
  switch (e) {
    case StoreError::implausibleBalance:
      return msg::implausibleRemaining;
    case StoreError::unknownPlayer:
      return msg::unknownPlayer;
    case StoreError::unknownProduct:
      return msg::unknownProduct;
    case StoreError::notRegistered:
      return msg::notRegistered;
    case StoreError::notEnoughCoins:
      return msg::notEnoughCoins;
    default:
      return msg::serverFailed;
  }
}

std::string dumpJson(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::variant<std::string, Refusal> required(const protocol::Form& form, const char* name,
                                            size_t maxBytes, bool allowEmpty) {
  auto v = form.get(name);
  if (!v || (!allowEmpty && v->empty()))
    return invalid(std::string("Missing field: ") + name + ".");
  if (v->size() > maxBytes) return invalid(std::string("Field too long: ") + name + ".");
  return *v;
}

std::variant<int64_t, Refusal> wholeNumber(const protocol::Form& form, const char* name,
                                           int64_t min) {
  auto v = form.get(name);
  if (!v || v->empty()) return invalid(std::string("Missing field: ") + name + ".");
  const std::string& t = *v;
  const size_t digitsFrom = t[0] == '-' && min < 0 ? 1 : 0;
  const bool digitsOnly =
      t.size() > digitsFrom && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(digitsFrom),
                                           t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digitsOnly) return invalid(std::string("Field ") + name + " must be a whole number.");
  int64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size() || n < min || n > protocol::kMaxWhole) {
    return invalid(std::string("Field ") + name + " is out of range.");
  }
  return n;
}

const CommandEntry* findCommand(const std::optional<std::string>& cmd) {
  for (const auto& entry : kCommandTable) {
    if (cmd ? entry.name && *cmd == entry.name : !entry.name) return &entry;
  }
  return nullptr;
}

// The reply to a command the store carried out.
std::string successReply(const PlayerState& who, const Defaults& d, const ReplyParts& parts) {
  if (parts.fields.empty() && isHexId(who.pid)) {
    // The reply to nearly every request, written directly in the library's own order (keys
    // sorted), with the defaults serialised once for as long as they stay the same.
    thread_local std::optional<Defaults> cachedFor;
    thread_local std::string defaultsJson;
    if (cachedFor != d) {
      defaultsJson = dumpJson(defaultsObject(d));
      cachedFor = d;
    }
    std::string out;
    out.reserve(96 + defaultsJson.size() + who.pid.size() + parts.products.size());
    out += "{\"defaults\":";
    out += defaultsJson;
    out += ",\"error\":\"\",\"pid\":\"";
    out += who.pid;  // hex digits: nothing to escape
    out += who.registered ? "\",\"registered\":true" : "\",\"registered\":false";
    out += ",\"status\":true";
    if (!parts.products.empty()) {
      out += ",\"products\":";
      out += parts.products;
    }
    out += '}';
    return out;
  }
  json j = {{"status", true},
            {"error", ""},
            {"pid", who.pid},
            {"registered", who.registered},
            {"defaults", defaultsObject(d)}};
  for (const auto& [k, v] : parts.fields.items()) j[k] = v;
  std::string out = dumpJson(j);
  if (!parts.products.empty()) {
    out.pop_back();  // the closing brace
    out += ",\"products\":" + parts.products + "}";
  }
  return out;
}

}  // namespace services::commands
