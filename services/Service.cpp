#include "services/Service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <variant>

#include "protocol/Commands.h"
#include "protocol/Form.h"
#include "services/Crypto.h"
#include "services/GameCommands.h"
#include "services/Media.h"
#include "services/Pages.h"

namespace services {

namespace {

using nlohmann::json;
using protocol::formEncode;
namespace game = commands;

// The player-facing texts of refused uploads and of the rate limit.
namespace msg {
constexpr const char* photoTooLarge = "error::File too large";
constexpr const char* tooManyRequests =
    "Too many requests from your network. Please wait a minute.";
constexpr const char* tooManyUploads =
    "error::Too many uploads from your network. Please try again later.";
}  // namespace msg

// The request log's per-request notes: the handler fills them, the logger (same thread, after the
// response) writes them.
thread_local std::chrono::steady_clock::time_point requestStart;
thread_local std::string requestNote;
// The same request's facts for the structured log and the metrics, from fixed sets of names.
struct RequestFacts {
  std::string id;
  std::string command;
  std::string refusal;
  bool storeError = false;
};
thread_local RequestFacts facts;

// The game commands by name, for the log and metrics; anything else is "other".
std::string commandLabel(const std::optional<std::string>& cmd) {
  if (!cmd) return "ping";
  for (const char* k : protocol::kCommands) {
    if (*cmd == k) return k;
  }
  return "other";
}

// Why the store refused a command, for the metrics.
std::string refusalReason(StoreError e) {
  switch (e) {
    case StoreError::implausibleBalance:
      return "balance";
    case StoreError::notEnoughCoins:
      return "coins";
    case StoreError::failed:
      return "";
    default:
      return "validation";
  }
}

// A request id: the proxy's (nginx's $request_id) when it sent a plausible one, else a new one.
std::string requestId(const httplib::Request& req) {
  if (req.has_header("X-Request-Id")) {
    const std::string given = req.get_header_value("X-Request-Id");
    if (given.size() >= 8 && given.size() <= 64 &&
        std::all_of(given.begin(), given.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        })) {
      return given;
    }
  }
  thread_local std::mt19937_64 random{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(random()));
  return buf;
}

// A refusal; it names the player when the request showed who it is. "retry" marks the server's
// own failure: the request may or may not have been carried out, and asking again is safe for
// the commands that carry a request id.
std::string errorReply(const std::string& message, const std::optional<PlayerState>& who) {
  if (message == game::msg::serverFailed) facts.storeError = true;  // every store failure says so
  json j = {{"status", false}, {"error", message}};
  if (message == game::msg::serverFailed) j["retry"] = true;
  if (who) {
    j["pid"] = who->pid;
    j["registered"] = who->registered;
  }
  return game::dumpJson(j);
}

// Keeps a log line on one line and free of terminal escapes.
std::string printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  return s;
}

// The path with every id (a run of 16 or more hex digits, as photo and player ids are) replaced
// by ":id", so that the log shows which route was asked for but not whose photo or player.
std::string routeShape(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && std::isxdigit(static_cast<unsigned char>(path[j]))) ++j;
    if (j - i >= 16) {
      out += ":id";
    } else {
      out.append(path, i, j - i);
      if (j < path.size()) out += path[j];
      ++j;
    }
    i = j;
  }
  return out;
}

// False, with the status set, when there is no picture to send: 404 for a missing one, 503 when
// the store failed (worth a retry).
bool found(const StoreResult<Picture>& pic, httplib::Response& res) {
  if (pic.ok()) return true;
  facts.storeError = pic.error == StoreError::failed;
  res.status = pic.error == StoreError::failed ? 503 : 404;
  return false;
}

std::string utcStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

Service::Service(Store& store, ServiceConfig config)
    : store_(store),
      config_(std::move(config)),
      apiLimiter_(config_.apiLimit),
      uploadLimiter_(config_.uploadLimit),
      pixelLimiter_(config_.pixelLimit),
      decodeGate_(config_.decodeSlots, config_.decodeWaiting) {
  if (config_.publicBaseUrl.empty() || config_.publicBaseUrl.back() != '/')
    config_.publicBaseUrl += '/';
}

std::string Service::clientAddress(const httplib::Request& req) const {
  if (config_.trustForwardedFor && req.has_header("X-Forwarded-For")) {
    std::string chain = req.get_header_value("X-Forwarded-For");
    std::string last =
        chain.substr(chain.rfind(',') == std::string::npos ? 0 : chain.rfind(',') + 1);
    const auto first = last.find_first_not_of(" \t");
    const auto end = last.find_last_not_of(" \t");
    if (first != std::string::npos) return last.substr(first, end - first + 1);
  }
  return req.remote_addr;
}

