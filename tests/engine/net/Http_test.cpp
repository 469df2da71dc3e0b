/*
 * Runs the HTTP client against real sockets on the loopback interface: a plain server and a TLS
 * server on threads of their own, and a listener that never accepts. Transfers go on in the
 * background, but a reply reaches its handler only when the test thread calls `pump`, so the tests
 * start a request and then pump until a captured variable changes. Queued requests are tied to an
 * owner token, and a handler is not called once its owner is gone or its request is cancelled.
 * Blocking fetches and the TCP probe stand outside that loop and return their result directly.
 */
#include "engine/net/Http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/storage/Storage.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using engine::Http;
using engine::HttpReply;
using engine::HttpRequest;
using namespace std::chrono_literals;

namespace {

// A real HTTP server on a free loopback port, run on its own thread.
class LoopbackServer {
 public:
  // Registers the routes before the server thread starts, and returns only when the server says it
  // is running, so a test may connect straight away.
  LoopbackServer() {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hi", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Key") +
                          "|" + req.body,
                      "text/plain");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the 0.3 s and 0.2 s time-outs used against this route, so the client gives up
      // first.
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
      // The explicit length of 7 keeps the zero byte and the two bytes after it. Built from the
      // literal alone, the string would end after four bytes and the download test would not cover
      // binary content.
      res.set_content(std::string("\x89PNG\0\1\2", 7), "image/png");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    // Binding here, apart from listening, means the port is known before the thread starts and
    // `url` never has to wait for it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    // Stopping makes `listen_after_bind` return; without it the join would wait for ever.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Port and address are put in network byte order, as the socket calls expect. Port 0 asks `bind`
// for any free port.
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Asks the kernel which port a socket really got, which is needed after binding to port 0.
int boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A listener that never accepts, with its queue filled: further connects hang (the kernel drops
// their SYNs), so only a time-out can end them.
class StuckListener {
 public:
  StuckListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The smallest backlog keeps the accept queue so short that the three connects below are
    // enough to fill it.
    EXPECT_EQ(::listen(fd_, 0), 0);
    port_ = boundPort(fd_);
    for (int i = 0; i < 3; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in to = loopback(port_);
      // Non-blocking: "in progress" is the expected answer, and the queue fills either way.
      (void)::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // Kept open until the destructor, so that the attempts go on occupying the listener while a
      // probe runs.
      fillers_.push_back(c);
    }
    // Connects on loopback finish in the kernel after the calls return; the pause lets the queue
    // fill before a test relies on it.
    std::this_thread::sleep_for(50ms);
  }
  ~StuckListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::vector<int> fillers_;
};

class HttpTest : public ::testing::Test {
 protected:
  // Pumps until `done` or a generous real-time limit (the worker runs on real time).
  template <class Pred>
  void pumpUntil(Pred done) {
    // A reply that never comes ends the loop after about 10 seconds and leaves the caller's own
    // checks to fail, instead of hanging the run.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) {
      // Waiting only sleeps until a transfer finishes or 50 ms pass; it is `pump` that calls the
      // handlers. The short wait lets the condition and the limit be looked at again often.
      http.waitForAny(50ms);
      http.pump();
    }
  }
  // Turns a queued request into a plain return value by pumping until its handler has run. With no
  // reply in time the test is marked failed, and a default reply is returned so that the caller
  // can carry on.
  HttpReply fetch(HttpRequest req) {
    std::optional<HttpReply> got;
    http.request(
        std::move(req), [&](const HttpReply& r) { got = r; }, test.owner());
    pumpUntil([&] { return got.has_value(); });
    EXPECT_TRUE(got.has_value());
    return got.value_or(HttpReply{});
  }

  engine::LifeToken test;  // owns the requests the test makes
  LoopbackServer server;
  // Declared last and so destroyed first: the client goes while the server and the owner token
  // still exist.
  Http http;
};

TEST_F(HttpTest, RepliesArriveOnlyThroughPumpOnTheCallingThread) {
  std::optional<HttpReply> got;
  std::thread::id deliveredOn;
  http.request(
      {.url = server.url("/hello")},
      [&](const HttpReply& r) {
        got = r;
        deliveredOn = std::this_thread::get_id();
      },
      test.owner());
  EXPECT_EQ(http.pending(), 1);
  // Let the transfer finish on the worker; without pump nothing is delivered.
  http.waitForAny(10s);
  EXPECT_FALSE(got.has_value());
  // A request counts as pending until its reply is delivered, not until its transfer ends, so the
  // count is still 1 here and drops to 0 only after `pump`.
  EXPECT_EQ(http.pending(), 1);
  http.pump();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
  EXPECT_FALSE(got->isError);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hi");
  EXPECT_EQ(http.pending(), 0);
}

