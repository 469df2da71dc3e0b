#pragma once
// The one channel to the game server: form-encoded POSTs to BASE_URL + "pailpop-api/", JSON
// replies. Requests go out at once and may overlap; there is one pending callback and one
// 60-second time-out, which times the latest request. Every reply that decodes stores the typed
// player id, registered flag and server defaults in the settings box. A reply that comes after
// its own request's 60 s only stores those: it reaches no callback and stops no newer request's
// time-out. The commands whose answer decides money or a registration ("addEnt", a "coins" or
// "boughtworld" report that is waited for, "register", "update") wait for their own reply, with
// a time-out of their own: no other request's reply reaches them, and theirs reaches no other
// callback. The API key and the body are never written to the console.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/util/Handle.h"
#include "engine/util/Lifetime.h"

namespace app {

struct App;

// Receives the decoded reply; {status:false, error:"server_timeout"} when nothing came within
// the time-out; {status:false, error:"invalid_server_response"} when the reply had no text;
// nothing when the text is not JSON.
using ApiCallback = std::function<void(const std::optional<nlohmann::json>&)>;

class Api {
 public:
  static constexpr double REQUEST_TIMEOUT_MS = 60000;

  explicit Api(App& app);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Posts the fixed fields (k, pid, plat, did) followed by `payload` (joined fields without the
  // leading "&"). An empty `callback` leaves the pending callback as it is; a callback is
  // delivered only while its `owner` lives (a callback without one is refused). With
  // `ownReplyOnly` the callback waits beside the shared one for this request's own reply (or its
  // own time-out). Returns the request's number.
  int sendAPICall(const std::string& command, const std::string& payload, ApiCallback callback,
                  engine::Owner owner, bool ownReplyOnly = false);

  // Params are read by field; missing numbers count as 0 and missing texts as empty. The
  // callback of each command is delivered only while `owner` lives.
  void pingServer(const nlohmann::json& params = {});
  void pingServer(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);
  void updatePlayerCoins(const nlohmann::json& params);  // amount
  void updatePlayerCoins(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);
  void getProducts(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);
  // amount, productID, coins, and rid (the purchase's id: a repeat is answered, not bought again)
  void addEntries(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);
  // "register" (a C++ keyword, hence the name): first, last, email, phone, birth, country.
  void registerUser(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);
  void updateUser(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);
  void watchedVideo(ApiCallback callback, engine::Owner owner);
  void boughtWorld(ApiCallback callback, engine::Owner owner, const std::string& world);
  void getUser(const nlohmann::json& params, ApiCallback callback, engine::Owner owner);

  // Request `request`'s reply text (empty when none came).
  void onServerReply(int request, const std::optional<std::string>& text);

  // Called when a reply shows the server reachable (it decoded to an object), before any
  // callback of that reply runs; while `owner` lives.
  void setContactListener(std::function<void()> listener, engine::Owner owner);

  std::string endpoint() const;  // BASE_URL + API_URL
  // The fixed fields ending in "&": k=..&pid=..&plat=..&did=..&
  std::string fixedFields() const;
  // A callback is waiting and its owner is still there.
  bool hasPendingCallback() const { return pendingCallback_ && engine::alive(pendingOwner_); }
  bool timedOut() const { return timedOut_; }

 private:
  void storeReplyFields(const nlohmann::json& reply);
  void onTimeout();
  // Takes the pending callback out; empty when there is none or its owner has gone.
  ApiCallback takeCallback();
  App& app_;
  ApiCallback pendingCallback_;
  engine::Owner pendingOwner_;
  // Requests that wait for their own reply: their callbacks and time-outs.
  struct OwnWait {
    ApiCallback callback;
    engine::Owner owner;
    engine::TimerId timer{};
  };
  std::map<int, OwnWait> own_;
  void onOwnTimeout(int request);
  std::function<void()> contactListener_;
  engine::Owner contactOwner_;
  engine::TimerId timeoutTimer_{};
  int timedRequest_ = 0;  // the request the time-out runs for
  bool timedOut_ = false;
  int lastRequest_ = 0;
  std::map<int, double> sentAtMs_;  // open requests and when they went out (frame clock)
  engine::LifeToken life_;          // replies and the time-out never reach a destroyed channel
};

}  // namespace app
