// The game's command line: parses the runtime's options, builds the runtime, starts the game
// and runs the frame loop (a window, headless, or the test driver on stdin/stdout).
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "../automation/Automation.h"
#include "../backend/Renderer.h"
#include "../core/FrameLoop.h"
#include "Options.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Platform.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

// An output stream on a file descriptor, unbuffered beyond what one answer line needs.
class FdBuf : public std::streambuf {
 public:
  // The descriptor is borrowed: runSimulator() opens it and closes it after the driver returns.
  explicit FdBuf(int fd) : fd_(fd) {}

 protected:
  // No put area is ever set, so single characters arrive here one by one and are written at once.
  // An eof argument carries no character and is answered with success.
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }
  // Goes on after short writes and after interruption by a signal. Any other failure returns the
  // count so far, which the stream above sees as an error when it is less than `n`.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    return done;
  }

 private:
  int fd_;
};

void printUsage(std::FILE* to, const std::string& command) {
  std::fprintf(to,
               "usage: %s [options]\n"
               "  --device NAME      device profile (default %s), WxH or WxH@PLATFORM\n"
               "                     (ios, android) for any screen, or one of:\n",
               command.c_str(), kDefaultDevice);
  // Read from the profile table, so the help lists a new profile without a change here.
  for (const auto& p : deviceProfiles())
    std::fprintf(to, "                       %-13s %4dx%-4d %s %s, %s\n", p.name.c_str(),
                 p.pixelWidth, p.pixelHeight, p.platformName.c_str(), p.platformVersion.c_str(),
                 p.model.c_str());
  std::fprintf(to,
               "  --on-device        tell the game it runs on a device (default)\n"
               "  --simulator        tell the game it runs in the engine's simulator\n"
               "  --language TAG     user-interface language preference (default en-US)\n"
               "  --documents DIR    keep documents, caches and pictures under DIR\n"
               "  --settings FILE    deployment settings instead of resources/settings.json\n"
               "  --seed N           seed every random draw, for reproducible runs\n"
               "  --clock YYYY-MM-DDTHH:MM:SS\n"
               "                     local wall-clock time at start (headless: instead of\n"
               "                     2025-03-03T10:00:00)\n"
               "  --headless         no window: software rendering in memory, silent audio,\n"
               "                     virtual time\n"
               "  --automation       test driver: JSON commands on stdin, answers on stdout\n"
               "  --help             this list\n");
}

// The screen sizes the runtime takes; beyond them a texture of the whole screen fails.
constexpr int kMinPixels = 16, kMaxPixels = 8192;

}  // namespace

// An empty result with `error` untouched means the text does not have the form of a size, and
// parseOptions() then reports an unknown device. A size out of range or a wrong platform sets its
// own message.
std::optional<DeviceProfile> customDevice(const std::string& text, std::string& error) {
  const auto x = text.find('x');
  const auto at = text.find('@');
  if (x == std::string::npos || x == 0) return std::nullopt;
  auto whole = [](std::string_view digits) -> std::optional<int> {
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars stops at the first character that is not part of the number, so the end is
    // compared to refuse "10a"; a number too large for int fails through `ec`. A minus sign gets
    // through here and is caught by the range check.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      return std::nullopt;
    return n;
  };
  const std::string_view all(text);
  const auto w = whole(all.substr(0, x));
  // For "1080x1920@android" x is 4 and at is 9, so the height is the 4 characters from index 5.
  const auto h = whole(all.substr(x + 1, at == std::string::npos ? std::string::npos : at - x - 1));
  if (!w || !h) return std::nullopt;
  // Both limits are allowed: 8192 passes and 8193 does not.
  if (*w < kMinPixels || *h < kMinPixels || *w > kMaxPixels || *h > kMaxPixels) {
    error = "device size " + text + " is outside " + std::to_string(kMinPixels) + " to " +
            std::to_string(kMaxPixels) + " pixels each way";
    return std::nullopt;
  }
  std::string platform = at == std::string::npos ? "ios" : text.substr(at + 1);
  // Lets "@Android" match as well. The cast matters because tolower() is undefined for negative
  // char values.
  for (auto& c : platform) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  DeviceProfile p;
  p.name = text;
  p.pixelWidth = *w;
  p.pixelHeight = *h;
  if (platform == "ios") {
    p.platformName = "iPhone OS";
    p.platformVersion = "9.3";
    p.model = "iPhone";
  } else if (platform == "android") {
    p.platformName = "Android";
    p.platformVersion = "9";
    p.model = "Android phone";
  } else {
    error = "unknown platform \"" + text.substr(at + 1) + "\" in --device (ios, android)";
    return std::nullopt;
  }
  return p;
}

