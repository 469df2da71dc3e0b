#pragma once
// The store for more than one machine: a PostgreSQL database that several stateless servers share.
// Every call runs on a pooled connection as one transaction (or one autocommit statement) and
// returns once PostgreSQL has committed it, so an acknowledged call survives a crash of the server
// or of the database (synchronous_commit stays on). Calls that must see a consistent balance lock
// the player's row. A connection that breaks is reopened on its next use; a call that could not
// reach the database fails with StoreError::failed, never with a success. Nothing is cached in the
// process except the defaults, which may be a second old, as in the embedded store.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/DefaultsCache.h"
#include "services/Store.h"

namespace services {

class PgConnection;

class PostgresStore final : public Store {
 public:
  // Connects (libpq connection string or postgresql:// URL), creates or migrates the schema and
  // keeps up to `poolSize` connections. Nothing (and a message on stderr without the password) on
  // failure.
  static std::unique_ptr<PostgresStore> open(const std::string& url, size_t poolSize);
  ~PostgresStore() override;

  StoreResult<PlayerState> createPlayer(const Visit& v) override;
  StoreResult<PlayerState> touch(const Visit& v) override;
  StoreResult<PlayerState> setCoins(const Visit& v, int64_t balance,
                                    const EarningBound& bound) override;
  StoreResult<PlayerState> addVideo(const Visit& v) override;
  StoreResult<PlayerState> addWorld(const Visit& v, const std::string& world) override;
  StoreResult<PlayerState> saveRegistration(const Visit& v, const Registration& r,
                                            bool mustBeRegistered) override;
  StoreResult<PlayerRecord> player(const Visit& v) override;
  using Store::addEntries;
  StoreResult<PlayerState> addEntries(const Visit& v, const EntriesOrder& order) override;
  StoreResult<Storefront> offers(const Visit& v) override;
  StoreResult<PlayerState> peek(const std::string& pid) override;

  StoreResult<Defaults> defaults() override;
  StoreResult<bool> setDefaults(const Defaults& d) override;
  StoreResult<std::string> prizeText() override;
  StoreResult<bool> setPrizeText(const std::string& text) override;
  StoreResult<Picture> productPicture(int64_t productId) override;

  StoreResult<int64_t> addPhoto(const std::string& id, const Picture& photo, int64_t at,
                                const PhotoRetention& keep) override;
  StoreResult<Picture> photo(const std::string& id) override;

  StoreResult<int64_t> addProduct(const ProductInput& p) override;
  StoreResult<bool> changeProduct(int64_t id, const ProductInput& p) override;
  StoreResult<std::vector<Product>> products() override;
  StoreResult<std::vector<PlayerSummary>> players() override;
  StoreResult<std::vector<EntryHolding>> holdings(int64_t productId) override;
  StoreResult<int64_t> recordDraw(const DrawRecord& d) override;
  StoreResult<std::vector<DrawRecord>> draws() override;
  StoreResult<int64_t> photoBytes() override;
  std::optional<bool> takeToken(const std::string& name, const std::string& address,
                                double perSecond, double burst) override;

 private:
  PostgresStore(std::string url, size_t poolSize);

  // A pooled connection for the length of one call; back to the pool when it goes.
  class Lease;
  Lease lease();
  void giveBack(std::unique_ptr<PgConnection> c);

  // Runs `body` inside BEGIN ... COMMIT; a refused call (an error other than failed) rolls back.
  template <typename T, typename Body>
  StoreResult<T> transaction(Body&& body);
  // Runs `body` on a connection without a transaction (one statement, autocommit).
  template <typename T, typename Body>
  StoreResult<T> single(Body&& body);

  StoreResult<Defaults> readDefaults();

  // Group commit for "coins", the call every round makes. A call goes at once while this process
  // has fewer than a few of them in flight; beyond that, calls wait and the next to go takes the
  // waiting ones along in one statement, so that one commit, the slow part, answers them all.
  struct CoinsCall;
  StoreError coinsTogether(CoinsCall& call);
  void runCoinsGroup(const std::vector<CoinsCall*>& group);
  // A group is done with its slot: the first waiting call takes it over, or the slot is freed.
  void passCoinsSlotOn();

  std::string url_;
  size_t poolSize_;
  std::mutex poolMutex_;
  std::condition_variable poolFree_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  size_t leased_ = 0;

  std::mutex coinsMutex_;
  std::deque<CoinsCall*> waitingCoins_;
  size_t coinsInFlight_ = 0;

  DefaultsCache defaults_;
  std::atomic<int64_t> bucketsPrunedAt_{0};  // steady seconds of this process's last prune
};

// The connection string with any password replaced, for messages.
std::string redactDatabaseUrl(const std::string& url);

}  // namespace services
