#pragma once
// What the handlers need from persistent storage, in the terms of the game rather than of SQL, so
// that another database can serve behind the same calls (SqliteStore is the embedded one). Every
// call is atomic: it has happened completely and durably when it returns success, or not at all
// (calls may share a transaction, never a partial effect). Calls are safe from many threads at
// once. Texts are stored as the decoded bytes the client sent.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

enum class StoreError {
  none,
  unknownPlayer,
  unknownProduct,
  notRegistered,
  notEnoughCoins,
  // A reported balance the game cannot have: above what it could have paid since the last
  // report, or above the recorded balance less the cost of entries bought.
  implausibleBalance,
  noEntries,
  failed,  // the database itself failed; details went to the log
};

// A call's outcome: the value, or why there is none.
template <typename T>
struct StoreResult {
  std::optional<T> value;
  StoreError error = StoreError::none;

  static StoreResult fail(StoreError e) { return {std::nullopt, e}; }
  bool ok() const { return value.has_value(); }
};

// Who sent a command and from what; every player command refreshes these.
struct Visit {
  std::string pid;
  int platform = -1;
  std::string device;
  int64_t at = 0;  // seconds since the epoch
};

struct PlayerState {
  std::string pid;
  bool registered = false;
};

struct Registration {
  std::string first, last, email, phone, birth, country;
};

// The numbers every reply carries; the game treats -1 as "keep your own".
struct Defaults {
  double perView = 5;
  double playMin = 5;
  double playMax = 10;
  double maxViews = 10;
  double multiplier = 1;

  // One stored row ("key", value); an unknown key is ignored, so a newer server's rows do no harm.
  void set(std::string_view key, double value) {
    if (key == "perView")
      perView = value;
    else if (key == "playMin")
      playMin = value;
    else if (key == "playMax")
      playMax = value;
    else if (key == "maxViews")
      maxViews = value;
    else if (key == "multiplier")
      multiplier = value;
  }

  bool operator==(const Defaults&) const = default;
};

// How far balance reports may raise a player's recorded balance. The store keeps each player's
// unused allowance: it grows by `perSecond` from one report to the next and every raise uses it
// up; a report may overdraw it by at most `headroom` in all. Lower balances are always taken.
struct EarningBound {
  double perSecond = 0;
  double headroom = 0;

  static EarningBound unbounded() { return {0, 1e300}; }
};

// How a report of `reported` coins is judged against the `recorded` balance, given the unused
// allowance `credit` as stored and the seconds since it was brought up to date: the allowance
// left afterwards, or nothing when the raise is beyond it.
inline std::optional<double> creditAfterReport(const EarningBound& bound, int64_t recorded,
                                               double credit, double elapsed, int64_t reported) {
  credit += bound.perSecond * elapsed;
  if (reported <= recorded) return credit;
  const double raise = static_cast<double>(reported - recorded);
  if (raise > credit + bound.headroom) return std::nullopt;
  return credit - raise;
}

// What the game sends with an entries purchase: its id (empty: a game that sends none) and the
// balance it says it holds before paying, judged as a balance report.
struct EntriesOrder {
  int64_t productId = 0;
  int64_t count = 0;
  int64_t remaining = 0;  // the balance left after paying
  EarningBound bound;     // {0, 0}: the recorded balance alone must pay
  std::string requestId;
};

// The outcome of an order against the player's row: an error, or the cost and the allowance left.
struct EntriesJudgement {
  StoreError error = StoreError::none;
  int64_t cost = 0;
  double credit = 0;
};

inline EntriesJudgement judgeEntries(const EntriesOrder& o, int64_t each, int64_t recorded,
                                     double credit, double elapsed) {
  int64_t cost = 0, reported = 0;
  if (__builtin_mul_overflow(each, o.count, &cost) ||
      __builtin_add_overflow(o.remaining, cost, &reported)) {
    return {StoreError::notEnoughCoins, 0, credit};
  }
  if (auto left = creditAfterReport(o.bound, recorded, credit, elapsed, reported)) {
    return {StoreError::none, cost, *left};
  }
  // Beyond the allowance: say "not enough coins" when even the price alone is.
  const double most = static_cast<double>(recorded) +
                      std::max(0.0, credit + o.bound.perSecond * elapsed + o.bound.headroom);
  return {static_cast<double>(cost) > most ? StoreError::notEnoughCoins
                                           : StoreError::implausibleBalance,
          cost, credit};
}

// How much of the photo store is kept: photos older than `maxAgeSeconds` and, oldest first, those
// beyond `maxTotalBytes` all together are removed when a photo is added. 0 keeps everything.
struct PhotoRetention {
  int64_t maxTotalBytes = 0;
  int64_t maxAgeSeconds = 0;
};

struct Picture {
  std::string mime;  // "image/png" or "image/jpeg"
  std::string bytes;
};

struct ProductInput {
  std::optional<std::string> name, description, rules;
  std::optional<int64_t> coinsPerEntry;
  std::optional<bool> active;
  std::optional<Picture> picture;
};

