#pragma once
// The embedded store: one SQLite file in WAL mode. One connection serves all threads in turn;
// each call is one transaction of a few prepared statements, so the lock is held briefly.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "services/Store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace services {

enum class SyncMode {
  // fsync at every commit: a transaction survives power loss once acknowledged.
  full,
  // fsync at checkpoints only: in WAL mode a commit still survives the process being killed
  // (the data has reached the operating system), only power loss may undo the last commits.
  normal,
};

class SqliteStore final : public Store {
 public:
  // Opens or creates the file and its schema; nothing (and a message on stderr) on failure.
  static std::unique_ptr<SqliteStore> open(const std::filesystem::path& file,
                                           SyncMode sync = SyncMode::normal);
  ~SqliteStore() override;

  StoreResult<PlayerState> createPlayer(const Visit& v) override;
  StoreResult<PlayerState> touch(const Visit& v) override;
  StoreResult<PlayerState> setCoins(const Visit& v, int64_t balance) override;
  StoreResult<PlayerState> addVideo(const Visit& v) override;
  StoreResult<PlayerState> addWorld(const Visit& v, const std::string& world) override;
  StoreResult<PlayerState> saveRegistration(const Visit& v, const Registration& r,
                                            bool mustBeRegistered) override;
  StoreResult<PlayerRecord> player(const Visit& v) override;
  StoreResult<PlayerState> addEntries(const Visit& v, int64_t productId, int64_t count,
                                      int64_t remaining) override;
  StoreResult<Storefront> offers(const Visit& v) override;
  StoreResult<PlayerState> peek(const std::string& pid) override;

  StoreResult<Defaults> defaults() override;
  StoreResult<bool> setDefaults(const Defaults& d) override;
  StoreResult<std::string> prizeText() override;
  StoreResult<bool> setPrizeText(const std::string& text) override;
  StoreResult<Picture> productPicture(int64_t productId) override;

  StoreResult<bool> addPhoto(const std::string& id, const Picture& photo, int64_t at) override;
  StoreResult<Picture> photo(const std::string& id) override;

  StoreResult<int64_t> addProduct(const ProductInput& p) override;
  StoreResult<bool> changeProduct(int64_t id, const ProductInput& p) override;
  StoreResult<std::vector<Product>> products() override;
  StoreResult<std::vector<PlayerSummary>> players() override;
  StoreResult<std::vector<EntryHolding>> holdings(int64_t productId) override;
  StoreResult<int64_t> recordDraw(const DrawRecord& d) override;
  StoreResult<std::vector<DrawRecord>> draws() override;

 private:
  class Statement;
  class Transaction;
  explicit SqliteStore(sqlite3* db);
  Statement prepare(const char* sql);
  bool exec(const char* sql);
  bool createSchema();
  // Refreshes the visit's device fields; nothing when the player is unknown.
  std::optional<PlayerState> visit(const Visit& v, bool& dbFailed);
  void logError(const char* what);
  // Records the visit and runs `body(state)` in one write transaction; body returns the error
  // to report, or none to commit.
  template <typename Body>
  StoreResult<PlayerState> playerTransaction(const Visit& v, Body&& body);

  sqlite3* db_;
  std::mutex mutex_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace services