TEST_F(HttpTest, PostCarriesHeadersAndBody) {
  HttpRequest req{
      .method = "POST",
      .url = server.url("/echo"),
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Key", "k1"}},
      .body = "cmd=coins&amount=5"};
  HttpReply r = fetch(req);
  EXPECT_FALSE(r.isError) << r.errorText;
  // The echo route joins the content type, the extra header and the body with bars, so one
  // comparison shows that all three arrived unchanged.
  EXPECT_EQ(r.body, "application/x-www-form-urlencoded|k1|cmd=coins&amount=5");
}

TEST_F(HttpTest, StatusAndFailuresComeBackAsReplies) {
  struct Case {
    const char* what;
    HttpRequest req;
    bool isError;
    int status;
  };
  // `isError` says whether the transfer failed, not whether the server was pleased: a 404 is a
  // normal reply with its status, while a transfer that fails has status 0 and a text saying why.
  // The redirect row expects the 200 of the page it leads to.
  const Case cases[] = {
      {"not found is an answer", {.url = server.url("/missing")}, false, 404},
      {"redirect followed", {.url = server.url("/moved")}, false, 200},
      {"connection refused",
       {.url = "http://127.0.0.1:" + std::to_string(::test::closedPort()) + "/"},
       true,
       0},
      {"time-out", {.url = server.url("/slow"), .timeoutSeconds = 0.3}, true, 0},
      {"no such host", {.url = "http://no-such-host.invalid/"}, true, 0},
      {"local files are not fetched", {.url = "file:///etc/passwd"}, true, 0},
      {"malformed url", {.url = "::not a url::"}, true, 0},
  };
  for (const auto& c : cases) {
    HttpReply r = fetch(c.req);
    EXPECT_EQ(r.isError, c.isError) << c.what << ": " << r.errorText;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.isError) {
      EXPECT_FALSE(r.errorText.empty()) << c.what;
    }
  }
}

TEST_F(HttpTest, CancelledOrOrphanedRequestsAreNeverDelivered) {
  int calls = 0;
  auto owner = std::make_unique<engine::LifeToken>();
  http.request(
      {.url = server.url("/hello")}, [&](const HttpReply&) { ++calls; }, owner->owner());
  const engine::HttpRequestId cancelled = http.request(
      {.url = server.url("/hello")}, [&](const HttpReply&) { ++calls; }, test.owner());
  // No `pump` has run since the requests were made, so neither reply can have been delivered
  // before the cancel and the loss of the owner take effect.
  http.cancel(cancelled);
  owner.reset();  // the scene that asked is gone before the reply arrives
  // The third request is a marker. Once it has been answered and nothing is pending, the other two
  // have had their chance to arrive, and a count of zero means they were dropped.
  bool third = false;
  http.request(
      {.url = server.url("/hello")}, [&](const HttpReply&) { third = true; }, test.owner());
  pumpUntil([&] { return third && http.pending() == 0; });
  EXPECT_TRUE(third);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(http.pending(), 0);
}

TEST_F(HttpTest, HandlersMayStartFurtherRequests) {
  std::vector<std::string> bodies;
  http.request(
      {.url = server.url("/hello")},
      [&](const HttpReply& r) {
        bodies.push_back(r.body);
        // This request is made while `pump` is still running the first handler, so the client has
        // to accept changes to its own list of requests in the middle of delivery.
        http.request(
            {.url = server.url("/missing")},
            [&](const HttpReply& r2) { bodies.push_back(r2.body); }, test.owner());
      },
      test.owner());
  pumpUntil([&] { return bodies.size() == 2; });
  EXPECT_EQ(bodies, (std::vector<std::string>{"hi", "not here"}));
}

TEST_F(HttpTest, DownloadWritesIntoCachesAndKeepsOldFileOnFailure) {
  const ::test::TempDir dir("http-dl");
  const fs::path target = dir / "caches" / "7.png";
  std::optional<HttpReply> got;
  http.download(
      server.url("/bytes"), target, [&](const HttpReply& r) { got = r; }, test.owner());
  pumpUntil([&] { return got.has_value(); });
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->isError);
  EXPECT_EQ(got->file, target);
  EXPECT_EQ(engine::Storage::readFile(target), std::string("\x89PNG\0\1\2", 7));

  // Without the reset, the first reply would end the next `pumpUntil` at once and the checks below
  // would read the wrong result.
  got.reset();
  http.download(
      server.url("/missing"), target, [&](const HttpReply& r) { got = r; }, test.owner());
  pumpUntil([&] { return got.has_value(); });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, 404);
  // A 404 is a complete reply but not a download: it names no file, and the bytes of the earlier
  // success stay on disk.
  EXPECT_TRUE(got->file.empty());
  EXPECT_EQ(engine::Storage::readFile(target), std::string("\x89PNG\0\1\2", 7));
}

