#pragma once
// What pailpop-server records of one request, for its structured log and its metrics: the route's
// shape, the game command's name and the outcome; never a key, player or photo id, address, form
// field or body.
#include <cstddef>
#include <cstdint>
#include <string>

namespace services {

struct RequestRecord {
  std::string id;       // this request's id (also the X-Request-Id reply header)
  std::string method;   // GET, POST, or "other"
  std::string route;    // one of a fixed set of route names (routeLabel)
  std::string command;  // the game command ("ping" for none, "other"); empty off the game route
  int status = 0;
  double seconds = 0;  // from routing to the reply being ready
  size_t inBytes = 0;
  size_t outBytes = 0;
  std::string refusal;      // why the request was refused (rate, balance, validation...); or empty
  bool storeError = false;  // the store failed to answer it
};

// The route a path belongs to, from a fixed set, so that neither the log nor the metrics carry
// an id and unknown paths cannot grow the metrics: "other" for any path not served.
std::string routeLabel(const std::string& path);
// One JSON object on one line (no newline) for `r`, stamped with `unixMillis`.
std::string requestLogLine(const RequestRecord& r, int64_t unixMillis);

}  // namespace services
