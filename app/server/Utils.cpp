/*
 * Converts text to and from the form encoding the game server's protocol uses, and reduces the
 * device profile and local clock to the short values sent along with it. The two text directions
 * mirror each other and need no game state. The device and time queries read the runtime afresh on
 * each call and cache nothing.
 */
#include "app/server/Utils.h"

#include "app/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace app {

std::string Utils::urlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that a byte above 127 gives table indexes from 0 to 15: the UTF-8 bytes C3 A9
  // become "%C3%A9".
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "%0D%0A";
    } else if (c == ' ') {
      out += '+';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> Utils::urlEncode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return urlEncode(*text);
}

std::string Utils::urldecode(const std::string& text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // Both digits must exist and be hex; otherwise the "%" stays as plain text, so "100%" and
      // "%zz" come through unchanged.
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF goes. An original CR LF is encoded as CR CR LF, so it comes
    // back whole.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

int Utils::getPlatformCode() const {
  const auto& device = app_.rt.device();
  // Tested first, so a simulator reports 0 whatever platform its profile names.
  if (device.isSimulator) return 0;
  const auto& name = device.profile.platformName;
  if (name == "iPhone OS" || name == "iOS") return 1;
  if (name == "Android") return 2;
  app_.rt.console().print("Unknown platform: " + name);
  return -1;
}

std::string Utils::deviceDescription() const {
  const auto& p = app_.rt.device().profile;
  std::string name = p.platformName;
  if (name == "iPhone OS" || name == "iOS") {
    name = "ios";
  } else {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name + " " + p.platformVersion;
}

int Utils::getTimeBlock() const { return timeBlockAt(app_.rt.clock().localTime()); }

}  // namespace app
