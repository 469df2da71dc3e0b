#include "services/Service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <variant>

#include "protocol/Commands.h"
#include "protocol/Form.h"
#include "services/Crypto.h"
#include "services/Media.h"
#include "services/Pages.h"

namespace services {

namespace {

using nlohmann::json;
using protocol::Form;
using protocol::formEncode;

// The player-facing texts of refused requests.
namespace msg {
constexpr const char* wrongKey = "This app may not use the server (wrong key).";
constexpr const char* unknownPlayer = "The server does not know this player.";
constexpr const char* tooLarge = "The request is too large.";
constexpr const char* unknownCommand = "The server does not know this command.";
constexpr const char* serverFailed = "The server could not save this. Please try again later.";
constexpr const char* notRegistered = "Please sign up first to enter prize drawings.";
constexpr const char* unknownProduct = "This prize is no longer available.";
constexpr const char* notEnoughCoins = "You do not have enough coins for these entries.";
constexpr const char* photoTooLarge = "error::File too large";
constexpr const char* tooManyRequests =
    "Too many requests from your network. Please wait a minute.";
constexpr const char* tooManyUploads =
    "error::Too many uploads from your network. Please try again later.";
constexpr const char* badBirth = "Please provide a correct birthday.";
constexpr const char* implausibleCoins =
    "The server cannot accept this balance: it is more than the game could have paid since the "
    "last one it received.";
constexpr const char* implausibleRemaining =
    "The coins left after these entries do not match the balance the server has.";
}  // namespace msg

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

// Numbers as the client reads them; whole values without a decimal point.
json number(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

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

// The request log's per-request notes: the handler fills them, the logger (same thread, after the
// response) writes them.
thread_local std::chrono::steady_clock::time_point requestStart;
thread_local std::string requestNote;
// The same request's facts for the structured log and the metrics, from fixed sets of names.
struct RequestFacts {
  std::string id;
  std::string command;
  std::string refusal;
  bool storeError = false;
};
thread_local RequestFacts facts;

// The game commands by name, for the log and metrics; anything else is "other".
std::string commandLabel(const std::optional<std::string>& cmd) {
  if (!cmd) return "ping";
  for (const char* k : protocol::kCommands) {
    if (*cmd == k) return k;
  }
  return "other";
}

// Why the store refused a command, for the metrics.
std::string refusalReason(StoreError e) {
  switch (e) {
    case StoreError::implausibleBalance:
      return "balance";
    case StoreError::notEnoughCoins:
      return "coins";
    case StoreError::failed:
      return "";
    default:
      return "validation";
  }
}

// A request id: the proxy's (nginx's $request_id) when it sent a plausible one, else a new one.
std::string requestId(const httplib::Request& req) {
  if (req.has_header("X-Request-Id")) {
    const std::string given = req.get_header_value("X-Request-Id");
    if (given.size() >= 8 && given.size() <= 64 &&
        std::all_of(given.begin(), given.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        })) {
      return given;
    }
  }
  thread_local std::mt19937_64 random{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(random()));
  return buf;
}

// An id the game gives a purchase: letters, digits, "-" and "_", at most 64; empty for none.
bool isRequestId(const std::string& id) {
  return id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_';
         });
}

// A refusal; it names the player when the request showed who it is. "retry" marks the server's
// own failure: the request may or may not have been carried out, and asking again is safe for
// the commands that carry a request id.
std::string errorReply(const std::string& message, const std::optional<PlayerState>& who) {
  if (message == msg::serverFailed) facts.storeError = true;  // every store failure says this
  json j = {{"status", false}, {"error", message}};
  if (message == msg::serverFailed) j["retry"] = true;
  if (who) {
    j["pid"] = who->pid;
    j["registered"] = who->registered;
  }
  return dump(j);
}

struct FieldError {
  std::string message;
};

// Reads a required field; the error names the field in the wire's own terms.
std::variant<std::string, FieldError> required(const Form& form, const char* name, size_t maxBytes,
                                               bool allowEmpty = false) {
  auto v = form.get(name);
  if (!v || (!allowEmpty && v->empty()))
    return FieldError{std::string("Missing field: ") + name + "."};
  if (v->size() > maxBytes) return FieldError{std::string("Field too long: ") + name + "."};
  return *v;
}

