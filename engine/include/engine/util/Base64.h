#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace engine {
// Standard Base64 (RFC 4648, with padding, no line breaks), through OpenSSL.
std::string base64Encode(std::string_view bytes);
// Empty optional when the text is not valid Base64.
std::optional<std::string> base64Decode(std::string_view text);
}  // namespace engine
