// SqliteStore: checkpoints on a thread and connection of their own.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "services/SqliteStatement.h"

namespace services {

namespace {
// A checkpoint is asked for once the WAL holds this many frames (SQLite's own default)...
constexpr int kCheckpointFrames = 1000;
// ... and run by the committing call itself, as SQLite would, once the WAL has grown this far:
// under a load that never pauses, a checkpoint beside the writer may never catch up, and the WAL
// must not grow without bound.
constexpr int kInlineCheckpointFrames = 16 * kCheckpointFrames;
// Once no call has committed for this long, the WAL is checkpointed completely and truncated.
constexpr std::chrono::milliseconds kIdleBeforeTruncate{1000};
}  // namespace

void SqliteStore::startCheckpointer(sqlite3* db) {
  checkpointDb_ = db;
  // Replaces SQLite's automatic checkpoint, which would run inside the committing call.
  sqlite3_wal_hook(db_, &SqliteStore::onCommit, this);
  checkpointer_ = std::thread([this] { checkpointLoop(); });
}

int SqliteStore::onCommit(void* self, sqlite3* db, const char* name, int frames) {
  auto* store = static_cast<SqliteStore*>(self);
  store->walFrames_.store(frames, std::memory_order_relaxed);
  store->lastCommit_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                           std::memory_order_relaxed);
  if (frames >= kInlineCheckpointFrames) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (frames >= kCheckpointFrames) {
    {
      std::lock_guard lock(store->checkpointMutex_);
      store->checkpointWanted_ = true;
    }
    store->checkpointWake_.notify_one();
  }
  return SQLITE_OK;
}

void SqliteStore::checkpointLoop() {
  using namespace std::chrono;
  std::unique_lock lock(checkpointMutex_);
  for (;;) {
    // Woken for a checkpoint, or now and then to see whether the store has gone idle.
    checkpointWake_.wait_for(lock, kIdleBeforeTruncate,
                             [&] { return checkpointWanted_ || checkpointStopping_; });
    if (checkpointStopping_) return;
    const bool wanted = checkpointWanted_;
    checkpointWanted_ = false;
    const auto sinceCommit = steady_clock::now().time_since_epoch() -
                             steady_clock::duration(lastCommit_.load(std::memory_order_relaxed));
    const bool idleWithWal =
        walFrames_.load(std::memory_order_relaxed) > 0 && sinceCommit >= kIdleBeforeTruncate;
    if (!wanted && !idleWithWal) continue;
    lock.unlock();
    // PASSIVE under load: copies what no reader still needs and never blocks the writer; what it
    // could not copy is left for the next one. Once the store is idle, TRUNCATE copies the rest
    // and empties the WAL file, which a burst of writes may have grown to many megabytes.
    const int mode = wanted ? SQLITE_CHECKPOINT_PASSIVE : SQLITE_CHECKPOINT_TRUNCATE;
    int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, mode, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
      std::fprintf(stderr, "store: checkpoint: %s\n", sqlite3_errmsg(checkpointDb_));
    }
    // After a truncation nothing is left to do until the next commit says so (a busy one is
    // tried again at the next round).
    if (!wanted && rc == SQLITE_OK) {
      int expected = walFrames_.load(std::memory_order_relaxed);
      if (steady_clock::now().time_since_epoch() -
              steady_clock::duration(lastCommit_.load(std::memory_order_relaxed)) >=
          kIdleBeforeTruncate) {
        walFrames_.compare_exchange_strong(expected, 0);
      }
    }
    lock.lock();
    // Under a steady load every commit asks again; each checkpoint reads the whole WAL, so they
    // run a few times a second at most rather than back to back.
    if (wanted) {
      checkpointWake_.wait_for(lock, milliseconds(50), [&] { return checkpointStopping_; });
    }
  }
}

}  // namespace services

namespace services {

bool SqliteStore::checkpointTruncate() {
  // A connection of its own: the checkpointer's may be busy on its thread. Once the server has
  // stopped taking requests no writer holds the WAL, so this one empties it.
  const char* file = sqlite3_db_filename(db_, "main");
  sqlite3* c = nullptr;
  bool ok = file && sqlite3_open_v2(file, &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(c, 5000);
    ok = sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
         SQLITE_OK;
    if (!ok) std::fprintf(stderr, "store: final checkpoint: %s\n", sqlite3_errmsg(c));
  }
  sqlite3_close(c);
  return ok;
}

}  // namespace services
