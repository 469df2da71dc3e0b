// SqliteStore: group commit, running the calls of many threads in shared transactions.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "services/SqliteStatement.h"

namespace services {

namespace {
// Spins (yielding the processor) until `ready()` or `limit` has passed; true when ready.
template <typename Ready>
bool spinUntil(Ready ready, std::chrono::microseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}
// About two batches: a wait that short costs less awake than asleep, where falling asleep and
// being woken again may take as long on a busy machine.
constexpr std::chrono::microseconds kSpinLimit{100};
}  // namespace

StoreError SqliteStore::submit(const std::function<StoreError()>& work, bool oneStatement) {
  // Group commit. A call that finds the connection idle runs at once on the calling thread (one
  // client alone never waits for a thread to wake up); calls arriving meanwhile join its
  // transaction before the commit. Calls that find the connection busy queue up for the writer
  // thread, which runs everything queued as the next batch as soon as the connection is free, so
  // that no caller runs other callers' batches and a busy server commits back to back. Where
  // there are cores to spare, waiting callers and the writer watch for a short while before
  // they sleep.
  Job job;
  job.work = &work;
  job.oneStatement = oneStatement;
  std::unique_lock lock(queueMutex_);
  if (!connectionBusy_ && queue_.empty()) {
    connectionBusy_ = true;
    lock.unlock();
    std::vector<Job*> batch{&job};
    runBatch(batch);
    lock.lock();
    connectionBusy_ = false;
    finish(batch, &job);
    if (!queue_.empty() && writerSleeping_) writerWake_.notify_one();
    return job.error;
  }
  queue_.push_back(&job);
  if (writerSleeping_ && !connectionBusy_) writerWake_.notify_one();
  if (spin_) {
    lock.unlock();
    spinUntil([&] { return job.done.load(std::memory_order_acquire); }, kSpinLimit);
    lock.lock();  // the writer touches a job only under the lock: it is done with this one
  }
  job.sleeping = true;
  job.wake.wait(lock, [&] { return job.done.load(); });
  return job.error;
}

void SqliteStore::finish(const std::vector<Job*>& batch, const Job* self) {
  // Under the queue's lock, which every waiting caller takes before it returns: no job is touched
  // once its caller may have gone.
  for (Job* j : batch) {
    j->done.store(true, std::memory_order_release);
    if (j != self && j->sleeping) j->wake.notify_one();
  }
}

void SqliteStore::writerLoop() {
  std::vector<Job*> batch;
  std::unique_lock lock(queueMutex_);
  auto ready = [&] { return (!queue_.empty() && !connectionBusy_) || stopping_; };
  for (;;) {
    if (!ready()) {
      if (spin_ && !queue_.empty()) {
        // Calls wait while a caller runs its own batch: take them the moment it is done.
        lock.unlock();
        spinUntil([&] { return !connectionBusy_.load(std::memory_order_acquire); }, kSpinLimit);
        lock.lock();
      }
      if (!ready()) {
        writerSleeping_ = true;
        writerWake_.wait(lock, ready);
        writerSleeping_ = false;
      }
    }
    if (stopping_ && queue_.empty()) return;
    if (queue_.empty() || connectionBusy_) continue;
    connectionBusy_ = true;
    batch.swap(queue_);
    lock.unlock();
    runBatch(batch);  // may take in calls that queue up while it runs
    lock.lock();
    connectionBusy_ = false;
    finish(batch, nullptr);
    batch.clear();
  }
}

void SqliteStore::runBatch(std::vector<Job*>& batch) {
  // Calls that queue up while the batch's statements run join it before the commit (up to a
  // bound), so that the commit, the expensive part, is shared as widely as possible.
  constexpr size_t kMaxJobsPerBatch = 256;
  auto takeQueued = [&] {
    std::lock_guard lock(queueMutex_);
    size_t room = kMaxJobsPerBatch > batch.size() ? kMaxJobsPerBatch - batch.size() : 0;
    size_t n = std::min(room, queue_.size());
    batch.insert(batch.end(), queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    return n > 0;
  };
  auto failAll = [&] {
    for (Job* j : batch) j->error = StoreError::failed;
  };
  if (batch.size() == 1 && batch[0]->oneStatement) {
    // A single statement is a transaction of its own.
    batch[0]->error = (*batch[0]->work)();
    return;
  }
  if (!exec("BEGIN IMMEDIATE")) return failAll();
  size_t next = 0;
  do {
    for (; next < batch.size(); ++next) {
      Job* j = batch[next];
      if (sqlite3_get_autocommit(db_)) {
        // A failed statement ended the whole transaction: nothing of it will be committed.
        j->error = StoreError::failed;
        continue;
      }
      if (j->oneStatement) {
        // A failed statement undoes its own changes; no savepoint is needed.
        j->error = (*j->work)();
        continue;
      }
      if (!exec("SAVEPOINT job")) {
        j->error = StoreError::failed;
        continue;
      }
      j->error = (*j->work)();
      if (j->error != StoreError::none && !sqlite3_get_autocommit(db_)) exec("ROLLBACK TO job");
      if (!sqlite3_get_autocommit(db_)) exec("RELEASE job");
    }
  } while (takeQueued());
  if (sqlite3_get_autocommit(db_)) return failAll();
  if (!exec("COMMIT")) {
    exec("ROLLBACK");
    failAll();
  }
}

}  // namespace services
