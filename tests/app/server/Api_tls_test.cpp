// The game over HTTPS through the shipped nginx configuration (deploy/nginx/pailpop.conf): a
// certificate of a test authority that the settings name, verification on; a certificate of
// another authority refused before anything is sent; slow connections held by nginx, not by the
// server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/core/App.h"
#include "app/photo/FinalizePhotoScene.h"
#include "engine/backend/Renderer.h"
#include "engine/display/Objects.h"
#include "engine/net/Http.h"
#include "engine/util/Console.h"
#include "server/ReplyRecorder.h"
#include "support/GameServer.h"
#include "support/Runtime.h"
#include "support/ServerProcess.h"

// Three parties run on loopback: the game's runtime as the client, nginx with the test
// certificate, and the game server behind it. SetUp builds them from the back forwards, since
// nginx needs the server's port and the client needs nginx's address. A test then calls launch()
// with the authority the client is to check against, so one nginx serves both the accepted and the
// refused case. Requests are asynchronous: call() and http() pump the shared runtime until the
// reply arrives, and so need launch() first. Server-side effects are read from its metrics port
// directly, not through nginx.
extern char** environ;

namespace app::tls_test {
namespace {

namespace fs = std::filesystem;
using ::test::TempDir;

// The shell parses the command, so quoting is up to the caller. Output is discarded; a failure
// shows only as false.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Returns an empty string when neither path is executable, which SetUp takes as a reason to skip.
std::string nginxBinary() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// A free loopback port, for nginx (which cannot name the port it bound).
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which asks the kernel to pick one at bind; getsockname then reads the
  // choice back into the same struct.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectTo(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A test authority and a certificate it signed for 127.0.0.1.
struct Authority {
  // The client is given ca to check against; nginx presents cert and key. The authority's own key
  // stays in the directory and is needed just for signing.
  fs::path ca, cert, key;
};
// Makes a self-signed root, then a server key with its request, then signs the request with the
// root, stopping at the first command that fails. The paths in out are filled in beforehand, so
// they name real files only after a true return.
bool makeAuthority(const fs::path& dir, const std::string& name, Authority& out) {
  fs::create_directories(dir);
  out = {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string d = dir.string();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it. The address is given as an IP alternative name because the client connects
  // by address, not by host name.
  std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
  // With -nodes the keys are written unencrypted, so neither openssl nor nginx stops to ask for a
  // passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  // The name is quoted for the shell because the callers' names contain spaces.
  return run("openssl req -x509" + ec + "-keyout " + d + "/ca.key -out " + d +
             "/ca.pem -days 2 -subj '/CN=" + name + "'") &&
         run("openssl req" + ec + "-keyout " + d + "/server.key -out " + d +
             "/server.csr -subj /CN=127.0.0.1") &&
         run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
             "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
             "/ext.cnf");
}

// nginx with the shipped site configuration, its deployment lines pointed at this test's port,
// certificate and server; stopped at the end.
class Nginx {
 public:
  Nginx(const fs::path& prefix, const Authority& tls, int upstreamPort) : port_(freePort()) {
    std::ifstream in(::test::sourceDir() / "deploy/nginx/pailpop.conf");
    std::stringstream site;
    site << in.rdbuf();
    std::string conf = site.str();
    const std::pair<std::string, std::string> deployment[] = {
        {"server 127.0.0.1:8765 ", "server 127.0.0.1:" + std::to_string(upstreamPort) + " "},
        {"listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port_) + " ssl;"},
        {"/etc/ssl/pailpop/fullchain.pem", tls.cert.string()},
        {"/etc/ssl/pailpop/privkey.pem", tls.key.string()},
    };
    for (const auto& [from, to] : deployment) {
      const auto at = conf.find(from);
      if (at == std::string::npos) {
        // A constructor cannot use a fatal assertion, so it records the failure and returns. pid_
        // is still -1 and up_ false, so SetUp stops at its up() check and the destructor has
        // nothing to kill.
        ADD_FAILURE() << "deploy/nginx/pailpop.conf has no line with " << from;
        return;
      }
      conf.replace(at, from.size(), to);
    }
    fs::create_directories(prefix);
    std::ofstream(prefix / "pailpop.conf") << conf;
    const std::string p = prefix.string();
    // The main configuration keeps the pid file, logs and temporary directories under the prefix,
    // so nginx needs no system directories for them. Started as root, nginx would switch its
    // workers to an unprivileged user, who might be unable to use the test's directory; hence the
    // user line. The connection and file limits leave ample room for the thousand slow clients.
    std::ofstream(prefix / "nginx.conf")
        << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\n"
        << "worker_rlimit_nofile 8192;\npid " << p << "/nginx.pid;\nerror_log " << p
        << "/error.log warn;\nevents { worker_connections 4096; }\nhttp {\n  access_log " << p
        << "/access.log;\n  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p
        << "/proxy;\n  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p
        << "/uwsgi;\n  scgi_temp_path " << p << "/scgi;\n  include " << p << "/pailpop.conf;\n}\n";
    // Without "daemon off;" nginx would fork into the background, and pid_ would no longer be the
    // process to signal and wait for. The -e option sets the error log before the configuration is
    // read, so early errors land there too.
    std::vector<std::string> args = {
        nginxBinary(), "-p",         p, "-e", p + "/error.log", "-c", p + "/nginx.conf",
        "-g",          "daemon off;"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // An accepted connection counts as started. The pauses add up to at most 200 times 25 ms, or 5
    // s; a failed spawn skips the loop.
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      if (int s = connectTo(port_); s >= 0) {
        ::close(s);
        up_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!up_) {
      std::ifstream log(prefix / "error.log");
      std::stringstream text;
      text << log.rdbuf();
      ADD_FAILURE() << "nginx did not start: " << text.str();
    }
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure nginx has exited before the members declared ahead of
    // it are destroyed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool up() const { return up_; }
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool up_ = false;
};

using Reply = test::Reply;

// One metric's value from the server's metrics page; -1 when absent.
double metric(int port, const std::string& series) {
  httplib::Client c("127.0.0.1", port);
  auto res = c.Get("/metrics");
  // A failed request gives -1 as well, so callers cannot tell it from an absent series.
  if (!res) return -1;
  std::istringstream in(res->body);
  for (std::string line; std::getline(in, line);) {
    // The series must be followed directly by a space, so a name that merely begins the same way,
    // or the same name with labels, does not match. For "name 4" the text after the space is
    // parsed to 4.
    if (line.compare(0, series.size(), series) == 0 && line.size() > series.size() &&
        line[series.size()] == ' ')
      return std::stod(line.substr(series.size() + 1));
  }
  return -1;
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skips come before any setup, as the fixture can do nothing without both programs.
    if (!::test::haveServer()) GTEST_SKIP() << "no pailpop-server in this build";
    if (nginxBinary().empty()) GTEST_SKIP() << "nginx is not installed (tools/install-deps.sh)";
    ASSERT_TRUE(makeAuthority(dir.path() / "ca", "Pailpop Test Authority", trusted));
    ASSERT_TRUE(makeAuthority(dir.path() / "other", "Some Other Authority", other));
    // The server trusts nginx's X-Forwarded-For; its limits are low enough to be seen.
    server = std::make_unique<::test::GameServer>(
        dir.path(), kKey,
        std::vector<std::string>{"--trust-forwarded-for", "yes", "--metrics-listen", "127.0.0.1:0",
                                 "--api-rate", "0.001", "--api-burst", "40"});
    ASSERT_GT(server->port(), 0);
    // The product costs 100 coins, a price the purchase in the round test relies on.
    ASSERT_TRUE(run(::test::ServerProcess::binary() + " admin --data " +
                    server->dataDir().string() + " product add --name Bike --coins 100"));
    proxy = std::make_unique<Nginx>(dir.path() / "nginx", trusted, server->port());
    ASSERT_TRUE(proxy->up());
  }

  // The game's runtime with the settings pointed at nginx and checking against `ca`.
  void launch(const fs::path& ca, const std::string& docs) {
    // The App was built on the old runtime, so it goes first; both are gone before the new pair is
    // made.
    app.reset();
    rt.reset();
    ::test::DeviceSetup setup;
    // All three addresses lead to nginx, so game calls and photo traffic take the same TLS path.
    setup.settings = {{"BASE_URL", proxy->baseUrl()},
                      {"PHOTO_BASE_URL", proxy->baseUrl()},
                      {"SITE_URL", proxy->baseUrl()},
                      {"API_KEY", kKey},
                      {"TLS_CA_FILE", ca.string()}};
    rt = ::test::makeRuntime(dir.path() / docs, setup);
    rt->console().setEcho(false);
    app = std::make_unique<App>(*rt);
  }
  std::optional<nlohmann::json> call(const std::function<void(ApiCallback)>& send) {
    // The callback writes into this local through a pointer, so the reply has to arrive while the
    // function is pumping. An empty result means either no call in time or a callback without a
    // value.
    Reply r;
    send(r.callback());
    EXPECT_TRUE(::test::pumpUntil(*rt, [&] { return r.calls > 0; }));
    return r.value;
  }
  engine::HttpReply http(engine::HttpRequest req) {
    std::optional<engine::HttpReply> got;
    rt->http().request(
        std::move(req), [&](const engine::HttpReply& r) { got = r; }, test.owner());
    EXPECT_TRUE(::test::pumpUntil(*rt, [&] { return got.has_value(); }));
    // Without a reply the caller gets one marked as an error, so its own checks fail instead of
    // reading an empty optional.
    if (got) return *got;
    engine::HttpReply none;
    none.isError = true;
    return none;
  }
  double apiRequests(const std::string& command) {
    // The labels are compared as plain text, so their order and quoting must match the metrics
    // page. Requests answered with a status other than 200 are not counted here.
    return metric(server->metricsPort(),
                  "pailpop_http_requests_total{route=\"/pailpop-api/\",method=\"POST\",command=\"" +
                      command + "\",status=\"200\"}");
  }

  const std::string kKey = "0123456789abcdef0123456789abcdef";
  engine::LifeToken test;
  // Members are destroyed from the last upwards: the App before its runtime, then nginx, then the
  // server, and the directory they all use after them.
  TempDir dir;
  Authority trusted, other;
  std::unique_ptr<::test::GameServer> server;
  std::unique_ptr<Nginx> proxy;
  std::unique_ptr<engine::Runtime> rt;
  std::unique_ptr<App> app;
};

TEST_F(TlsTest, ARoundEntriesAndAPhotoOverHttpsThroughNginx) {
  launch(trusted.ca, "docs");
  auto ping = call([&](ApiCallback cb) { app->api.pingServer({}, cb, test.owner()); });
  ASSERT_TRUE(ping && (*ping)["status"] == true);
  const nlohmann::json person = {{"first", "Mary"},          {"last", "Lee"},
                                 {"email", "m@example.com"}, {"phone", "5550100"},
                                 {"birth", "6/1/1990"},      {"country", "Chile"}};
  auto reg = call([&](ApiCallback cb) { app->api.registerUser(person, cb, test.owner()); });
  // value_or(nullptr) turns a missing reply into a JSON null, so the failure message can be
  // printed in either case.
  ASSERT_TRUE(reg && (*reg)["status"] == true) << reg.value_or(nullptr).dump();
  // A round's coins report, then one entry bought with them.
  auto coins = call([&](ApiCallback cb) {
    app->api.updatePlayerCoins({{"amount", 10250}}, cb, test.owner());
  });
  ASSERT_TRUE(coins && (*coins)["status"] == true) << coins.value_or(nullptr).dump();
  auto products = call([&](ApiCallback cb) { app->api.getProducts({}, cb, test.owner()); });
  ASSERT_TRUE(products && (*products)["status"] == true);
  // A reference into products, which therefore has to outlive the purchase below.
  const auto& bike = (*products)["products"].at(0);
  auto bought = call([&](ApiCallback cb) {
    // The coins figure is the 10250 reported above less the price of 100, giving 10150.
    app->api.addEntries({{"amount", 1}, {"productID", bike["id"]}, {"coins", "10150"}}, cb,
                        test.owner());
  });
  ASSERT_TRUE(bought && (*bought)["status"] == true) << bought.value_or(nullptr).dump();
  auto after = call([&](ApiCallback cb) { app->api.getProducts({}, cb, test.owner()); });
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["products"].at(0)["entries"], 1);

  // A photo upload as the final scene sends it, then the photo from its page's address.
  engine::Group picture;
  picture.add<engine::RectShape>(40, 30, engine::ShapeStyle{.fill = {200, 40, 40, 255}});
  const fs::path jpeg = dir.path() / "photo.jpg";
  ASSERT_TRUE(rt->renderer().saveJpeg(picture, jpeg));
  std::ifstream in(jpeg, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto upload = http({.method = "POST",
                      .url = proxy->baseUrl() + "frothify/process.php",
                      .body = photo::uploadBody(bytes)});
  ASSERT_FALSE(upload.isError) << upload.errorText;
  ASSERT_EQ(upload.body.rfind("success::", 0), 0u) << upload.body;
  // "success::" is nine characters long, so substr(9) leaves the photo's identifier:
  // "success::ab12" would lead to frothified/ab12/photo.
  auto photo = http({.url = proxy->baseUrl() + "frothified/" + upload.body.substr(9) + "/photo"});
  EXPECT_EQ(photo.status, 200);
  // A JPEG begins with these two bytes, so this tells the picture from an HTML page sent with
  // status 200.
  EXPECT_EQ(photo.body.substr(0, 2), "\xff\xd8");

  // The server sees the client's address as nginx gives it, whatever the client claims: forged
  // addresses share one bucket and run out of it.
  int refused = 0;
  // With a bucket for each forged address, every request would be the first in its own and none
  // would be refused. In a shared one, these 40 come on top of the six game calls above, 46
  // against a burst of 40 with a refill rate of just 0.001.
  for (int i = 0; i < 40; ++i) {
    auto r = http({.method = "POST",
                   .url = proxy->baseUrl() + "pailpop-api/",
                   .headers = {{"X-Forwarded-For", "10.1.2." + std::to_string(i)},
                               {"Content-Type", "application/x-www-form-urlencoded"}},
                   .body = "k=" + kKey + "&pid=&plat=2&did=x&"});
    // Refusals are recognised by their text, and the comparison adds 1 or 0.
    refused += r.body.find("Too many requests") != std::string::npos;
  }
  EXPECT_GT(refused, 0);
}

TEST_F(TlsTest, ACertificateOfAnotherAuthorityIsRefusedAndNothingIsSent) {
  // nginx still presents the certificate signed by the trusted authority; it is the client that
  // now checks against a different one.
  launch(other.ca, "stranger");
  // Counts are taken before and compared after. A series that does not exist yet reads as -1 both
  // times, which also shows that nothing arrived.
  const double pings = apiRequests("ping"), reports = apiRequests("coins");
  // The channel tells its callers there was no valid answer, as for any failed connection.
  auto ping = call([&](ApiCallback cb) { app->api.pingServer({}, cb, test.owner()); });
  // A refused connection still yields a value: the callback gets an error object, not an empty
  // optional.
  ASSERT_TRUE(ping);
  EXPECT_EQ(*ping, nlohmann::json({{"status", false}, {"error", "invalid_server_response"}}));
  auto coins = call([&](ApiCallback cb) {
    app->api.updatePlayerCoins({{"amount", 10250}}, cb, test.owner());
  });
  ASSERT_TRUE(coins);
  EXPECT_EQ((*coins)["status"], false);
  // This request bypasses the game's API channel, so the transport's own error text is visible and
  // can be checked for the cause.
  auto direct = http({.method = "POST",
                      .url = proxy->baseUrl() + "frothify/process.php",
                      .body = photo::uploadBody("\xff\xd8 not sent")});
  EXPECT_TRUE(direct.isError);
  EXPECT_NE(direct.errorText.find("certificate"), std::string::npos) << direct.errorText;
  EXPECT_EQ(apiRequests("ping"), pings);
  EXPECT_EQ(apiRequests("coins"), reports);
  EXPECT_TRUE(server->players().empty());
}

TEST_F(TlsTest, ThousandSlowConnectionsAreHeldByNginxWhileTheGameIsAnswered) {
  // Each sends the first bytes of a TLS handshake and then nothing, as a slow client would.
  std::vector<int> slow;
  for (int i = 0; i < 1000; ++i) {
    int s = connectTo(proxy->port());
    ASSERT_GE(s, 0) << i;
    // A TLS record header is five bytes long, so after three nginx must keep waiting for the rest.
    ASSERT_EQ(::send(s, "\x16\x03\x01", 3, 0), 3);
    slow.push_back(s);
  }
  // The game starts once the slow connections are all open, so its own have to be accepted beside
  // them.
  launch(trusted.ca, "docs");
  const auto start = std::chrono::steady_clock::now();
  auto ping = call([&](ApiCallback cb) { app->api.pingServer({}, cb, test.owner()); });
  ASSERT_TRUE(ping && (*ping)["status"] == true);
  auto coins = call([&](ApiCallback cb) {
    app->api.updatePlayerCoins({{"amount", 10100}}, cb, test.owner());
  });
  ASSERT_TRUE(coins && (*coins)["status"] == true);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Reported, not checked: a figure, not a bound (see services/README.md).
  std::printf("two game commands beside 1000 slow connections: %.0f ms\n", ms);
  // The server itself has only nginx's few connections open.
  const double open = metric(server->metricsPort(), "pailpop_http_open_connections");
  // metric() gives -1 when the series is missing, which would pass the upper bound unnoticed; this
  // check rules that out.
  EXPECT_GE(open, 0);
  EXPECT_LT(open, 50);
  // nginx still holds every slow connection (it gives a handshake 10 s; a run slower than that
  // says nothing about holding them).
  if (ms < 8000) {
    int held = 0;
    char byte;
    // On an open, silent connection a non-blocking peek fails with EAGAIN. If nginx had closed it,
    // recv would return 0, and after a reset it would fail with another error, so neither is
    // counted.
    for (int s : slow) held += ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    EXPECT_EQ(held, 1000);
  }
  // The sockets stay open until here because both the server's connection count and the check
  // above depend on them.
  for (int s : slow) ::close(s);
}

}  // namespace
}  // namespace app::tls_test
