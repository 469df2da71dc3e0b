// The shipped service unit: systemd accepts it as written, and the server accepts the command
// line it starts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ServerFixture.h"
#include "support/ServerProcess.h"

namespace services::test {
namespace {

std::string unitText() {
  std::ifstream in(std::string(PAILPOP_SOURCE_DIR) + "/deploy/systemd/pailpop-server.service");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

TEST(ServiceUnit, SystemdVerifiesItWithoutAWarning) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no systemd-analyze here";
  TempDir dir;
  std::string unit = unitText();
  ASSERT_NE(unit.find("ExecStart=/usr/local/bin/pailpop-server "), std::string::npos);
  // The binary must exist for the check: this build's stands in for the installed one.
  replaceAll(unit, "/usr/local/bin/pailpop-server", ::test::ServerProcess::binary());
  const auto file = dir.path() / "pailpop-server.service";
  std::ofstream(file) << unit;
  const std::string out = ::test::runCapture(
      {"sh", "-c", "systemd-analyze verify '" + file.string() + "' 2>&1; echo rc=$?"});
  EXPECT_EQ(out, "rc=0\n");
}

TEST(ServiceUnit, TheServerAcceptsTheUnitsCommandLine) {
  std::string unit = unitText();
  const std::string key = "ExecStart=/usr/local/bin/pailpop-server serve ";
  const size_t at = unit.find(key);
  ASSERT_NE(at, std::string::npos);
  std::istringstream line(unit.substr(at + key.size(), unit.find('\n', at) - at - key.size()));
  // The test's own loopback port, data folder and key file; every other option as shipped.
  std::vector<std::string> extra;
  for (std::string name, value; line >> name >> value;) {
    if (name == "--listen" || name == "--data" || name == "--api-key-file") continue;
    if (name == "--metrics-listen") value = "127.0.0.1:0";
    extra.insert(extra.end(), {name, value});
  }
  ASSERT_FALSE(extra.empty());
  TempDir dir;
  const auto keyFile = dir.path() / "key";
  ::test::writeKeyFile(keyFile, kKey);
  ::test::ServerProcess server({.store = {"--data", (dir.path() / "data").string()},
                                .keyFile = keyFile,
                                .extraArgs = extra});
  EXPECT_GT(server.port(), 0);
  EXPECT_GT(server.metricsPort(), 0);
  EXPECT_EQ(server.terminate(), 0);
}

}  // namespace
}  // namespace services::test