// Whole by its text: digits only (a "-" first where negatives are allowed), so that nothing is
// rounded into a whole number on the way.
std::variant<int64_t, FieldError> wholeNumber(const Form& form, const char* name, int64_t min) {
  auto v = form.get(name);
  if (!v || v->empty()) return FieldError{std::string("Missing field: ") + name + "."};
  const std::string& t = *v;
  const size_t digitsFrom = t[0] == '-' && min < 0 ? 1 : 0;
  const bool digitsOnly =
      t.size() > digitsFrom && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(digitsFrom),
                                           t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digitsOnly) return FieldError{std::string("Field ") + name + " must be a whole number."};
  int64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size() || n < min || n > protocol::kMaxWhole) {
    return FieldError{std::string("Field ") + name + " is out of range."};
  }
  return n;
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

// Keeps a log line on one line and free of terminal escapes.
std::string printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  return s;
}

// The path with every id (a run of 16 or more hex digits, as photo and player ids are) replaced
// by ":id", so that the log shows which route was asked for but not whose photo or player.
std::string routeShape(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && std::isxdigit(static_cast<unsigned char>(path[j]))) ++j;
    if (j - i >= 16) {
      out += ":id";
    } else {
      out.append(path, i, j - i);
      if (j < path.size()) out += path[j];
      ++j;
    }
    i = j;
  }
  return out;
}

// False, with the status set, when there is no picture to send: 404 for a missing one, 503 when
// the store failed (worth a retry).
bool found(const StoreResult<Picture>& pic, httplib::Response& res) {
  if (pic.ok()) return true;
  facts.storeError = pic.error == StoreError::failed;
  res.status = pic.error == StoreError::failed ? 503 : 404;
  return false;
}

std::string utcStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

Service::Service(Store& store, ServiceConfig config)
    : store_(store),
      config_(std::move(config)),
      apiLimiter_(config_.apiLimit),
      uploadLimiter_(config_.uploadLimit),
      pixelLimiter_(config_.pixelLimit),
      decodeGate_(config_.decodeSlots, config_.decodeWaiting) {
  if (config_.publicBaseUrl.empty() || config_.publicBaseUrl.back() != '/')
    config_.publicBaseUrl += '/';
}

std::string Service::clientAddress(const httplib::Request& req) const {
  if (config_.trustForwardedFor && req.has_header("X-Forwarded-For")) {
    std::string chain = req.get_header_value("X-Forwarded-For");
    std::string last =
        chain.substr(chain.rfind(',') == std::string::npos ? 0 : chain.rfind(',') + 1);
    const auto first = last.find_first_not_of(" \t");
    const auto end = last.find_last_not_of(" \t");
    if (first != std::string::npos) return last.substr(first, end - first + 1);
  }
  return req.remote_addr;
}

bool Service::take(RateLimiter& local, const char* name, const RateLimit& limit,
                   const std::string& address) {
  if (limit.perSecond <= 0) return true;
  if (auto shared = store_.takeToken(name, address, limit.perSecond, limit.burst)) return *shared;
  return local.take(address);
}

int64_t Service::now() const {
  return config_.clock ? config_.clock() : static_cast<int64_t>(std::time(nullptr));
}

