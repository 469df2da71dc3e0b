#pragma once
// What carries Http's transfers: libcurl on a worker thread (the default), or a script of canned
// replies on the runtime's virtual clock (tests). Http keeps the ids, the handlers and their
// owners; a backend only moves requests and replies.
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "engine/net/Http.h"

namespace engine {

class HttpBackend {
 public:
  virtual ~HttpBackend() = default;
  // Starts transfer `id`. A download (`saveTo` set) replaces that file atomically on a 2xx
  // answer only, and its reply then carries the path and no body.
  virtual void start(int id, HttpRequest req, std::optional<std::filesystem::path> saveTo) = 0;
  // The transfer's reply is not wanted; it may still be among the finished ones once.
  virtual void cancel(int id) = 0;
  // Replies finished since the last call, in the order they finished (script thread).
  virtual std::vector<std::pair<int, HttpReply>> takeFinished() = 0;
  // Blocks until a transfer has finished or the time-out passed; returns at once when replies
  // come on virtual time, where waiting in real time would bring none.
  virtual void waitForAny(std::chrono::milliseconds timeout) = 0;
  // Blocks the script thread until the transfer ends.
  virtual HttpReply getBlocking(const HttpRequest& req) = 0;
};

// A download's answer as the handler sees it: a 2xx body written to `target` (the reply then
// carries the path), anything else passed on with the file left as it was.
HttpReply settleDownload(HttpReply reply, const std::filesystem::path& target);

}  // namespace engine