// Reads the arguments from left to right and stops at the first error; when an option is repeated,
// the later one wins.
ParsedOptions parseOptions(int argc, char** argv) {
  ParsedOptions out;
  RuntimeOptions& o = out.runtime;
  o.isSimulator = false;  // see docs/runtime.md: on-device lets every feature run
  // Dereferenced without a test, so kDefaultDevice must name an existing profile.
  o.device = *findDeviceProfile(kDefaultDevice);
  // Takes the next argument and moves the loop's own index past it. Whatever follows counts as the
  // value, even if it looks like an option: "--device --headless" asks for a device called
  // "--headless".
  auto value = [&](int& i, const std::string& flag) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      out.error = flag + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  for (int i = 1; i < argc && out.error.empty(); ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--device") {
      if (auto v = value(i, a)) {
        // Named profiles come first, so a name that happens to contain an x is never read as a
        // size.
        if (const DeviceProfile* p = findDeviceProfile(*v))
          o.device = *p;
        else if (auto custom = customDevice(*v, out.error))
          o.device = *custom;
        else if (out.error.empty())
          out.error = "unknown device \"" + *v + "\" (see --help)";
      }
    } else if (a == "--simulator") {
      o.isSimulator = true;
    } else if (a == "--on-device") {
      o.isSimulator = false;
    } else if (a == "--language") {
      if (auto v = value(i, a)) {
        if (v->empty()) out.error = "--language needs a tag such as en-US";
        o.language = *v;
      }
    } else if (a == "--documents") {
      if (auto v = value(i, a)) o.documents = *v;
    } else if (a == "--settings") {
      if (auto v = value(i, a)) o.settingsFile = *v;
    } else if (a == "--seed") {
      if (auto v = value(i, a)) {
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
        // An empty value, a sign, trailing text or a number beyond 64 bits is refused, so "12a" is
        // an error rather than 12.
        if (ec != std::errc() || end != v->data() + v->size())
          out.error = "--seed needs a whole number, not \"" + *v + "\"";
        else
          o.seed = n;
      }
    } else if (a == "--clock") {
      if (auto v = value(i, a)) {
        out.clock = parseLocalTime(*v);
        if (!out.clock) out.error = "--clock needs YYYY-MM-DDTHH:MM:SS, not \"" + *v + "\"";
      }
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--automation") {
      out.automation = true;
    } else {
      out.error = "unknown option \"" + a + "\"";
    }
  }
  // Checked after the loop, so the two options may come in either order.
  if (out.error.empty() && out.automation && !o.headless)
    out.error = "--automation runs headless: add --headless";
  return out;
}

// Returns the process's exit code: 2 for a wrong command line, 1 when the driver's output cannot
// be set up, the driver's own result under automation, otherwise 0.
int runSimulator(int argc, char** argv, AppIdentity app, GameStart start) {
  ParsedOptions parsed = parseOptions(argc, argv);
  const char* command = app.id.c_str();
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", command, parsed.error.c_str());
    printUsage(stderr, app.id);
    return 2;
  }
  if (parsed.help) {
    printUsage(stdout, app.id);
    return 0;
  }
  RuntimeOptions& o = parsed.runtime;
  o.app = app;
  if (o.headless) prepareHeadlessDrivers();
  // The driver's answers are the only thing on stdout: they go to a private copy of it, and
  // whatever a library or the game might print there lands on stderr instead.
  int answersFd = -1;
  if (parsed.automation) {
    // Text still buffered for stdout has to go out now, or it would be written to stderr after the
    // switch.
    std::fflush(stdout);
    // The copy must be made before dup2() replaces descriptor 1; it keeps pointing at the original
    // output.
    answersFd = ::dup(STDOUT_FILENO);
    if (answersFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      std::fprintf(stderr, "%s: cannot set up the driver's output\n", command);
      return 1;
    }
  }
  Runtime rt(o);
  // Before the game starts, so that what start-up decides from the date and hour follows it.
  if (parsed.clock) rt.clock().setLocal(*parsed.clock);
  if (start) start(rt);
  // A frame of no time puts the first scene that start-up asked for on screen before anything
  // else happens.
  rt.step(0);

  if (parsed.automation) {
    // Declared before the stream that uses it, so it is destroyed after it.
    FdBuf buf(answersFd);
    std::ostream answers(&buf);
    const int rc = runAutomation(rt, std::cin, answers);
    ::close(answersFd);
    return rc;
  }

  // Reached with a window and also for a headless run without the driver.
  FrameLoop(rt).run();
  return 0;
}

}  // namespace engine
