#pragma once
// The HTTP side of pailpop-server: the game server ("pailpop-api/"), the photo server
// ("frothify/", "frothified/") and the web-site pages ("page/"), all over one Store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/Commands.h"
#include "services/HttpServer.h"
#include "services/Media.h"
#include "services/RateLimit.h"
#include "services/RequestLog.h"
#include "services/Store.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace services {

struct ServiceConfig {
  std::string apiKey;         // the game's "k"; never logged
  std::string publicBaseUrl;  // how players reach this server, ending in "/" (picture addresses)
  // The HTTP library refuses larger form bodies itself (8192 bytes); the game's are far smaller.
  size_t maxApiBody = protocol::kMaxBodyBytes;
  size_t maxPhotoBytes = 4 * 1024 * 1024;  // decoded
  int maxPhotoSide = 4096;                 // pixels, width and height
  int64_t maxPhotoPixels = int64_t{4096} * 3072;
  // Decoding a photo holds its full-size pixels: so many at once, so many more waiting.
  size_t decodeSlots = 2;
  size_t decodeWaiting = 8;
  // What is kept of the photo store; the oldest photos go first.
  PhotoRetention photoRetention{int64_t{2} << 30, 0};
  // Per client address: game commands, and photo uploads (each also a game command's worth).
  RateLimit apiLimit{20, 200};
  RateLimit uploadLimit{0.1, 20};
  // Pixels decoded per address, in megapixels: four of the largest photos at once, then one a
  // minute or so (a decoded pixel costs time and memory whatever the file's size).
  RateLimit pixelLimit{0.2, 50};
  // Behind a reverse proxy every request comes from the proxy: take the client's address from the
  // last entry of X-Forwarded-For, which the proxy appends (only when it does).
  bool trustForwardedFor = false;
  // An upload slower than this on average, once it has run for `slowUploadGraceSeconds`, is cut
  // off: a slow body would hold its worker for as long as it trickles.
  double minUploadBytesPerSecond = 2048;
  int slowUploadGraceSeconds = 10;
  // One line per request (no body, no personal data, no key); empty for no log.
  std::function<void(const std::string&)> log;
  // The same request as a record, for the structured log and the metrics; empty for none.
  std::function<void(const RequestRecord&)> observe;
  // Set once the server is stopping: replies then close their connections.
  const std::atomic<bool>* stopping = nullptr;
  // Seconds since the epoch; the wall clock when empty.
  std::function<int64_t()> clock;
};

class Service {
 public:
  Service(Store& store, ServiceConfig config);

  // Installs the routes, the body limit, the error pages and the request log on `server`. The
  // service must outlive the server's use of them. (Connections per address are the server's
  // to count: GuardedServer.)
  void mount(httplib::Server& server);

  // The reply to one game-server request body, as sent on the wire (always a JSON object).
  std::string handleApi(const std::string& body);
  // The reply to one photo upload body ("success::ID" or "error::MESSAGE") from `from`.
  std::string handleUpload(const std::string& body, const std::string& from = "");
  // The most photos that were ever decoded at once.
  size_t mostDecodesAtOnce() { return decodeGate_.mostAtOnce(); }

 private:
  int64_t now() const;
  std::string clientAddress(const httplib::Request& req) const;
  // Takes a token of `address`'s bucket: in the store when it keeps them (so that every server
  // on one database counts together), else in this process.
  bool take(RateLimiter& local, const char* name, const RateLimit& limit,
            const std::string& address);

  Store& store_;
  ServiceConfig config_;
  std::atomic<int64_t> implausibleReports_{0};  // balance reports refused since the start
  RateLimiter apiLimiter_;
  RateLimiter uploadLimiter_;
  RateLimiter pixelLimiter_;
  DecodeGate decodeGate_;
};

}  // namespace services
