#pragma once
// Asynchronous HTTP. By default transfers run on libcurl's multi interface on a worker thread; a
// test may give a scripted backend instead (ScriptedHttp.h). Either way replies are queued and
// delivered on the script thread by pump(), which the frame loop calls once a frame.
// Every callback names its owner and is dropped when the owner is gone.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/Handle.h"
#include "engine/util/Lifetime.h"

namespace engine {

class HttpBackend;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  double timeoutSeconds = 30;
  // A longer answer is cut off and reported as an error: replies come from outside.
  std::size_t maxReplyBytes = 32u << 20;
  // The certificate authorities that https:// servers are checked against, as a PEM file;
  // empty: the system's (Http fills in its own setting, setCaFile).
  std::string caFile{};
};

struct HttpReply {
  bool isError = false;  // no HTTP answer at all (connect failure, time-out, TLS error)
  int status = 0;        // HTTP status when there was an answer
  std::string body{};
  std::string errorText;       // what went wrong when isError
  std::filesystem::path file;  // downloads: where the body was saved
};

using HttpHandler = std::function<void(const HttpReply&)>;

class Http {
 public:
  Http();
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // Returns the request's id (never reused); none (nothing sent) when `owner` is empty. Once
  // `owner` has expired the reply is dropped.
  HttpRequestId request(HttpRequest req, HttpHandler onReply, Owner owner);
  // Downloads into `target` (written atomically). Only a 2xx answer replaces the file; then the
  // reply carries the file path and no body. Other answers leave an existing file as it was.
  // Every request is limited to http and https (URLs may come from server replies).
  HttpRequestId download(const std::string& url, const std::filesystem::path& target,
                         HttpHandler onDone, Owner owner);
  // Drops the reply of a request still under way; an id already answered does nothing.
  void cancel(HttpRequestId id);
  // Blocks the script thread until the transfer ends.
  HttpReply getBlocking(const std::string& url, double timeoutSeconds = 10);

  // Checks https:// servers against the authorities in this PEM file instead of the system's,
  // for every transfer started from now on; empty for the system's again. For tests and
  // development servers with a certificate of their own authority; verification stays on.
  void setCaFile(const std::string& pemFile);
  // Carries every transfer from now on through `backend` (a test's scripted replies). Refused
  // (false) while transfers are pending, whose replies would otherwise never come.
  bool setBackend(std::unique_ptr<HttpBackend> backend);

  // Delivers finished transfers' callbacks; called by the frame loop on the script thread.
  void pump();
  // Transfers not yet delivered (the automation driver waits on these in virtual time).
  int pending() const;
  // Blocks until at least one pending transfer has finished or the time-out passed.
  void waitForAny(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocking TCP connect with a time-out; true when the connection was made (it is closed again).
bool tcpProbe(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace engine
