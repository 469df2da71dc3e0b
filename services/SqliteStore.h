#pragma once
// The embedded store: one SQLite file in WAL mode. Calls from any thread are run, one batch at a
// time on one connection (by the caller when it is idle, else by a writer thread that takes
// everything queued meanwhile), as one transaction (group commit), each call inside a
// savepoint of its own so that a refused call leaves no trace. A call returns once its
// transaction has committed. The defaults are read at most once a second. Checkpoints (the only
// step that calls fsync in the default mode, and one that takes milliseconds) run on a thread and
// connection of their own, so that no call waits for one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/DefaultsCache.h"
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
  // Moves every committed page of the WAL into the database file and empties the WAL, so that
  // the file alone is the whole database (at a clean shutdown); false when it could not.
  bool checkpointTruncate();

 private:
  class Statement;
  struct Job {
    const std::function<StoreError()>* work = nullptr;
    bool oneStatement = false;
    StoreError error = StoreError::none;
    // Set under queueMutex_; read without it only by the job's own caller.
    std::atomic<bool> done{false};
    bool sleeping = false;  // waits on `wake`, so it must be notified
    std::condition_variable wake;
  };
  explicit SqliteStore(sqlite3* db);
  static sqlite3* openConnection(const std::filesystem::path& file, SyncMode sync);
  // Called after every commit with the number of frames in the WAL.
  static int onCommit(void* self, sqlite3* db, const char* name, int frames);
  void startCheckpointer(sqlite3* db);
  void checkpointLoop();
  Statement prepare(const char* sql);
  bool exec(const char* sql);
  bool createSchema();
  // Refreshes the visit's device fields; unknownPlayer when the player is unknown.
  StoreResult<PlayerState> visit(const Visit& v);
  void logError(const char* what);
  // Records the visit and runs `body(state)`; body returns the error to report (the savepoint
  // is then rolled back), or none.
  template <typename Body>
  StoreResult<PlayerState> playerCommand(const Visit& v, Body&& body);
  // Runs `f` in the next batch and returns its result once that has committed.
  template <typename F>
  auto inBatch(F&& f) -> decltype(f());
  template <typename F>
  auto inBatch(bool oneStatement, F&& f) -> decltype(f());
  StoreError submit(const std::function<StoreError()>& work, bool oneStatement);
  void runBatch(std::vector<Job*>& batch);
  void finish(const std::vector<Job*>& batch, const Job* self);
  void writerLoop();
  StoreResult<Defaults> readDefaults();
  // The player's state when the visit would change nothing that is stored; else nothing.
  std::optional<PlayerState> unchangedVisit(const Visit& v);

  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;  // used by the batch runner only

  std::thread writer_;
  std::mutex queueMutex_;
  std::condition_variable writerWake_;
  std::vector<Job*> queue_;
  // Written under queueMutex_; read without it only to spin on.
  std::atomic<bool> connectionBusy_{false};  // a batch runs on db_
  bool writerSleeping_ = false;
  bool stopping_ = false;
  const bool spin_;  // only where there are cores to spare

  sqlite3* checkpointDb_ = nullptr;
  std::thread checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool checkpointWanted_ = false;
  bool checkpointStopping_ = false;
  // Set by every commit: the WAL's frames after it, and when (steady clock ticks).
  std::atomic<int> walFrames_{0};
  std::atomic<int64_t> lastCommit_{0};

  // Read-only connections, one per thread reading at the moment; each keeps its statement.
  struct Reader {
    sqlite3* db = nullptr;
    sqlite3_stmt* visitQuery = nullptr;
  };
  std::filesystem::path file_;
  SyncMode sync_ = SyncMode::normal;
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<Reader>> idleReaders_;

  DefaultsCache defaults_;
};

}  // namespace services
