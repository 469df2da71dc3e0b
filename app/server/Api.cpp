#include "app/server/Api.h"

#include <utility>

#include "app/core/App.h"
#include "app/server/Reply.h"
#include "engine/anim/Timers.h"
#include "engine/core/Runtime.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"
#include "engine/storage/BoundedJson.h"
#include "engine/util/Clock.h"
#include "protocol/Commands.h"

namespace app {

namespace {

// A params field as text: texts as they are, numbers in general notation, else empty.
std::string textField(const nlohmann::json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return {};
  return textFrom(params[key]).value_or("");
}

// The amount and coins fields go through here, so a missing one is sent as 0 and not left out.
std::string numberField(const nlohmann::json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return "0";
  return formatNumber(toNumber(params[key]));
}

// Shaped like a server reply with an error, so a callback can test "error" for both cases.
nlohmann::json failure(const char* error) { return {{"status", false}, {"error", error}}; }

// "cmd=NAME", the start of every command's payload.
std::string commandPart(const char* name) {
  return std::string(protocol::field::command) + "=" + name;
}

// "&NAME=VALUE" with `value` already encoded (or a number).
std::string fieldPart(const char* name, const std::string& value) {
  return std::string("&") + name + "=" + value;
}

std::string personFields(const nlohmann::json& params) {
  std::string out;
  for (const auto& f : protocol::kPersonFields)
    out += fieldPart(f.name, Utils::urlEncode(textField(params, f.name)));
  return out;
}

}  // namespace

Api::Api(App& app) : app_(app) {}

Api::~Api() = default;

std::string Api::endpoint() const { return app_.constants.baseUrl + GameConstants::API_URL; }

std::string Api::fixedFields() const {
  return std::string(protocol::field::key) + "=" + app_.constants.apiKey +
         fieldPart(protocol::field::playerId,
                   Utils::urlEncode(app_.constants.getPlayerID().value_or(""))) +
         fieldPart(protocol::field::platform, std::to_string(app_.utils.getPlatformCode())) +
         fieldPart(protocol::field::device, Utils::urlEncode(app_.utils.deviceDescription())) + "&";
}

int Api::sendAPICall(const std::string& command, const std::string& payload, ApiCallback callback,
                     engine::Owner owner, bool ownReplyOnly) {
  // A refused callback still sends its command: the server's side of it is not lost.
  if (callback && !engine::expectsOwner(owner, "server reply")) callback = nullptr;
  auto& rt = app_.rt;
  const int id = ++lastRequest_;
  sentAtMs_[id] = rt.clock().nowMs();
  timedOut_ = false;
  if (timeoutTimer_) rt.timers().cancel(timeoutTimer_);
  timedRequest_ = id;
  timeoutTimer_ = rt.timers().after(
      REQUEST_TIMEOUT_MS, [this](int) { onTimeout(); }, life_.owner());
  if (callback && ownReplyOnly) {
    const engine::TimerId timer = rt.timers().after(
        REQUEST_TIMEOUT_MS, [this, id](int) { onOwnTimeout(id); }, life_.owner());
    own_[id] = OwnWait{std::move(callback), std::move(owner), timer};
  } else if (callback) {
    pendingCallback_ = std::move(callback);
    pendingOwner_ = std::move(owner);
  }
  rt.native().setActivityIndicator(true);

  engine::HttpRequest req{
      .method = "POST",
      .url = endpoint() + command,
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept-Language", "en-US"}},
      .body = fixedFields() + payload,
      // The channel's own 60 s time-out reports first; a reply after it only stores its fields.
      .timeoutSeconds = 2 * REQUEST_TIMEOUT_MS / 1000,
      .maxReplyBytes = engine::kReplyLimits.maxBytes,
  };
  rt.http().request(
      std::move(req),
      // A failed connection has no text: it reaches the callback as an invalid response.
      [this, id](const engine::HttpReply& reply) {
        onServerReply(id, reply.isError ? std::string() : reply.body);
      },
      life_.owner());

  app_.log(std::string(GameConstants::APP_NAME) + " (network) command: " + command);
  app_.log("apiPath: " + endpoint());
  return id;
}

void Api::onTimeout() {
  timeoutTimer_ = {};
  timedOut_ = true;
  app_.rt.native().setActivityIndicator(false);
  // Every open request is at least as old as the timed one: a callback bound to one of them
  // has waited its 60 s too.
  if (auto cb = takeCallback()) cb(failure("server_timeout"));
}

void Api::onOwnTimeout(int request) {
  auto it = own_.find(request);
  if (it == own_.end()) return;
  OwnWait wait = std::move(it->second);
  own_.erase(it);
  if (engine::alive(wait.owner)) wait.callback(failure("server_timeout"));
}

void Api::setContactListener(std::function<void()> listener, engine::Owner owner) {
  if (listener && !engine::expectsOwner(owner, "server contact")) return;
  contactListener_ = std::move(listener);
  contactOwner_ = std::move(owner);
}

ApiCallback Api::takeCallback() {
  ApiCallback cb = std::exchange(pendingCallback_, nullptr);
  if (!engine::alive(std::exchange(pendingOwner_, {}))) return nullptr;
  return cb;
}

void Api::storeReplyFields(const nlohmann::json& reply) {
  auto& c = app_.constants;
  const GameConstants::SaveOnce once(c);
  const ReplyFields f = readReplyFields(reply);
  if (f.playerId) c.setPlayerID(*f.playerId);
  c.setHasRegistered(f.registered);
  if (f.perView) c.setEarnPerView(*f.perView);
  if (f.playMin) c.setPlayMin(*f.playMin);
  if (f.playMax) c.setPlayMax(*f.playMax);
  if (f.maxViews) c.setMaxViews(*f.maxViews);
  if (f.multiplier) c.setMultiplier(*f.multiplier);
}

void Api::onServerReply(int request, const std::optional<std::string>& text) {
  auto& rt = app_.rt;
  const auto sent = sentAtMs_.find(request);
  const bool late = sent == sentAtMs_.end() ||
                    rt.clock().nowMs() - sent->second >= REQUEST_TIMEOUT_MS ||
                    (timedOut_ && request <= timedRequest_);
  if (sent != sentAtMs_.end()) sentAtMs_.erase(sent);
  if (!late) {
    if (request == timedRequest_ && timeoutTimer_) {
      rt.timers().cancel(timeoutTimer_);
      timeoutTimer_ = {};
    }
    rt.native().setActivityIndicator(false);
  }

  app_.log("response: " + text.value_or(""));
  // Decoded once: the stored fields and the callback read the same value.
  std::optional<nlohmann::json> decoded = text ? decodeReply(*text) : std::nullopt;
  if (decoded && (decoded->is_object() || decoded->is_array())) storeReplyFields(*decoded);
  if (decoded && decoded->is_object() && contactListener_ && engine::alive(contactOwner_)) {
    auto listener = contactListener_;  // it may send requests, or replace itself
    listener();
  }
  if (auto it = own_.find(request); it != own_.end()) {
    // Its own reply, and no other callback's: a late one has already had its time-out.
    OwnWait wait = std::move(it->second);
    own_.erase(it);
    rt.timers().cancel(wait.timer);
    if (!engine::alive(wait.owner)) return;
    if (!text || text->empty())
      wait.callback(failure("invalid_server_response"));
    else
      wait.callback(decoded ? decoded : deliverableReply(*text));
    return;
  }
  if (late || !pendingCallback_) return;
  // Taken out before it runs, so a request the callback itself sends keeps its own callback.
  auto cb = takeCallback();
  if (!cb) return;
  if (!text || text->empty())
    cb(failure("invalid_server_response"));
  else
    cb(decoded ? decoded : deliverableReply(*text));
}

// Sends only the fixed fields; the reply still refreshes the stored settings.
void Api::pingServer(const nlohmann::json&) { sendAPICall("", "", {}, {}); }

void Api::pingServer(const nlohmann::json&, ApiCallback callback, engine::Owner owner) {
  sendAPICall("", "", std::move(callback), std::move(owner));
}

void Api::updatePlayerCoins(const nlohmann::json& params) { updatePlayerCoins(params, {}, {}); }

void Api::updatePlayerCoins(const nlohmann::json& params, ApiCallback callback,
                            engine::Owner owner) {
  // A report waited for is a report the caller marks delivered: only its own reply may say so.
  sendAPICall("",
              commandPart(protocol::command::coins) +
                  fieldPart(protocol::field::amount, numberField(params, "amount")),
              std::move(callback), std::move(owner), true);
}

void Api::getProducts(const nlohmann::json&, ApiCallback callback, engine::Owner owner) {
  sendAPICall("", commandPart(protocol::command::getProducts), std::move(callback),
              std::move(owner));
}

// The answer decides whether coins leave the balance: it must be this command's own reply.
void Api::addEntries(const nlohmann::json& params, ApiCallback callback, engine::Owner owner) {
  const std::string rid = textField(params, "rid");
  sendAPICall(
      "",
      commandPart(protocol::command::addEntries) +
          fieldPart(protocol::field::amount, numberField(params, "amount")) +
          fieldPart(protocol::field::productId, Utils::urlEncode(textField(params, "productID"))) +
          fieldPart(protocol::field::coins, numberField(params, "coins")) +
          (rid.empty() ? "" : fieldPart(protocol::field::requestId, Utils::urlEncode(rid))),
      std::move(callback), std::move(owner), true);
}

// The form's outcome must be this command's own reply, never that of a "getuser" still open.
void Api::registerUser(const nlohmann::json& params, ApiCallback callback, engine::Owner owner) {
  sendAPICall("", commandPart(protocol::command::registerPlayer) + personFields(params),
              std::move(callback), std::move(owner), true);
}

void Api::updateUser(const nlohmann::json& params, ApiCallback callback, engine::Owner owner) {
  sendAPICall("", commandPart(protocol::command::updatePlayer) + personFields(params),
              std::move(callback), std::move(owner), true);
}

void Api::watchedVideo(ApiCallback callback, engine::Owner owner) {
  sendAPICall("", commandPart(protocol::command::video), std::move(callback), std::move(owner));
}

void Api::boughtWorld(ApiCallback callback, engine::Owner owner, const std::string& world) {
  sendAPICall("",
              commandPart(protocol::command::boughtWorld) +
                  fieldPart(protocol::field::world, Utils::urlEncode(world)),
              std::move(callback), std::move(owner), true);
}

void Api::getUser(const nlohmann::json&, ApiCallback callback, engine::Owner owner) {
  sendAPICall("", commandPart(protocol::command::getUser), std::move(callback), std::move(owner));
}

}  // namespace app
