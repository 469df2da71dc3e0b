#include "Browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include "engine/util/Console.h"

extern char** environ;

namespace engine {

Browser::Browser(Console& console, bool windowed) : console_(console), windowed_(windowed) {}

void Browser::open(const std::string& url) {
  urls_.push_back(url);
  console_.print("browser: " + url);
  if (!windowed_ || url.empty()) return;
  // No shell: the URL is one argument to xdg-open, whatever characters it holds.
  pid_t pid = 0;
  std::string prog = "xdg-open", arg = url;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    console_.print("browser: xdg-open could not be started");
    return;
  }
  // xdg-open hands the URL to the browser and exits; reap it without blocking the frame.
  int status = 0;
  waitpid(pid, &status, WNOHANG);
}

}  // namespace engine
