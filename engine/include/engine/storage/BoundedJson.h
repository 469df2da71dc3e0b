#pragma once
// JSON from outside the program (server replies, downloads, stored documents, resource tables)
// parsed only within a size and a nesting depth. Deep nesting is what overflows the stack of a
// recursive reader or writer, and a value kept from a reply is written back to disk indented,
// so a few kilobytes of brackets would otherwise become a huge settings file.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct JsonLimits {
  std::size_t maxBytes;
  int maxDepth;
};

// Documents and tables of the game: far larger and deeper than any it writes.
inline constexpr JsonLimits kDocumentLimits{4u << 20, 32};
// Game-server replies (a product list is the largest).
inline constexpr JsonLimits kReplyLimits{2u << 20, 32};

// True when the text's arrays and objects nest no deeper than maxDepth (strings skipped).
bool nestingWithin(std::string_view text, int maxDepth);

// The text as one JSON value, or nothing (with the reason in `why` when given): too large, too
// deep, or not JSON.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, const JsonLimits& limits,
                                               std::string* why = nullptr);

}  // namespace engine
