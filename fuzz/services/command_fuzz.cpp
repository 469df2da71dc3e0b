// Game-server command handling over a real store: any body gets a JSON object with a boolean
// "status", and a refusal carries a message for the player.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "services/Service.h"
#include "services/SqliteStore.h"

namespace {

const std::string kKey = "fuzzkey123";

services::Service& service() {
  static std::unique_ptr<services::SqliteStore> store = [] {
    static char dir[] = "/tmp/pailpop-fuzz-XXXXXX";
    const std::filesystem::path path = mkdtemp(dir);
    // Runs after the store has closed (it is made after this is registered).
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    auto s = services::SqliteStore::open(path / "pailpop.sqlite3");
    if (!s) std::abort();
    services::ProductInput p;
    p.name = "Bike";
    p.coinsPerEntry = 10;
    s->addProduct(p);
    return s;
  }();
  static services::Service svc(*store, [] {
    services::ServiceConfig c;
    c.apiKey = kKey;
    c.publicBaseUrl = "http://127.0.0.1/";
    c.clock = [] { return int64_t{1'800'000'000}; };
    return c;
  }());
  return svc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Most inputs get past the key check, so that the commands themselves are exercised.
  std::string body(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] % 4 != 0) body = "k=" + kKey + "&" + body.substr(1);
  const std::string reply = service().handleApi(body);
  const auto j = nlohmann::json::parse(reply, nullptr, false);
  if (!j.is_object() || !j.contains("status") || !j["status"].is_boolean()) __builtin_trap();
  if (!j["status"].get<bool>() && j.value("error", "").empty()) __builtin_trap();
  return 0;
}
