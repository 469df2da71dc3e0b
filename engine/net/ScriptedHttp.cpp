/*
 * Answers requests from a list of rules instead of a network, timed by a clock the caller
 * supplies. Starting a request picks its reply at once and files it with a due time;
 * takeFinished() later hands over those whose time has come. Every request is also recorded,
 * whether a rule matched or not.
 */
#include "ScriptedHttp.h"

#include <algorithm>

#include "engine/util/Clock.h"

namespace engine {

// For "a=1&b=2" and field "b", the first pair ends at 3 and does not match; the second starts at 4
// and yields "2". A field with nothing after "=" gives an empty string, one without "=" counts as
// absent.
std::optional<std::string> formFieldOf(const std::string& body, const std::string& field) {
  std::size_t at = 0;
  while (at <= body.size()) {
    const std::size_t end = std::min(body.find('&', at), body.size());
    const std::string_view pair(body.data() + at, end - at);
    if (pair.size() > field.size() && pair.substr(0, field.size()) == field &&
        pair[field.size()] == '=')
      return std::string(pair.substr(field.size() + 1));
    at = end + 1;
  }
  return std::nullopt;
}

// Finds the rule or adds it, so repeated on() calls for one match extend the same reply list. The
// reference holds only until the next rule is added.
ScriptedHttp::Rule& ScriptedHttp::rule(std::string url, std::string field, std::string value) {
  for (auto& r : rules_)
    if (r.url == url && r.field == field && r.value == value) return r;
  rules_.push_back(Rule{
      .url = std::move(url), .field = std::move(field), .value = std::move(value), .replies = {}});
  return rules_.back();
}

void ScriptedHttp::on(std::string url, ScriptedReply reply) {
  rule(std::move(url), {}, {}).replies.push_back(std::move(reply));
}

void ScriptedHttp::on(std::string url, std::string field, std::string value, ScriptedReply reply) {
  rule(std::move(url), std::move(field), std::move(value)).replies.push_back(std::move(reply));
}

std::pair<HttpReply, double> ScriptedHttp::answer(const HttpRequest& req) {
  Rule* match = nullptr;
  for (auto& r : rules_) {
    if (r.url != req.url || r.replies.empty()) continue;
    if (r.field.empty()) {
      // Kept as a fallback while the search goes on, since a later rule whose field matches takes
      // precedence.
      if (!match) match = &r;
    } else if (formFieldOf(req.body, r.field) == r.value) {
      match = &r;
      break;
    }
  }
  HttpReply reply;
  if (!match) {
    reply.isError = true;
    reply.errorText = "no scripted reply for " + req.url;
    return {reply, 0};
  }
  // With two replies, used counts 0, 1, 2 and picks indexes 0, 1, 1. Rules without replies were
  // skipped above, so size() - 1 cannot wrap.
  const ScriptedReply& s = match->replies[std::min(match->used, match->replies.size() - 1)];
  ++match->used;
  // As a real transfer does, one that takes longer than its time-out fails at the time-out.
  const double timeoutMs = std::max(1.0, req.timeoutSeconds * 1000);
  // With a 2 s time-out, a delay of 3000 fails after 2000 ms, while a delay of exactly 2000 still
  // answers.
  if (s.never || s.delayMs > timeoutMs) {
    reply.isError = true;
    reply.errorText = "timed out after " + std::to_string(static_cast<long>(timeoutMs)) + " ms";
    return {reply, timeoutMs};
  }
  if (!s.errorText.empty()) {
    reply.isError = true;
    reply.errorText = s.errorText;
  } else {
    reply.status = s.status;
    reply.body = s.body;
  }
  return {reply, std::max(0.0, s.delayMs)};
}

void ScriptedHttp::start(int id, HttpRequest req, std::optional<std::filesystem::path> saveTo) {
  auto [reply, delay] = answer(req);
  requests_.push_back(std::move(req));
  inFlight_.push_back(InFlight{.id = id,
                               .dueMs = clock_.nowMs() + delay,
                               .reply = std::move(reply),
                               .saveTo = std::move(saveTo)});
}

// The reply picked at the start stays used up: the next matching request gets the following one.
void ScriptedHttp::cancel(int id) {
  std::erase_if(inFlight_, [id](const InFlight& f) { return f.id == id; });
}

std::vector<std::pair<int, HttpReply>> ScriptedHttp::takeFinished() {
  const double now = clock_.nowMs();
  // Due ones in the order they fall due; started order among equals.
  std::stable_sort(inFlight_.begin(), inFlight_.end(),
                   [](const InFlight& a, const InFlight& b) { return a.dueMs < b.dueMs; });
  // After the sort, the first reply not yet due marks the end of those to deliver.
  const auto due = std::find_if(inFlight_.begin(), inFlight_.end(),
                                [now](const InFlight& f) { return f.dueMs > now; });
  std::vector<std::pair<int, HttpReply>> done;
  for (auto it = inFlight_.begin(); it != due; ++it)
    done.emplace_back(it->id, it->saveTo ? settleDownload(std::move(it->reply), *it->saveTo)
                                         : std::move(it->reply));
  inFlight_.erase(inFlight_.begin(), due);
  return done;
}

// The delay is dropped and the reply returned at once, as the clock cannot advance during the
// call.
HttpReply ScriptedHttp::getBlocking(const HttpRequest& req) {
  HttpReply reply = answer(req).first;
  requests_.push_back(req);
  return reply;
}

}  // namespace engine
