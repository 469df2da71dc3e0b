#pragma once
// pailpop-server's request log, written in batches: a request appends its line to a buffer in
// memory and one writer thread writes what has gathered, at least every `flushEvery`, and at
// once when a batch is full. flush() writes everything accepted so far before it returns (for a
// stop signal, and before the process exits). A line that would take the buffer past
// `maxBytes` is dropped and counted rather than waited for: a stalled reader of the log (a full
// pipe, a stopped journal) must not stall the players' replies.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace services {

class AccessLog {
 public:
  struct Options {
    int fd = 2;                                 // where the lines go (stderr)
    size_t maxBytes = size_t{4} << 20;          // the buffer's bound
    size_t batchBytes = size_t{64} << 10;       // a batch this full is written at once
    std::chrono::milliseconds flushEvery{100};  // the longest a line waits
  };

  AccessLog();
  explicit AccessLog(Options options);
  // Writes what is left, then stops the writer.
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // Appends `line` and a newline; from any thread.
  void write(std::string_view line);
  // Returns once every line accepted before the call has been written (or failed to be).
  void flush();
  // Lines dropped because the buffer was full.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void writeOut();
  void run();

  const Options options_;
  std::mutex mutex_;  // guards pending_ and stop_
  std::condition_variable wake_;
  std::string pending_;
  bool stop_ = false;
  std::mutex writeMutex_;  // one batch at a time, in order
  std::string writing_;    // the batch being written; kept to reuse its memory
  std::atomic<uint64_t> dropped_{0};
  std::thread writer_;
};

}  // namespace services