// The game commands, one entry each. An entry decodes and checks its fields (a refusal then
// changes nothing, not even by creating a player) and gives back the store call; the reply's
// common part (status, pid, registered, defaults) is written once for all of them below.
namespace {

// What a command's check may read.
struct CommandInput {
  const Form& form;
  const Visit& visit;  // the pid is still empty for a new player; the store call gets the real one
  bool newPlayer;
  Store& store;
  const ServiceConfig& config;
  std::atomic<int64_t>& implausibleReports;
};

// A refusal before anything is written; `reason` names it in the metrics where it has one.
struct Refusal {
  std::string message;
  const char* reason = "";
};

Refusal invalid(std::string message) { return {std::move(message), "validation"}; }

// What a command's reply carries beside the common fields.
struct ReplyParts {
  json fields = json::object();
  std::string products;        // the "products" list, written by hand (see getProducts)
  std::string refusalMessage;  // a refusal's text where the store's error alone does not say it
};

using StoreCall = std::function<StoreResult<PlayerState>(Store&, const Visit&, ReplyParts&)>;
using Checked = std::variant<StoreCall, Refusal>;

struct CommandEntry {
  const char* name;  // the "cmd" value; nullptr for the start-up ping, which has none
  Checked (*check)(const CommandInput&);
};

Checked pingCommand(const CommandInput&) {
  return [](Store& store, const Visit& v, ReplyParts&) { return store.touch(v); };
}

Checked coinsCommand(const CommandInput& in) {
  auto amount = wholeNumber(in.form, protocol::field::amount, 0);
  if (auto* e = std::get_if<FieldError>(&amount)) return invalid(e->message);
  auto defaults = in.store.defaults();
  if (!defaults.ok()) return Refusal{msg::serverFailed};
  return [balance = std::get<int64_t>(amount), bound = earningBound(*defaults.value),
          &reports = in.implausibleReports](Store& store, const Visit& v, ReplyParts& reply) {
    auto r = store.setCoins(v, balance, bound);
    if (r.error == StoreError::implausibleBalance) {
      requestNote += " refused=balance total=" + std::to_string(++reports);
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
  if (auto* e = std::get_if<FieldError>(&world)) return invalid(e->message);
  return [w = std::get<std::string>(world)](Store& store, const Visit& v, ReplyParts&) {
    return store.addWorld(v, w);
  };
}

Checked personCommand(const CommandInput& in, bool update) {
  std::string values[protocol::kPersonFieldCount];
  for (size_t i = 0; i < protocol::kPersonFieldCount; ++i) {
    const auto& f = protocol::kPersonFields[i];
    auto v = required(in.form, f.name, f.maxBytes);
    if (auto* e = std::get_if<FieldError>(&v)) return invalid(e->message);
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
  if (auto* e = std::get_if<FieldError>(&amount)) return invalid(e->message);
  auto coins = wholeNumber(in.form, protocol::field::coins, 0);
  if (auto* e = std::get_if<FieldError>(&coins)) return invalid(e->message);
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
      list += dump(p);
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
      defaultsJson = dump(defaultsObject(d));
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
  std::string out = dump(j);
  if (!parts.products.empty()) {
    out.pop_back();  // the closing brace
    out += ",\"products\":" + parts.products + "}";
  }
  return out;
}

}  // namespace

std::string Service::handleApi(const std::string& body) {
  if (body.size() > config_.maxApiBody) {
    facts.refusal = "too_large";
    return errorReply(msg::tooLarge, std::nullopt);
  }
  const Form form = Form::parse(body);

  auto key = form.get(protocol::field::key);
  if (!key || !sameSecret(*key, config_.apiKey)) {
    facts.refusal = "key";
    return errorReply(msg::wrongKey, std::nullopt);
  }

  auto refuse = [](const Refusal& r) {
    if (*r.reason) facts.refusal = r.reason;
    return errorReply(r.message, std::nullopt);
  };
  auto plat = wholeNumber(form, protocol::field::platform, -1);
  if (auto* e = std::get_if<FieldError>(&plat)) return refuse(invalid(e->message));
  if (std::get<int64_t>(plat) > 2) return refuse(invalid("Field plat is out of range."));
  auto did = required(form, protocol::field::device, protocol::kMaxDeviceBytes, true);
  if (auto* e = std::get_if<FieldError>(&did)) return refuse(invalid(e->message));

  Visit visit{form.get(protocol::field::playerId).value_or(""),
              static_cast<int>(std::get<int64_t>(plat)), std::get<std::string>(did), now()};
  const bool newPlayer = visit.pid.empty();
  if (!newPlayer && !isHexId(visit.pid)) return errorReply(msg::unknownPlayer, std::nullopt);

  const auto cmd = form.get(protocol::field::command);
  requestNote = cmd ? "cmd=" + (cmd->size() <= 16 ? formEncode(*cmd) : std::string("?")) : "ping";
  facts.command = commandLabel(cmd);

  const CommandEntry* entry = findCommand(cmd);
  if (!entry) return refuse(invalid(msg::unknownCommand));
  Checked checked =
      entry->check(CommandInput{form, visit, newPlayer, store_, config_, implausibleReports_});
  if (auto* r = std::get_if<Refusal>(&checked)) return refuse(*r);
  const StoreCall& call = std::get<StoreCall>(checked);

  std::optional<PlayerState> who;
  if (newPlayer) {
    auto id = randomHexId(16);
    if (!id) return errorReply(msg::serverFailed, std::nullopt);
    visit.pid = *id;
    auto created = store_.createPlayer(visit);
    if (!created.ok()) return errorReply(msg::serverFailed, std::nullopt);
    who = created.value;
  }
  ReplyParts parts;
  auto result = call(store_, visit, parts);
  if (!result.ok()) {
    facts.refusal = refusalReason(result.error);
    // Tell a known player who they are even when refusing: the client stores "registered" from
    // every reply and would otherwise forget that the player signed up.
    if (result.error != StoreError::unknownPlayer && !who) {
      if (auto t = store_.peek(visit.pid); t.ok()) who = t.value;
    }
    return errorReply(
        parts.refusalMessage.empty() ? storeMessage(result.error) : parts.refusalMessage,
        result.error == StoreError::unknownPlayer ? std::nullopt : who);
  }
  who = result.value;
  auto defaults = store_.defaults();
  if (!defaults.ok()) return errorReply(msg::serverFailed, who);
  return successReply(*who, *defaults.value, parts);
}

std::string Service::handleUpload(const std::string& body, const std::string& from) {
  static const std::string prefix = "image_file=";
  if (body.compare(0, prefix.size(), prefix) != 0) return "error::The upload was not understood.";
  std::string_view b64 = std::string_view(body).substr(prefix.size());
  if (b64.empty()) return "error::The photo is empty.";
  if (b64.size() / 4 * 3 > config_.maxPhotoBytes + 2) return msg::photoTooLarge;
  auto bytes = base64Decode(b64);
  if (!bytes) return "error::The photo could not be read. Please try again.";
  if (bytes->size() > config_.maxPhotoBytes) return msg::photoTooLarge;
  const auto problemMessage = [&](PhotoProblem problem) -> std::string {
    switch (problem) {
      case PhotoProblem::notPicture:
        return "error::The file is not a JPEG or PNG picture.";
      case PhotoProblem::undecodable:
      case PhotoProblem::implausible:
        return "error::The picture is damaged and could not be read.";
      case PhotoProblem::tooLarge:
        break;
    }
    char megapixels[32];
    std::snprintf(megapixels, sizeof megapixels, "%.1f",
                  static_cast<double>(config_.maxPhotoPixels) / 1e6);
    return "error::The picture is too big: at most " + std::to_string(config_.maxPhotoSide) +
           " pixels wide and high and " + megapixels + " million pixels in all.";
  };
  // Everything that costs a decode is decided from the header first.
  auto size = checkPicture(*bytes, {config_.maxPhotoSide, config_.maxPhotoPixels});
  if (auto* problem = std::get_if<PhotoProblem>(&size)) return problemMessage(*problem);
  const auto& s = std::get<PictureSize>(size);
  if (!pixelLimiter_.take(from, RateLimiter::Clock::now(),
                          static_cast<double>(s.width) * s.height / 1e6)) {
    requestNote = "refused=pixels";
    return msg::tooManyUploads;
  }
  auto turn = decodeGate_.enter();
  if (!turn) {
    requestNote = "refused=busy";
    return "error::The server is busy. Please try again in a minute.";
  }
  auto clean = reencodePhoto(*bytes, config_.maxPhotoSide);
  turn.reset();
  if (auto* problem = std::get_if<PhotoProblem>(&clean)) return problemMessage(*problem);
  auto id = randomHexId(16);
  if (!id) return "error::The server could not store the photo. Please try again later.";
  auto saved =
      store_.addPhoto(*id, std::get<CleanPhoto>(clean).picture, now(), config_.photoRetention);
  if (!saved.ok()) {
    facts.storeError = true;
    return "error::The server could not store the photo. Please try again later.";
  }
  return "success::" + *id;
}

void Service::mount(httplib::Server& server) {
  // The largest body any route takes: a photo in Base64 and its field name.
  server.set_payload_max_length(config_.maxPhotoBytes / 3 * 4 + 64);

  auto api = [this](const httplib::Request& req, httplib::Response& res) {
    if (!take(apiLimiter_, "api", config_.apiLimit, clientAddress(req))) {
      requestNote = "refused=rate";
      facts.refusal = "rate";
      res.set_content(errorReply(msg::tooManyRequests, std::nullopt),
                      "application/json; charset=utf-8");
      return;
    }
    res.set_content(handleApi(req.body), "application/json; charset=utf-8");
  };
  server.Post("/pailpop-api/", api);
  server.Post("/pailpop-api", api);

  server.Get("/pailpop-api/prizestxt.asp", [this](const httplib::Request&, httplib::Response& res) {
    auto text = store_.prizeText();
    if (!text.ok()) {
      res.status = 503;
      res.set_content("", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(*text.value, "text/plain; charset=utf-8");
  });

  server.Get(R"(/pailpop-api/pictures/(\d{1,18}))",
             [this](const httplib::Request& req, httplib::Response& res) {
               auto pic = store_.productPicture(std::stoll(req.matches[1].str()));
               if (!found(pic, res)) return;
               res.set_header("Cache-Control", "no-cache");
               res.set_header("X-Content-Type-Options", "nosniff");
               res.set_content(pic.value->bytes, pic.value->mime.c_str());
             });

  server.Get("/frothify/conntest.asp", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("YES", "text/plain");
  });
  // Read through a content reader: the library caps bodies sent as form data (the client's
  // default type for this upload) far below a photo's size, but not streamed ones.
  server.Post("/frothify/process.php", [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
    const std::string from = clientAddress(req);
    if (!take(uploadLimiter_, "upload", config_.uploadLimit, from) ||
        !take(apiLimiter_, "api", config_.apiLimit, from)) {
      // Refused before the body is read, which then cannot be followed by another request.
      requestNote = "refused=rate";
      facts.refusal = "rate";
      res.set_header("Connection", "close");
      res.set_content(msg::tooManyUploads, "text/plain; charset=utf-8");
      return;
    }
    if (req.is_multipart_form_data()) {
      // The game sends the field as a form body; a multipart one is left unread, so the
      // connection cannot carry another request.
      res.set_header("Connection", "close");
      res.set_content("error::The upload was not understood.", "text/plain; charset=utf-8");
      return;
    }
    std::string body;
    bool slow = false;
    const auto started = std::chrono::steady_clock::now();
    bool complete = reader([&](const char* data, size_t length) {
      body.append(data, length);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      slow = seconds > config_.slowUploadGraceSeconds &&
             static_cast<double>(body.size()) < seconds * config_.minUploadBytesPerSecond;
      return !slow;
    });
    if (slow) {
      requestNote = "refused=slow";
      facts.refusal = "slow";
      res.set_header("Connection", "close");
      res.set_content("error::The upload was too slow. Please try again on a better connection.",
                      "text/plain; charset=utf-8");
      return;
    }
    if (!complete) {
      // The library stops reading at the body limit and marks the reply 413; the game reads the
      // refusal from the body, like every other one.
      res.status = 200;
      facts.refusal = "too_large";
      res.set_header("Connection", "close");
      res.set_content(msg::photoTooLarge, "text/plain; charset=utf-8");
      return;
    }
    std::string reply = handleUpload(body, from);
    if (reply.rfind("error::", 0) == 0 && !facts.storeError) facts.refusal = "validation";
    res.set_content(reply, "text/plain; charset=utf-8");
  });
  server.Get(R"(/frothified/([0-9a-f]{32})/)", [this](const httplib::Request& req,
                                                      httplib::Response& res) {
    const std::string id = req.matches[1].str();
    auto pic = store_.photo(id);
    if (!found(pic, res)) return;
    // The page needs its own picture and inline style, nothing else: no scripts, frames or forms.
    res.set_header(
        "Content-Security-Policy",
        "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    const auto size = pictureSize(pic.value->bytes);
    res.set_content(
        photoPage(id, config_.publicBaseUrl, size ? size->width : 0, size ? size->height : 0),
        "text/html; charset=utf-8");
  });
  server.Get(R"(/frothified/([0-9a-f]{32}))",
             [](const httplib::Request& req, httplib::Response& res) {
               res.set_redirect("/frothified/" + req.matches[1].str() + "/", 301);
             });
  server.Get(R"(/frothified/([0-9a-f]{32})/photo)",
             [this](const httplib::Request& req, httplib::Response& res) {
               auto pic = store_.photo(req.matches[1].str());
               if (!found(pic, res)) return;
               res.set_header("X-Content-Type-Options", "nosniff");
               res.set_header("Cache-Control", "public, max-age=31536000, immutable");
               res.set_content(pic.value->bytes, pic.value->mime.c_str());
             });

  auto page = [](std::string (*make)()) {
    return [make](const httplib::Request&, httplib::Response& res) {
      res.set_content(make(), "text/html; charset=utf-8");
    };
  };
  server.Get("/page/143/terms_of_use/", page(&termsOfUsePage));
  server.Get("/page/127/privacy-policy/", page(&privacyPolicyPage));

  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const bool api = req.path.rfind("/pailpop-api", 0) == 0;
    const bool photo = req.path.rfind("/frothify/", 0) == 0;
    if (res.status == 413 && api) {
      res.status = 200;  // the game reads the refusal from the JSON
      res.set_content(errorReply(msg::tooLarge, std::nullopt), "application/json; charset=utf-8");
    } else if (res.status == 413 && photo) {
      res.status = 200;
      res.set_content(msg::photoTooLarge, "text/plain; charset=utf-8");
    } else if (res.status == 404) {
      res.set_content(notFoundPage(), "text/html; charset=utf-8");
    } else {
      res.set_content("Error " + std::to_string(res.status), "text/plain; charset=utf-8");
    }
  });

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    requestStart = std::chrono::steady_clock::now();
    requestNote.clear();
    facts = {requestId(req), "", "", false};
    res.set_header("X-Request-Id", facts.id);
    if (config_.stopping && config_.stopping->load()) res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (config_.log || config_.observe) {
    server.set_logger([log = config_.log, observe = config_.observe](const httplib::Request& req,
                                                                     const httplib::Response& res) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart)
              .count();
      if (observe) {
        RequestRecord r;
        r.id = facts.id;
        r.method = req.method == "GET" || req.method == "POST" || req.method == "HEAD" ? req.method
                                                                                       : "other";
        r.route = routeLabel(req.path);
        if (r.route == "/pailpop-api/") r.command = facts.command;
        r.status = res.status;
        r.seconds = ms / 1000;
        // Uploads are read through a content reader and leave req.body empty.
        r.inBytes = req.body.size();
        if (const std::string length = req.get_header_value("Content-Length"); !length.empty()) {
          std::from_chars(length.data(), length.data() + length.size(), r.inBytes);
        }
        r.outBytes = res.body.size();
        r.refusal = facts.refusal;
        r.storeError = facts.storeError;
        observe(r);
      }
      if (!log) return;
      // The route only: no query, body, address, key, nor a photo's or player's id.
      char timing[32];
      std::snprintf(timing, sizeof timing, "%.2fms", ms);
      std::string path = routeShape(req.path);
      path = printable(path.size() > 80 ? path.substr(0, 80) + "..." : path);
      std::string line =
          utcStamp() + " " + printable(req.method) + " " + path + " " + std::to_string(res.status) +
          " in=" +
          printable(req.has_header("Content-Length") ? req.get_header_value("Content-Length")
                                                     : "0") +
          " out=" + std::to_string(res.body.size()) + " " + timing;
      if (!requestNote.empty()) line += " " + requestNote;
      log(line);
    });
  }
}

}  // namespace services
