// The batched request log: what is accepted reaches the file, whole and in order, by a flush, by
// the log's end, or by the writer on its own; past its bound it drops and counts.
#include "services/AccessLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "ServerFixture.h"

namespace services::test {
namespace {

using namespace std::chrono_literals;

class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }
  std::vector<std::string> lines() const {
    std::ifstream in(file_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // A log that writes only when told to: no batch fills and the timer does not come.
  AccessLog::Options quiet(size_t maxBytes = size_t{1} << 20) const {
    return {.fd = fd_, .maxBytes = maxBytes, .batchBytes = maxBytes, .flushEvery = 1h};
  }

  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "log";
  int fd_ = -1;
};

TEST_F(AccessLogTest, LinesWrittenJustBeforeAFlushOrTheEndReachTheFile) {
  AccessLog log(quiet());
  log.write("first");
  log.flush();
  EXPECT_EQ(lines(), (std::vector<std::string>{"first"}));
  {
    AccessLog last(quiet());
    last.write("second");
    last.write("third");
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(AccessLogTest, ManyWritersLinesStayWholeAndInEachWritersOrder) {
  constexpr int kThreads = 8, kLines = 2000;
  {
    // Small batches, so the writer runs while the lines come.
    AccessLog log({.fd = fd_, .maxBytes = size_t{64} << 20, .batchBytes = 512, .flushEvery = 1ms});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i)
          log.write("{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}");
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(log.dropped(), 0u);
  }
  std::map<int, int> next;
  const auto all = lines();
  ASSERT_EQ(all.size(), size_t{kThreads} * kLines);
  for (const auto& l : all) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "{\"t\":%d,\"i\":%d}", &t, &i), 2) << l;
    EXPECT_EQ(i, next[t]++) << l;
  }
}

TEST_F(AccessLogTest, TheWriterWritesWithoutBeingAsked) {
  AccessLog log({.fd = fd_, .flushEvery = 5ms});
  log.write("soon");
  // No flush: the writer's timer brings the line out (bounded wait, not a timing check).
  for (int i = 0; i < 1000 && lines().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lines(), (std::vector<std::string>{"soon"}));
}

TEST_F(AccessLogTest, AFullBufferDropsAndCountsTheLinesThatDoNotFit) {
  AccessLog log(quiet(16));
  for (const char* l : {"aaaaa", "bbbbb", "ccccc", "dd"}) log.write(l);  // 6 + 6 fit; 6 does not
  EXPECT_EQ(log.dropped(), 1u);
  log.flush();
  EXPECT_EQ(lines(), (std::vector<std::string>{"aaaaa", "bbbbb", "dd"}));
  log.write("eeeee");  // room again once written
  log.flush();
  EXPECT_EQ(log.dropped(), 1u);
  EXPECT_EQ(lines().back(), "eeeee");
}

}  // namespace
}  // namespace services::test
