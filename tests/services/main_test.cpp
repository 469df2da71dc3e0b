// The program's command line: what it refuses before it starts serving.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "ServerFixture.h"

namespace services::test {
namespace {

// Runs the server binary through the shell and waits for it, returning its exit code, or -1 if the
// shell did not exit normally. The arguments are spliced in unquoted, so the shell splits them at
// blanks and a path must not contain one.
int runServer(const std::string& args) {
  const std::string cmd = std::string(PAILPOP_SERVER_BIN) + " " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code, so the macros have to unpack it before it
  // can be compared with 1 or 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every case must make the process end by itself: runServer waits, so a command line that was
// accepted would hang the test instead of failing it. Code 1 is expected just for the two key
// files that yield no key; a missing database URL file still gives 2.
TEST(CommandLine, RefusesToServeWithoutWhatItNeeds) {
  TempDir dir;
  const std::string d = dir.path().string();
  // The temporary stream closes at the end of the statement, so the key is on disk before a server
  // is started.
  std::ofstream(dir.path() / "key") << kKey << "\n";
  std::ofstream(dir.path() / "empty-key") << "\n";
  const std::string key = " --api-key-file " + d + "/key";
  struct Case {
    std::string args;
    int exitCode;
  } cases[] = {
      {"", 2},
      {"serve --data " + d + key, 2},                     // no --listen
      {"serve --listen 127.0.0.1:0" + key, 2},            // no --data
      {"serve --listen 127.0.0.1:0 --data " + d, 2},      // no key file
      {"serve --listen 127.0.0.1 --data " + d + key, 2},  // no port
      {"serve --listen 127.0.0.1:99999 --data " + d + key, 2},
      {"serve --listen 127.0.0.1:0 --data " + d + " --api-key-file " + d + "/none", 1},
      {"serve --listen 127.0.0.1:0 --data " + d + " --api-key-file " + d + "/empty-key", 1},
      {"serve --listen 127.0.0.1:0 --data " + d + key + " --api-key " + kKey,
       2},  // never on the command line
      {"serve --listen 127.0.0.1:0 --data " + d + key + " --sync sometimes", 2},
      {"serve --listen 127.0.0.1:0 --data " + d + key + " --public-url ftp://x/", 2},
      {"admin --data " + d + " frobnicate", 2},
      {"serve --listen 127.0.0.1:0 --data " + d + " --database postgresql://h/db" + key, 2},
      // A password belongs in a file, never on the command line.
      {"serve --listen 127.0.0.1:0 --database postgresql://u:pw@h/db" + key, 2},
      {"serve --listen 127.0.0.1:0 --database mysql://h/db" + key, 2},
      {"serve --listen 127.0.0.1:0 --database-url-file " + d + "/none" + key, 2},
      {"admin --database postgresql://u:pw@h/db players", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(runServer(c.args), c.exitCode) << c.args;
}

// Neither "new" nor "new/data" exists at first, so the first run has to create both levels. The
// second run must succeed on the data already there.
TEST(CommandLine, AdminSeedsTheDataDirectoryItCreates) {
  TempDir dir;
  const std::string d = (dir.path() / "new" / "data").string();
  ASSERT_EQ(runServer("admin --data " + d + " seed-demo"), 0);
  ASSERT_EQ(runServer("admin --data " + d + " seed-demo"), 0);
  auto store = SqliteStore::open(dir.path() / "new" / "data" / "pailpop.sqlite3");
  ASSERT_TRUE(store);
  // Still three after two runs: seeding again must not add the products a second time.
  EXPECT_EQ(store->products().value->size(), 3u);
  EXPECT_FALSE(store->prizeText().value->empty());
}

}  // namespace
}  // namespace services::test
