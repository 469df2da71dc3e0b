/*
 * Registers handlers that run later, on whichever worker serves the request. They hold references
 * to the store, the stopping flag and the metrics, so all three must outlive the server's serving.
 */
#include "services/Health.h"

#include <httplib.h>

#include "services/Metrics.h"
#include "services/Store.h"

namespace services {

void mountHealth(httplib::Server& server, Store& store, const std::atomic<bool>& stopping) {
  server.Get("/health/live", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("live\n", "text/plain");
  });
  server.Get("/health/ready", [&store, &stopping](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // The flag is tested first, so a stopping server answers without running a query.
    if (stopping.load()) {
      res.status = 503;
      res.set_content("stopping\n", "text/plain");
    } else if (!store.prizeText().ok()) {  // one row by its key: cheap on either store
      res.status = 503;
      res.set_content("store unavailable\n", "text/plain");
    } else {
      res.set_content("ready\n", "text/plain");
    }
  });
}

void mountMetrics(httplib::Server& server, const Metrics& metrics, Store& store) {
  server.Get("/metrics", [&metrics, &store](const httplib::Request&, httplib::Response& res) {
    // Asked before render takes the metrics lock, so a slow query does not hold up record; a
    // failed one only drops the photo gauge from the page.
    auto bytes = store.photoBytes();
    res.set_header("Cache-Control", "no-store");
    res.set_content(
        metrics.render(bytes.ok() ? std::optional<int64_t>(*bytes.value) : std::nullopt),
        "text/plain; version=0.0.4; charset=utf-8");
  });
}

}  // namespace services
