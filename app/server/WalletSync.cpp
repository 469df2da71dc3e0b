#include "app/server/WalletSync.h"

#include <utility>

#include "app/core/App.h"

namespace app {
namespace {

// Whether a reply settles what was asked: the server answered it. The channel's own failures
// and the server's "retry" (it may or may not have carried the command out) leave it open.
bool settles(const std::optional<nlohmann::json>& reply) {
  if (!reply || !reply->is_object()) return false;
  if (reply->value("retry", false) == true) return false;
  const auto error = reply->find("error");
  if (error == reply->end() || !error->is_string()) return true;
  const auto& text = error->get_ref<const std::string&>();
  return text != "server_timeout" && text != "invalid_server_response";
}

std::string errorText(const std::optional<nlohmann::json>& reply) {
  if (!reply || !reply->is_object()) return {};
  const auto error = reply->find("error");
  return error != reply->end() && error->is_string() ? error->get<std::string>() : std::string();
}

}  // namespace

WalletSync::WalletSync(App& app) : app_(app) {}

void WalletSync::flush() {
  if (!busy_) next();
}

void WalletSync::next() {
  busy_ = false;
  if (deferredBuy_) {
    // A purchase the player asked for while a report was on its way goes first now.
    auto buy = std::exchange(deferredBuy_, nullptr);
    buy();
    return;
  }
  auto& w = app_.wallet;
  if (w.pendingEntries()) {
    if (!w.pendingEntries()->accepted) sendPending(nullptr);
  } else if (w.reportOwed()) {
    sendReport();
  } else if (!w.worldsOwed().empty()) {
    sendWorld(w.worldsOwed().front());
  }
}

void WalletSync::buyEntries(int64_t count, const nlohmann::json& productId, int64_t cost,
                            EntriesDone done, engine::Owner owner) {
  if (!engine::expectsOwner(owner, "entries purchase")) return;
  auto start = [this, count, productId, cost, done = std::move(done), owner] {
    EntriesDone guarded = [done, owner](const EntriesOutcome& o) {
      if (engine::alive(owner)) done(o);
    };
    auto& w = app_.wallet;
    if (!w.pendingEntries() && !w.beginEntries(count, productId, cost)) {
      EntriesOutcome o;
      o.kind = EntriesOutcome::Kind::NotSaved;
      guarded(o);
      next();
      return;
    }
    sendPending(std::move(guarded));
  };
  if (busy_) {
    // A report on its way must reach the server before the purchase: arriving after it, it
    // would give back the coins the purchase took.
    deferredBuy_ = std::move(start);
    return;
  }
  start();
}

void WalletSync::sendPending(EntriesDone done) {
  const PendingEntries asked = *app_.wallet.pendingEntries();
  busy_ = true;
  app_.api.addEntries(
      {{"amount", asked.count},
       {"productID", asked.productId},
       {"coins", asked.remaining},
       {"rid", asked.requestId}},
      [this, asked, done = std::move(done)](const std::optional<nlohmann::json>& reply) {
        const EntriesOutcome outcome = settle(asked, reply);
        using K = EntriesOutcome::Kind;
        EntriesDone tell = done ? done : std::exchange(waiting_, nullptr);
        if (outcome.kind == K::Unknown && tell) waiting_ = tell;
        if (tell) tell(outcome);
        if (outcome.kind == K::Paid || outcome.kind == K::Refused)
          next();
        else
          stop();
      },
      life_.owner());
}

EntriesOutcome WalletSync::settle(const PendingEntries& asked,
                                  const std::optional<nlohmann::json>& reply) {
  using K = EntriesOutcome::Kind;
  EntriesOutcome o{K::Unknown, errorText(reply), asked};
  if (!settles(reply)) return o;
  if (!o.message.empty()) {
    app_.wallet.settleEntries(asked.requestId, false);
    o.kind = K::Refused;
    return o;
  }
  o.kind = app_.wallet.settleEntries(asked.requestId, true) == Settled::PaidUnsaved ? K::PaidUnsaved
                                                                                    : K::Paid;
  return o;
}

void WalletSync::stop() {
  busy_ = false;
  // What failed stays owed for the next contact; a purchase asked for meanwhile still goes.
  if (deferredBuy_) std::exchange(deferredBuy_, nullptr)();
}

void WalletSync::sendReport() {
  busy_ = true;
  const int generation = app_.wallet.reportGeneration();
  app_.api.updatePlayerCoins(
      {{"amount", jsonNumber(app_.wallet.balance())}},
      [this, generation](const std::optional<nlohmann::json>& reply) {
        if (!settles(reply)) return stop();
        app_.wallet.reportDelivered(generation);
        // Still owed with nothing newer: it could not be marked, so not again now.
        if (app_.wallet.reportOwed() && app_.wallet.reportGeneration() == generation) return stop();
        next();
      },
      life_.owner());
}

void WalletSync::sendWorld(const std::string& world) {
  busy_ = true;
  app_.api.boughtWorld(
      [this, world](const std::optional<nlohmann::json>& reply) {
        if (!settles(reply)) return stop();
        app_.wallet.worldDelivered(world);
        const auto& owed = app_.wallet.worldsOwed();
        if (!owed.empty() && owed.front() == world) return stop();
        next();
      },
      life_.owner(), world);
}

}  // namespace app
