/*
 * Callers of write() gather lines in pending_ under mutex_, and writeOut() swaps that buffer with
 * writing_, so the slow ::write runs while other threads can still append. The writer thread,
 * flush() and the destructor all go through writeOut(). It takes writeMutex_ first and mutex_
 * second, so run() must let go of mutex_ before calling it.
 */
#include "services/AccessLog.h"

#include <unistd.h>

#include <cerrno>

namespace services {

AccessLog::AccessLog() : AccessLog(Options{}) {}

AccessLog::AccessLog(Options options) : options_(options) {
  pending_.reserve(options_.batchBytes * 2);
  writer_ = std::thread([this] { run(); });
}

AccessLog::~AccessLog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  // run() can leave its loop on stop_ with lines still pending, so the last batch goes out here,
  // after the join.
  writeOut();
}

void AccessLog::write(std::string_view line) {
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    if (pending_.size() + line.size() + 1 > options_.maxBytes) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const bool below = pending_.size() < options_.batchBytes;
    pending_.append(line);
    pending_ += '\n';
    // Wake the writer once as the batch fills, not on every line.
    full = below && pending_.size() >= options_.batchBytes;
  }
  if (full) wake_.notify_one();
}

void AccessLog::flush() { writeOut(); }

void AccessLog::writeOut() {
  std::lock_guard order(writeMutex_);
  {
    std::lock_guard lock(mutex_);
    // writing_ was left empty by the previous batch, so pending_ gets back an empty string.
    writing_.swap(pending_);
  }
  const char* p = writing_.data();
  size_t left = writing_.size();
  while (left > 0) {
    const ssize_t n = ::write(options_.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to write: these lines are lost, as an unbuffered write's would be
    p += n;
    left -= static_cast<size_t>(n);
  }
  writing_.clear();
}

void AccessLog::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, options_.flushEvery,
                   [this] { return stop_ || pending_.size() >= options_.batchBytes; });
    if (pending_.empty()) continue;
    lock.unlock();
    writeOut();
    lock.lock();
  }
}

}  // namespace services
