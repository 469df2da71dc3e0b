/*
 * Refuses a text by size first, then by one pass over its brackets, and only then parses it, so no
 * JSON value is built from a text beyond the limits.
 */
#include "engine/storage/BoundedJson.h"

namespace engine {

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      // Unmatched closers may take the depth below zero; the parse rejects such text.
      --depth;
    }
  }
  return true;
}

std::optional<nlohmann::json> parseBoundedJson(std::string_view text, const JsonLimits& limits,
                                               std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<nlohmann::json> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (text.size() > limits.maxBytes) return fail("is too large");
  if (!nestingWithin(text, limits.maxDepth)) return fail("nests too deep");
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("does not decode");
  return parsed;
}

}  // namespace engine