bool Service::take(RateLimiter& local, const char* name, const RateLimit& limit,
                   const std::string& address) {
  if (limit.perSecond <= 0) return true;
  if (auto shared = store_.takeToken(name, address, limit.perSecond, limit.burst)) return *shared;
  return local.take(address);
}

int64_t Service::now() const {
  return config_.clock ? config_.clock() : static_cast<int64_t>(std::time(nullptr));
}

std::string Service::handleApi(const std::string& body) {
  if (body.size() > config_.maxApiBody) {
    facts.refusal = "too_large";
    return errorReply(game::msg::tooLarge, std::nullopt);
  }
  const protocol::Form form = protocol::Form::parse(body);

  auto key = form.get(protocol::field::key);
  if (!key || !sameSecret(*key, config_.apiKey)) {
    facts.refusal = "key";
    return errorReply(game::msg::wrongKey, std::nullopt);
  }

  auto refuse = [](const game::Refusal& r) {
    if (*r.reason) facts.refusal = r.reason;
    return errorReply(r.message, std::nullopt);
  };
  auto plat = game::wholeNumber(form, protocol::field::platform, -1);
  if (auto* r = std::get_if<game::Refusal>(&plat)) return refuse(*r);
  if (std::get<int64_t>(plat) > 2) return refuse(game::invalid("Field plat is out of range."));
  auto did = game::required(form, protocol::field::device, protocol::kMaxDeviceBytes, true);
  if (auto* r = std::get_if<game::Refusal>(&did)) return refuse(*r);

  Visit visit{form.get(protocol::field::playerId).value_or(""),
              static_cast<int>(std::get<int64_t>(plat)), std::get<std::string>(did), now()};
  const bool newPlayer = visit.pid.empty();
  if (!newPlayer && !isHexId(visit.pid)) return errorReply(game::msg::unknownPlayer, std::nullopt);

  const auto cmd = form.get(protocol::field::command);
  requestNote = cmd ? "cmd=" + (cmd->size() <= 16 ? formEncode(*cmd) : std::string("?")) : "ping";
  facts.command = commandLabel(cmd);

  // Everything the command carries is checked before anything is written, so that a refused
  // request changes nothing (not even by creating a player).
  const game::CommandEntry* entry = game::findCommand(cmd);
  if (!entry) return refuse(game::invalid(game::msg::unknownCommand));
  game::Checked checked =
      entry->check({form, visit, newPlayer, store_, config_, implausibleReports_});
  if (auto* r = std::get_if<game::Refusal>(&checked)) return refuse(*r);
  const game::StoreCall& call = std::get<game::StoreCall>(checked);

  std::optional<PlayerState> who;
  if (newPlayer) {
    auto id = randomHexId(16);
    if (!id) return errorReply(game::msg::serverFailed, std::nullopt);
    visit.pid = *id;
    auto created = store_.createPlayer(visit);
    if (!created.ok()) return errorReply(game::msg::serverFailed, std::nullopt);
    who = created.value;
  }
  game::ReplyParts parts;
  auto result = call(store_, visit, parts);
  requestNote += parts.note;
  if (!result.ok()) {
    facts.refusal = refusalReason(result.error);
    // Tell a known player who they are even when refusing: the client stores "registered" from
    // every reply and would otherwise forget that the player signed up.
    if (result.error != StoreError::unknownPlayer && !who) {
      if (auto t = store_.peek(visit.pid); t.ok()) who = t.value;
    }
    return errorReply(
        parts.refusalMessage.empty() ? game::storeMessage(result.error) : parts.refusalMessage,
        result.error == StoreError::unknownPlayer ? std::nullopt : who);
  }
  who = result.value;
  auto defaults = store_.defaults();
  if (!defaults.ok()) return errorReply(game::msg::serverFailed, who);
  return game::successReply(*who, *defaults.value, parts);
}

