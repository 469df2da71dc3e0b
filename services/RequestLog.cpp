/*
 * Turns a request into a route label and one line of JSON for the log. Known paths keep their own
 * label, paths with an id get a placeholder, and the rest share "other", so the set of labels
 * stays small whatever clients send.
 */
#include "services/RequestLog.h"

#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>

namespace services {

namespace {

// Checks only the n characters from `from` on; the caller must look at what follows them.
bool hexRun(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Accepts 1 to 18 digits up to the end of the string, a length that always fits an int64_t.
bool digitsFrom(const std::string& s, size_t from) {
  if (s.size() <= from || s.size() > from + 18) return false;
  for (size_t i = from; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

std::string routeLabel(const std::string& path) {
  static const char* const exact[] = {"/pailpop-api/",
                                      "/pailpop-api/prizestxt.asp",
                                      "/frothify/conntest.asp",
                                      "/frothify/process.php",
                                      "/page/143/terms_of_use/",
                                      "/page/127/privacy-policy/",
                                      "/health/live",
                                      "/health/ready",
                                      "/metrics"};
  for (const char* e : exact) {
    if (path == e) return e;
  }
  if (path == "/pailpop-api") return "/pailpop-api/";
  static const std::string pictures = "/pailpop-api/pictures/";
  if (path.compare(0, pictures.size(), pictures) == 0 && digitsFrom(path, pictures.size()))
    return "/pailpop-api/pictures/:id";
  static const std::string photos = "/frothified/";
  if (path.compare(0, photos.size(), photos) == 0 && hexRun(path, photos.size(), 32)) {
    const std::string rest = path.substr(photos.size() + 32);
    if (rest.empty()) return "/frothified/:id";
    if (rest == "/") return "/frothified/:id/";
    if (rest == "/photo") return "/frothified/:id/photo";
  }
  return "other";
}

std::string requestLogLine(const RequestRecord& r, int64_t unixMillis) {
  std::time_t t = static_cast<std::time_t>(unixMillis / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[40];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  // Appends the milliseconds where strftime stopped: 1500 gives 1970-01-01T00:00:01.500Z.
  std::snprintf(stamp + n, sizeof stamp - n, ".%03dZ", static_cast<int>(unixMillis % 1000));
  nlohmann::ordered_json j = {
      {"time", stamp}, {"request_id", r.id}, {"method", r.method}, {"route", r.route}};
  if (!r.command.empty()) j["command"] = r.command;
  j["status"] = r.status;
  // Cuts to hundredths of a millisecond: 0.0123456 s becomes 1234, then 12.34.
  j["latency_ms"] = static_cast<double>(static_cast<int64_t>(r.seconds * 1e5)) / 100;
  j["in_bytes"] = r.inBytes;
  j["out_bytes"] = r.outBytes;
  if (!r.refusal.empty()) j["refusal"] = r.refusal;
  if (r.storeError) j["store_error"] = true;
  // Without the replace handler, invalid UTF-8 in a field would make dump throw; the indent of -1
  // keeps the record on one line.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace services
