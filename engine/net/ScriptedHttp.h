#pragma once
// Canned replies for tests, on the runtime's virtual clock: a test says what each URL (or each
// form command sent to one URL) answers and after how many virtual milliseconds, and the reply
// is delivered by the frame in which that much frame time has passed. A headless test that
// needs a server's answer, its time-out or a late reply then runs with no real wait.
//
//   auto script = std::make_unique<engine::ScriptedHttp>(rt.clock());
//   script->on("http://server.test/api", "cmd", "hello", {.body = R"({"status":true})"});
//   auto& server = *script;
//   rt.http().setBackend(std::move(script));
#include <optional>
#include <string>
#include <vector>

#include "HttpBackend.h"

namespace engine {

class Clock;

struct ScriptedReply {
  int status = 200;
  std::string body{};
  double delayMs = 0;  // virtual time between the request and its reply
  // No answer at all: the request fails at its own time-out, in virtual time.
  bool never = false;
  // Non-empty: no HTTP answer but this failure (a refused connection), after the delay.
  std::string errorText{};
};

class ScriptedHttp final : public HttpBackend {
 public:
  explicit ScriptedHttp(const Clock& clock) : clock_(clock) {}

  // What requests for `url` get (any method). Replies given for one match are used in turn and
  // the last one repeats.
  void on(std::string url, ScriptedReply reply);
  // The same for form bodies whose `field` has the encoded text `value`; checked before the
  // URL's own replies.
  void on(std::string url, std::string field, std::string value, ScriptedReply reply);

  // Every request started (and each blocking one), in order.
  const std::vector<HttpRequest>& requests() const { return requests_; }
  // Requests not yet answered (nor cancelled).
  std::size_t waiting() const { return inFlight_.size(); }

  void start(int id, HttpRequest req, std::optional<std::filesystem::path> saveTo) override;
  void cancel(int id) override;
  std::vector<std::pair<int, HttpReply>> takeFinished() override;
  void waitForAny(std::chrono::milliseconds) override {}
  HttpReply getBlocking(const HttpRequest& req) override;

 private:
  struct Rule {
    std::string url, field, value;  // field empty: any body
    std::vector<ScriptedReply> replies;
    std::size_t used = 0;
  };
  struct InFlight {
    int id;
    double dueMs;
    HttpReply reply;
    std::optional<std::filesystem::path> saveTo;
  };

  Rule& rule(std::string url, std::string field, std::string value);
  // The reply `req` gets and when, relative to now.
  std::pair<HttpReply, double> answer(const HttpRequest& req);

  const Clock& clock_;
  std::vector<Rule> rules_;
  std::vector<HttpRequest> requests_;
  std::vector<InFlight> inFlight_;
};

// The encoded value of `field` in a form body ("a=1&b=2"); empty when it is not there.
std::optional<std::string> formFieldOf(const std::string& body, const std::string& field);

}  // namespace engine