std::string Service::handleUpload(const std::string& body, const std::string& from) {
  static const std::string prefix = "image_file=";
  if (body.compare(0, prefix.size(), prefix) != 0) return "error::The upload was not understood.";
  std::string_view b64 = std::string_view(body).substr(prefix.size());
  if (b64.empty()) return "error::The photo is empty.";
  if (b64.size() / 4 * 3 > config_.maxPhotoBytes + 2) return msg::photoTooLarge;
  auto bytes = base64Decode(b64);
  if (!bytes) return "error::The photo could not be read. Please try again.";
  if (bytes->size() > config_.maxPhotoBytes) return msg::photoTooLarge;
  const auto problemMessage = [&](PhotoProblem problem) -> std::string {
    switch (problem) {
      case PhotoProblem::notPicture:
        return "error::The file is not a JPEG or PNG picture.";
      case PhotoProblem::undecodable:
      case PhotoProblem::implausible:
        return "error::The picture is damaged and could not be read.";
      case PhotoProblem::tooLarge:
        break;
    }
    char megapixels[32];
    std::snprintf(megapixels, sizeof megapixels, "%.1f",
                  static_cast<double>(config_.maxPhotoPixels) / 1e6);
    return "error::The picture is too big: at most " + std::to_string(config_.maxPhotoSide) +
           " pixels wide and high and " + megapixels + " million pixels in all.";
  };
  // Everything that costs a decode is decided from the header first.
  auto size = checkPicture(*bytes, {config_.maxPhotoSide, config_.maxPhotoPixels});
  if (auto* problem = std::get_if<PhotoProblem>(&size)) return problemMessage(*problem);
  const auto& s = std::get<PictureSize>(size);
  if (!pixelLimiter_.take(from, RateLimiter::Clock::now(),
                          static_cast<double>(s.width) * s.height / 1e6)) {
    requestNote = "refused=pixels";
    return msg::tooManyUploads;
  }
  auto turn = decodeGate_.enter();
  if (!turn) {
    requestNote = "refused=busy";
    return "error::The server is busy. Please try again in a minute.";
  }
  auto clean = reencodePhoto(*bytes, config_.maxPhotoSide);
  turn.reset();
  if (auto* problem = std::get_if<PhotoProblem>(&clean)) return problemMessage(*problem);
  auto id = randomHexId(16);
  if (!id) return "error::The server could not store the photo. Please try again later.";
  auto saved =
      store_.addPhoto(*id, std::get<CleanPhoto>(clean).picture, now(), config_.photoRetention);
  if (!saved.ok()) {
    facts.storeError = true;
    return "error::The server could not store the photo. Please try again later.";
  }
  return "success::" + *id;
}