struct Product {
  int64_t id = 0;
  std::string name, description, rules;
  int64_t coinsPerEntry = 0;
  bool active = true;
  bool hasPicture = false;
  int64_t totalEntries = 0;  // all players together
};

// A product as one player sees it in the store.
struct Offer {
  Product product;
  int64_t entries = 0;  // this player's
};

struct Storefront {
  PlayerState state;
  std::vector<Offer> offers;
};

struct PlayerSummary {
  std::string pid;
  int platform = -1;
  std::string device;
  int64_t coins = 0;
  int64_t videos = 0;
  int64_t created = 0, lastSeen = 0;
  std::vector<std::string> worlds;
  std::optional<Registration> registration;
};

struct PlayerRecord {
  PlayerState state;
  int64_t coins = 0;
  std::optional<Registration> registration;
};

struct EntryHolding {
  std::string pid;
  int64_t entries = 0;
};

struct DrawRecord {
  int64_t id = 0;
  int64_t productId = 0;
  std::string winner;
  int64_t winnerEntries = 0;
  int64_t totalEntries = 0;
  int64_t at = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // --- Player commands. All but createPlayer fail with unknownPlayer for an unknown pid.
  virtual StoreResult<PlayerState> createPlayer(const Visit& v) = 0;
  virtual StoreResult<PlayerState> touch(const Visit& v) = 0;
  // Records the reported balance; implausibleBalance (nothing changes) when it rises beyond
  // `bound`.
  virtual StoreResult<PlayerState> setCoins(const Visit& v, int64_t balance,
                                            const EarningBound& bound) = 0;
  virtual StoreResult<PlayerState> addVideo(const Visit& v) = 0;
  virtual StoreResult<PlayerState> addWorld(const Visit& v, const std::string& world) = 0;
  // Marks the player registered. With mustBeRegistered, an unregistered player gets
  // notRegistered and nothing changes.
  virtual StoreResult<PlayerState> saveRegistration(const Visit& v, const Registration& r,
                                                    bool mustBeRegistered) = 0;
  virtual StoreResult<PlayerRecord> player(const Visit& v) = 0;
  // Adds `count` entries and records `remaining` as the balance. The balance before paying,
  // `remaining` plus the cost, is taken as a balance report under `bound` (a lower one is always
  // taken). notRegistered, unknownProduct (also an inactive one), notEnoughCoins (the cost alone
  // is beyond what the report could raise the balance to) or implausibleBalance (the report is)
  // change nothing. An order whose request id was already bought answers as it did then and
  // changes nothing; the id is recorded with the entries, in the same transaction.
  virtual StoreResult<PlayerState> addEntries(const Visit& v, const EntriesOrder& order) = 0;
  StoreResult<PlayerState> addEntries(const Visit& v, int64_t productId, int64_t count,
                                      int64_t remaining) {
    return addEntries(v, EntriesOrder{productId, count, remaining, {}, {}});
  }
  // Active products in id order with this player's entries.
  virtual StoreResult<Storefront> offers(const Visit& v) = 0;
  // The player's state without recording a visit; unknownPlayer when there is none.
  virtual StoreResult<PlayerState> peek(const std::string& pid) = 0;

  // --- Shared content.
  virtual StoreResult<Defaults> defaults() = 0;
  virtual StoreResult<bool> setDefaults(const Defaults& d) = 0;
  virtual StoreResult<std::string> prizeText() = 0;
  virtual StoreResult<bool> setPrizeText(const std::string& text) = 0;
  virtual StoreResult<Picture> productPicture(int64_t productId) = 0;

  // --- Photos; the id is checked by the caller.
  // Stores the photo, then removes the oldest others (never the new one) until the photos
  // together fit `keep`; the value is how many were removed.
  virtual StoreResult<int64_t> addPhoto(const std::string& id, const Picture& photo, int64_t at,
                                        const PhotoRetention& keep) = 0;
  virtual StoreResult<Picture> photo(const std::string& id) = 0;

  // --- Administration.
  virtual StoreResult<int64_t> addProduct(const ProductInput& p) = 0;
  virtual StoreResult<bool> changeProduct(int64_t id, const ProductInput& p) = 0;
  virtual StoreResult<std::vector<Product>> products() = 0;
  virtual StoreResult<std::vector<PlayerSummary>> players() = 0;
  // The entries of one product, in a stable order, for a drawing.
  virtual StoreResult<std::vector<EntryHolding>> holdings(int64_t productId) = 0;
  virtual StoreResult<int64_t> recordDraw(const DrawRecord& d) = 0;
  virtual StoreResult<std::vector<DrawRecord>> draws() = 0;

  // --- Operations.
  // The bytes the stored photos take; a query on the store, so it also tells that it answers.
  virtual StoreResult<int64_t> photoBytes() = 0;
  // Takes one token from the bucket `name` of `address`, counted where every server sharing this
  // store sees it: true when taken, false when empty; nothing when this store keeps no buckets
  // (the server then counts in its own process) or could not count.
  virtual std::optional<bool> takeToken(const std::string& name, const std::string& address,
                                        double perSecond, double burst) {
    (void)name, (void)address, (void)perSecond, (void)burst;
    return std::nullopt;
  }
};

}  // namespace services