TEST_F(HttpTest, BlockingGet) {
  HttpReply ok = http.getBlocking(server.url("/hello"));
  EXPECT_FALSE(ok.isError);
  EXPECT_EQ(ok.body, "hi");
  // The route takes 1.5 s to answer, so 0.2 s runs out first. A blocking call needs no `pump` and
  // leaves nothing pending, even when it times out.
  HttpReply late = http.getBlocking(server.url("/slow"), 0.2);
  EXPECT_TRUE(late.isError);
  EXPECT_EQ(http.pending(), 0);
}

// Writes a self-signed certificate and its key for "localhost" into `dir`.
void writeSelfSigned(const fs::path& dir) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  // A failed `ASSERT_NE` leaves only this function, which must return void for that. The caller
  // notices through the server's `is_valid`.
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from now for 3600 seconds, so the dates give the client no reason to refuse it.
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  // This points into the certificate, which keeps ownership: the entry added below changes the
  // certificate directly, and the name needs no free of its own.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same and the key signs its own certificate, so no chain leads to an
  // authority the client knows. Signing comes last because the signature covers the fields set
  // before it.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen((dir / "cert.pem").c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen((dir / "key.pem").c_str(), "w");
  // With no cipher and no passphrase the key is written unencrypted, so the server can load it
  // without asking for a password.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST_F(HttpTest, HttpsRefusesAnUntrustedCertificate) {
  const ::test::TempDir tmp("http-tls");
  const fs::path& dir = tmp.path();
  writeSelfSigned(dir);
  httplib::SSLServer tls((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread t([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(1ms);

  // The server itself works for a client that skips verification...
  httplib::SSLClient insecure("localhost", port);
  insecure.enable_server_certificate_verification(false);
  auto direct = insecure.Get("/hello");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->body, "secret");
  // ...but ours verifies, so the answer is an error reply, not the body.
  const std::string url = "https://localhost:" + std::to_string(port) + "/hello";
  // The URL uses the host name in the certificate, which leaves the unknown issuer as the ground
  // for refusal.
  HttpReply r = fetch({.url = url});
  EXPECT_TRUE(r.isError);
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.errorText.empty());
  // The blocking call is checked as well, since it does not go through the queue and `pump`.
  HttpReply b = http.getBlocking(url);
  EXPECT_TRUE(b.isError);

  tls.stop();
  t.join();
}

TEST(TcpProbe, ConnectsOnlyWhereSomethingListens) {
  LoopbackServer server;
  EXPECT_TRUE(engine::tcpProbe("127.0.0.1", server.port(), 1000ms));
  // The server is bound to an IPv4 address only. Where `localhost` also resolves to an IPv6
  // address, the probe has to go on to the next one.
  EXPECT_TRUE(engine::tcpProbe("localhost", server.port(), 1000ms));
  EXPECT_FALSE(engine::tcpProbe("127.0.0.1", ::test::closedPort(), 1000ms));
  EXPECT_FALSE(engine::tcpProbe("no-such-host.invalid", 80, 1000ms));
  // Ports outside 1 to 65535 count as not reachable. Cut to 16 bits, 70000 would become 4464,
  // another port altogether, so the range has to be checked before the conversion.
  EXPECT_FALSE(engine::tcpProbe("127.0.0.1", 0, 1000ms));
  EXPECT_FALSE(engine::tcpProbe("127.0.0.1", 70000, 1000ms));
}

TEST(TcpProbe, GivesUpAtTheTimeOut) {
  StuckListener stuck;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine::tcpProbe("127.0.0.1", stuck.port(), 200ms));
  const auto took = std::chrono::steady_clock::now() - t0;
  // The 50 ms below the time-out leave room for timer rounding, while a refused connect would
  // return almost at once. The upper bound of 3 s allows for a busy machine but still catches a
  // connect left to the system's own, much longer limit.
  EXPECT_GE(took, 150ms);  // it did wait: the connect was really pending
  EXPECT_LT(took, 3s);
}

}  // namespace
