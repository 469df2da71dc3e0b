#pragma once
// The one channel to the game server: form-encoded POSTs to BASE_URL + "pailpop-api/", JSON
// replies. Requests go out at once and may overlap; there is one pending callback and one
// 60-second time-out for all of them together. Every reply that decodes stores the player id,
// the registered flag and the server defaults in the settings box. The API key and the body
// are never written to the console.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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
  // leading "&"). An empty `callback` leaves the pending callback as it is.
  void sendAPICall(const std::string& command, const std::string& payload, ApiCallback callback);

  // Params are read by field; missing numbers count as 0 and missing texts as empty.
  void pingServer(const nlohmann::json& params = {}, ApiCallback callback = {});
  void updatePlayerCoins(const nlohmann::json& params, ApiCallback callback);  // amount
  void getProducts(const nlohmann::json& params, ApiCallback callback);
  void addEntries(const nlohmann::json& params, ApiCallback callback);  // amount, productID, coins
  // "register" (a C++ keyword, hence the name): first, last, email, phone, birth, country.
  void registerUser(const nlohmann::json& params, ApiCallback callback);
  void updateUser(const nlohmann::json& params, ApiCallback callback);
  void watchedVideo(ApiCallback callback);
  void boughtWorld(ApiCallback callback, const std::string& world);
  void getUser(const nlohmann::json& params, ApiCallback callback);

  // A reply's text (empty when none came) or the time-out (`timedOut`, no text).
  void onServerReply(const std::optional<std::string>& text, bool timedOut = false);

  std::string endpoint() const;  // BASE_URL + API_URL
  // The fixed fields ending in "&": k=..&pid=..&plat=..&did=..&
  std::string fixedFields() const;
  bool hasPendingCallback() const { return static_cast<bool>(pendingCallback_); }
  bool timedOut() const { return timedOut_; }

 private:
  void storeReplyFields(const nlohmann::json& reply);
  App& app_;
  ApiCallback pendingCallback_;
  int timeoutTimer_ = 0;
  bool timedOut_ = false;
  engine::LifeToken life_;  // replies and the time-out never reach a destroyed channel
};

}  // namespace app
