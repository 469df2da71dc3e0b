/*
 * Gathers figures from finished requests and from connection tasks, and writes them out as one
 * text page. record updates the maps under a mutex, and render holds that mutex while it builds
 * the whole page, so the request, latency and refusal figures agree with one another. Open
 * connections take another path: watchConnections wraps the server's task queue, and each task
 * moves an atomic gauge without the mutex.
 */
#include "services/Metrics.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "services/AccessLog.h"

namespace services {

namespace {

// Runs each connection's task (one per connection, from accept to close) between counting it
// open and closed.
class CountingQueue final : public httplib::TaskQueue {
 public:
  CountingQueue(httplib::TaskQueue* inner, std::atomic<int64_t>& open)
      : inner_(inner), open_(open) {}
  void enqueue(std::function<void()> fn) override {
    // Counted before the inner queue gets the task, so a connection still waiting for a worker is
    // included and the decrement cannot come first.
    open_.fetch_add(1, std::memory_order_relaxed);
    inner_->enqueue([fn = std::move(fn), &open = open_] {
      // A destructor lowers the count, so it falls even when fn throws.
      struct Closed {
        std::atomic<int64_t>& open;
        ~Closed() { open.fetch_sub(1, std::memory_order_relaxed); }
      } closed{open};
      fn();
    });
  }
  void shutdown() override { inner_->shutdown(); }

 private:
  std::unique_ptr<httplib::TaskQueue> inner_;
  std::atomic<int64_t>& open_;
};

// The shortest text that reads back as `v`: "0.0025", not "0.0025000000000000001".
std::string number(double v) {
  char buf[32];
  // to_chars writes no terminating zero, so the string is built up to end; the shortest form of a
  // double fits well within 32 characters.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "NaN";
}

// Label values come from fixed sets, but a quote or backslash would still break the format.
std::string label(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    // A raw line break would end the sample early, so it is written as a backslash and an n.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

void Metrics::record(const RequestRecord& r) {
  std::lock_guard lock(mutex_);
  ++requests_[{r.route, r.method, r.command, r.status}];
  Histogram& h = latency_[r.route];
  // Only the first bucket that fits is raised: 0.003 s counts under 0.005 alone. Anything above 10
  // s fits none and shows only in count, which render prints as +Inf.
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    if (r.seconds <= kBuckets[i]) {
      ++h.counts[i];
      break;
    }
  }
  ++h.count;
  h.sum += r.seconds;
  if (!r.refusal.empty()) ++refusals_[r.refusal];
  if (r.storeError) ++storeErrors_;
}

void Metrics::watchConnections(httplib::Server& server) {
  // The capture copies the earlier factory before the assignment replaces it, so the wrapper calls
  // that one and not itself.
  server.new_task_queue = [inner = server.new_task_queue, this]() -> httplib::TaskQueue* {
    return new CountingQueue(
        inner ? inner() : new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT), openConnections_);
  };
}

std::string Metrics::render(std::optional<int64_t> photoBytes) const {
  std::string out;
  std::lock_guard lock(mutex_);
  out +=
      "# HELP pailpop_http_requests_total Requests answered, by route, method, game command and "
      "status.\n# TYPE pailpop_http_requests_total counter\n";
  for (const auto& [k, n] : requests_) {
    const auto& [route, method, command, status] = k;
    out += "pailpop_http_requests_total{route=\"" + label(route) + "\",method=\"" + label(method) +
           "\",command=\"" + label(command) + "\",status=\"" + std::to_string(status) + "\"} " +
           std::to_string(n) + "\n";
  }
  out +=
      "# HELP pailpop_http_request_duration_seconds Time from routing a request to its reply.\n"
      "# TYPE pailpop_http_request_duration_seconds histogram\n";
  for (const auto& [route, h] : latency_) {
    const std::string r = "route=\"" + label(route) + "\"";
    // Prometheus buckets include all smaller ones: requests of 0.003 s and 0.02 s give 1 at 0.005,
    // still 1 at 0.01, and 2 from 0.025 on.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kBuckets.size(); ++i) {
      cumulative += h.counts[i];
      out += "pailpop_http_request_duration_seconds_bucket{" + r + ",le=\"" + number(kBuckets[i]) +
             "\"} " + std::to_string(cumulative) + "\n";
    }
    out += "pailpop_http_request_duration_seconds_bucket{" + r + ",le=\"+Inf\"} " +
           std::to_string(h.count) + "\n";
    out += "pailpop_http_request_duration_seconds_sum{" + r + "} " + number(h.sum) + "\n";
    out +=
        "pailpop_http_request_duration_seconds_count{" + r + "} " + std::to_string(h.count) + "\n";
  }
  out +=
      "# HELP pailpop_refusals_total Requests refused, by reason.\n"
      "# TYPE pailpop_refusals_total counter\n";
  for (const auto& [reason, n] : refusals_) {
    out += "pailpop_refusals_total{reason=\"" + label(reason) + "\"} " + std::to_string(n) + "\n";
  }
  out +=
      "# HELP pailpop_store_errors_total Requests the store failed to answer.\n"
      "# TYPE pailpop_store_errors_total counter\n"
      "pailpop_store_errors_total " +
      std::to_string(storeErrors_) + "\n";
  out +=
      "# HELP pailpop_http_open_connections Client connections open now.\n"
      "# TYPE pailpop_http_open_connections gauge\n"
      "pailpop_http_open_connections " +
      std::to_string(openConnections_.load(std::memory_order_relaxed)) + "\n";
  if (log_) {
    out +=
        "# HELP pailpop_log_lines_dropped_total Request log lines dropped because the log's "
        "reader fell behind.\n# TYPE pailpop_log_lines_dropped_total counter\n"
        "pailpop_log_lines_dropped_total " +
        std::to_string(log_->dropped()) + "\n";
  }
  if (photoBytes) {
    out +=
        "# HELP pailpop_photo_store_bytes Bytes the stored photos take.\n"
        "# TYPE pailpop_photo_store_bytes gauge\n"
        "pailpop_photo_store_bytes " +
        std::to_string(*photoBytes) + "\n";
  }
  return out;
}

}  // namespace services