void Service::mount(httplib::Server& server) {
  // The largest body any route takes: a photo in Base64 and its field name.
  server.set_payload_max_length(config_.maxPhotoBytes / 3 * 4 + 64);

  auto api = [this](const httplib::Request& req, httplib::Response& res) {
    if (!take(apiLimiter_, "api", config_.apiLimit, clientAddress(req))) {
      requestNote = "refused=rate";
      facts.refusal = "rate";
      res.set_content(errorReply(msg::tooManyRequests, std::nullopt),
                      "application/json; charset=utf-8");
      return;
    }
    res.set_content(handleApi(req.body), "application/json; charset=utf-8");
  };
  server.Post("/pailpop-api/", api);
  server.Post("/pailpop-api", api);

  server.Get("/pailpop-api/prizestxt.asp", [this](const httplib::Request&, httplib::Response& res) {
    auto text = store_.prizeText();
    if (!text.ok()) {
      res.status = 503;
      res.set_content("", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(*text.value, "text/plain; charset=utf-8");
  });

  server.Get(R"(/pailpop-api/pictures/(\d{1,18}))",
             [this](const httplib::Request& req, httplib::Response& res) {
               auto pic = store_.productPicture(std::stoll(req.matches[1].str()));
               if (!found(pic, res)) return;
               res.set_header("Cache-Control", "no-cache");
               res.set_header("X-Content-Type-Options", "nosniff");
               res.set_content(pic.value->bytes, pic.value->mime.c_str());
             });

  server.Get("/frothify/conntest.asp", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("YES", "text/plain");
  });
  // Read through a content reader: the library caps bodies sent as form data (the client's
  // default type for this upload) far below a photo's size, but not streamed ones.
  server.Post("/frothify/process.php", [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
    const std::string from = clientAddress(req);
    if (!take(uploadLimiter_, "upload", config_.uploadLimit, from) ||
        !take(apiLimiter_, "api", config_.apiLimit, from)) {
      // Refused before the body is read, which then cannot be followed by another request.
      requestNote = "refused=rate";
      facts.refusal = "rate";
      res.set_header("Connection", "close");
      res.set_content(msg::tooManyUploads, "text/plain; charset=utf-8");
      return;
    }
    if (req.is_multipart_form_data()) {
      // The game sends the field as a form body; a multipart one is left unread, so the
      // connection cannot carry another request.
      res.set_header("Connection", "close");
      res.set_content("error::The upload was not understood.", "text/plain; charset=utf-8");
      return;
    }
    std::string body;
    bool slow = false;
    const auto started = std::chrono::steady_clock::now();
    bool complete = reader([&](const char* data, size_t length) {
      body.append(data, length);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      slow = seconds > config_.slowUploadGraceSeconds &&
             static_cast<double>(body.size()) < seconds * config_.minUploadBytesPerSecond;
      return !slow;
    });
    if (slow) {
      requestNote = "refused=slow";
      facts.refusal = "slow";
      res.set_header("Connection", "close");
      res.set_content("error::The upload was too slow. Please try again on a better connection.",
                      "text/plain; charset=utf-8");
      return;
    }
    if (!complete) {
      // The library stops reading at the body limit and marks the reply 413; the game reads the
      // refusal from the body, like every other one.
      res.status = 200;
      facts.refusal = "too_large";
      res.set_header("Connection", "close");
      res.set_content(msg::photoTooLarge, "text/plain; charset=utf-8");
      return;
    }
    std::string reply = handleUpload(body, from);
    if (reply.rfind("error::", 0) == 0 && !facts.storeError) facts.refusal = "validation";
    res.set_content(reply, "text/plain; charset=utf-8");
  });
  server.Get(R"(/frothified/([0-9a-f]{32})/)", [this](const httplib::Request& req,
                                                      httplib::Response& res) {
    const std::string id = req.matches[1].str();
    auto pic = store_.photo(id);
    if (!found(pic, res)) return;
    // The page needs its own picture and inline style, nothing else: no scripts, frames or forms.
    res.set_header(
        "Content-Security-Policy",
        "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    const auto size = pictureSize(pic.value->bytes);
    res.set_content(
        photoPage(id, config_.publicBaseUrl, size ? size->width : 0, size ? size->height : 0),
        "text/html; charset=utf-8");
  });
  server.Get(R"(/frothified/([0-9a-f]{32}))",
             [](const httplib::Request& req, httplib::Response& res) {
               res.set_redirect("/frothified/" + req.matches[1].str() + "/", 301);
             });
  server.Get(R"(/frothified/([0-9a-f]{32})/photo)",
             [this](const httplib::Request& req, httplib::Response& res) {
               auto pic = store_.photo(req.matches[1].str());
               if (!found(pic, res)) return;
               res.set_header("X-Content-Type-Options", "nosniff");
               res.set_header("Cache-Control", "public, max-age=31536000, immutable");
               res.set_content(pic.value->bytes, pic.value->mime.c_str());
             });

  auto page = [](std::string (*make)()) {
    return [make](const httplib::Request&, httplib::Response& res) {
      res.set_content(make(), "text/html; charset=utf-8");
    };
  };
  server.Get("/page/143/terms_of_use/", page(&termsOfUsePage));
  server.Get("/page/127/privacy-policy/", page(&privacyPolicyPage));

  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const bool api = req.path.rfind("/pailpop-api", 0) == 0;
    const bool photo = req.path.rfind("/frothify/", 0) == 0;
    if (res.status == 413 && api) {
      res.status = 200;  // the game reads the refusal from the JSON
      res.set_content(errorReply(game::msg::tooLarge, std::nullopt),
                      "application/json; charset=utf-8");
    } else if (res.status == 413 && photo) {
      res.status = 200;
      res.set_content(msg::photoTooLarge, "text/plain; charset=utf-8");
    } else if (res.status == 404) {
      res.set_content(notFoundPage(), "text/html; charset=utf-8");
    } else {
      res.set_content("Error " + std::to_string(res.status), "text/plain; charset=utf-8");
    }
  });

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    requestStart = std::chrono::steady_clock::now();
    requestNote.clear();
    facts = {requestId(req), "", "", false};
    res.set_header("X-Request-Id", facts.id);
    if (config_.stopping && config_.stopping->load()) res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (config_.log || config_.observe) {
    server.set_logger([log = config_.log, observe = config_.observe](const httplib::Request& req,
                                                                     const httplib::Response& res) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart)
              .count();
      if (observe) {
        RequestRecord r;
        r.id = facts.id;
        r.method = req.method == "GET" || req.method == "POST" || req.method == "HEAD" ? req.method
                                                                                       : "other";
        r.route = routeLabel(req.path);
        if (r.route == "/pailpop-api/") r.command = facts.command;
        r.status = res.status;
        r.seconds = ms / 1000;
        // Uploads are read through a content reader and leave req.body empty.
        r.inBytes = req.body.size();
        if (const std::string length = req.get_header_value("Content-Length"); !length.empty()) {
          std::from_chars(length.data(), length.data() + length.size(), r.inBytes);
        }
        r.outBytes = res.body.size();
        r.refusal = facts.refusal;
        r.storeError = facts.storeError;
        observe(r);
      }
      if (!log) return;
      // The route only: no query, body, address, key, nor a photo's or player's id.
      char timing[32];
      std::snprintf(timing, sizeof timing, "%.2fms", ms);
      std::string path = routeShape(req.path);
      path = printable(path.size() > 80 ? path.substr(0, 80) + "..." : path);
      std::string line =
          utcStamp() + " " + printable(req.method) + " " + path + " " + std::to_string(res.status) +
          " in=" +
          printable(req.has_header("Content-Length") ? req.get_header_value("Content-Length")
                                                     : "0") +
          " out=" + std::to_string(res.body.size()) + " " + timing;
      if (!requestNote.empty()) line += " " + requestNote;
      log(line);
    });
  }
}

}  // namespace services
