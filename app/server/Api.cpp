#include "app/server/Api.h"

#include <sstream>
#include <utility>

#include "app/core/App.h"
#include "engine/anim/Timers.h"
#include "engine/core/Runtime.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"

namespace app {

namespace {

// A params field as text: texts as they are, numbers in general notation, else empty.
std::string textField(const nlohmann::json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return {};
  return textFrom(params[key]).value_or("");
}

std::string numberField(const nlohmann::json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return "0";
  return formatNumber(toNumber(params[key]));
}

nlohmann::json failure(const char* error) { return {{"status", false}, {"error", error}}; }

// The whole text as one JSON value, or nothing.
std::optional<nlohmann::json> decodeStrict(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The first complete JSON value of the text; what follows it is ignored.
std::optional<nlohmann::json> decodeFirstValue(const std::string& text) {
  std::istringstream in(text);
  nlohmann::json j;
  try {
    in >> j;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return j;
}

// A reply with text before its JSON (a notice, a stray byte): cut at "[{" when there is one,
// else at the first "{". Only for text that does not decode as sent: cutting a valid reply at
// "[{" would hand the callback an inner list instead of the object that contains it.
std::optional<nlohmann::json> decodeAfterLeadingText(std::string rest) {
  if (auto at = rest.find("[{"); at != std::string::npos) {
    rest = rest.substr(at);
  } else if (!rest.starts_with("{")) {
    if (auto brace = rest.find('{'); brace != std::string::npos) rest = rest.substr(brace);
  }
  return decodeFirstValue(rest);
}

std::string personFields(const nlohmann::json& params) {
  std::string out;
  for (const char* key : {"first", "last", "email", "phone", "birth", "country"})
    out += std::string("&") + key + "=" + Utils::urlEncode(textField(params, key));
  return out;
}

}  // namespace

Api::Api(App& app) : app_(app) {}

Api::~Api() = default;

std::string Api::endpoint() const {
  return app_.constants.BASE_URL + GameConstants::API_URL;
}

std::string Api::fixedFields() const {
  return "k=" + app_.constants.API_KEY + "&" + GameConstants::API_KEY_PLAYERID + "=" +
         app_.constants.getPlayerID().value_or("") + "&plat=" +
         std::to_string(app_.utils.getPlatformCode()) + "&" + GameConstants::API_KEY_DEVICE + "=" +
         Utils::urlEncode(app_.utils.deviceDescription()) + "&";
}

void Api::sendAPICall(const std::string& command, const std::string& payload, ApiCallback callback) {
  auto& rt = app_.rt;
  timedOut_ = false;
  if (timeoutTimer_) rt.timers().cancel(timeoutTimer_);
  timeoutTimer_ = rt.timers().after(
      REQUEST_TIMEOUT_MS,
      [this](int) {
        timeoutTimer_ = 0;
        timedOut_ = true;
        onServerReply(std::nullopt, true);
      },
      {.owner = life_.watch()});
  if (callback) pendingCallback_ = std::move(callback);
  rt.native().setActivityIndicator(true);

  engine::HttpRequest req{
      .method = "POST",
      .url = endpoint() + command,
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept-Language", "en-US"}},
      .body = fixedFields() + payload,
      // The channel's own 60 s time-out reports first; the transfer itself is not cut short.
      .timeoutSeconds = 2 * REQUEST_TIMEOUT_MS / 1000,
  };
  rt.http().request(
      std::move(req),
      // A failed connection has no text: it reaches the callback as an invalid response.
      [this](const engine::HttpReply& reply) { onServerReply(reply.isError ? std::string() : reply.body); },
      life_.watch());

  app_.Log(std::string(GameConstants::APP_NAME) + " (network) command: " + command);
  app_.Log("apiPath: " + endpoint());
}

void Api::storeReplyFields(const nlohmann::json& reply) {
  auto& c = app_.constants;
  if (reply.is_object() && reply.contains(GameConstants::API_KEY_PLAYERID)) {
    const auto& pid = reply[GameConstants::API_KEY_PLAYERID];
    if (pid.is_string() && !pid.get<std::string>().empty()) c.setPlayerID(pid.get<std::string>());
    if (pid.is_number()) c.setPlayerID(formatNumber(pid.get<double>()));
  }
  if (reply.is_object() && reply.contains(GameConstants::API_REGISTERED))
    c.setHasRegistered(reply[GameConstants::API_REGISTERED]);
  else
    c.setHasRegistered(false);
  if (!reply.is_object() || !reply.contains("defaults") || !reply["defaults"].is_object()) return;
  const auto& d = reply["defaults"];
  // A default of -1 means "none"; non-numeric values are ignored.
  auto numeric = [&](const char* key) -> std::optional<double> {
    if (!d.contains(key)) return std::nullopt;
    auto n = numberFrom(d[key]);
    if (!n || *n == -1) return std::nullopt;
    return n;
  };
  if (auto n = numeric(GameConstants::API_DEFAULT_EARNPERVIEW)) c.setEarnPerView(*n);
  if (auto n = numeric(GameConstants::API_DEFAULT_PLAYMIN)) c.setPlayMin(*n);
  if (auto n = numeric(GameConstants::API_DEFAULT_PLAYMAX)) c.setPlayMax(*n);
  if (auto n = numeric(GameConstants::API_DEFAULT_MAXVIEWS)) c.setMaxViews(*n);
  if (auto n = numeric(GameConstants::API_MULTI)) c.setMultiplier(*n);
}

void Api::onServerReply(const std::optional<std::string>& text, bool timedOut) {
  auto& rt = app_.rt;
  if (timeoutTimer_) rt.timers().cancel(timeoutTimer_);
  timeoutTimer_ = 0;
  rt.native().setActivityIndicator(false);

  app_.Log("response: " + text.value_or(""));
  // Decoded once: the stored fields and the callback read the same value.
  std::optional<nlohmann::json> decoded = text ? decodeStrict(*text) : std::nullopt;
  if (decoded && (decoded->is_object() || decoded->is_array())) storeReplyFields(*decoded);
  if (!pendingCallback_) return;
  // Taken out before it runs, so a request the callback itself sends keeps its own callback.
  auto cb = std::exchange(pendingCallback_, nullptr);
  if (timedOut)
    cb(failure("server_timeout"));
  else if (!text || text->empty())
    cb(failure("invalid_server_response"));
  else
    cb(decoded ? decoded : decodeAfterLeadingText(*text));
}

void Api::pingServer(const nlohmann::json&, ApiCallback callback) {
  sendAPICall("", "", std::move(callback));
}

void Api::updatePlayerCoins(const nlohmann::json& params, ApiCallback callback) {
  sendAPICall("", "cmd=coins&amount=" + numberField(params, "amount"), std::move(callback));
}

void Api::getProducts(const nlohmann::json&, ApiCallback callback) {
  sendAPICall("", "cmd=getProd", std::move(callback));
}

void Api::addEntries(const nlohmann::json& params, ApiCallback callback) {
  sendAPICall("",
              "cmd=addEnt&amount=" + numberField(params, "amount") +
                  "&prodId=" + textField(params, "productID") + "&coins=" + numberField(params, "coins"),
              std::move(callback));
}

void Api::registerUser(const nlohmann::json& params, ApiCallback callback) {
  sendAPICall("", "cmd=register" + personFields(params), std::move(callback));
}

void Api::updateUser(const nlohmann::json& params, ApiCallback callback) {
  sendAPICall("", "cmd=update" + personFields(params), std::move(callback));
}

void Api::watchedVideo(ApiCallback callback) { sendAPICall("", "cmd=video", std::move(callback)); }

void Api::boughtWorld(ApiCallback callback, const std::string& world) {
  sendAPICall("", std::string("cmd=boughtworld&") + GameConstants::API_WORLD + "=" + Utils::urlEncode(world),
              std::move(callback));
}

void Api::getUser(const nlohmann::json&, ApiCallback callback) {
  sendAPICall("", "cmd=getuser", std::move(callback));
}

}  // namespace app
