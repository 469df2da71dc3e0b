#pragma once
// Random ids and draws from the operating system's cryptographic source (OpenSSL), and the
// strict Base64 of the photo upload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace services {

// `bytes` random bytes as lower-case hex (2 * bytes characters); nothing when the source fails.
std::optional<std::string> randomHexId(size_t bytes = 16);

// True for exactly 2 * bytes lower-case hex digits: the only ids that reach the store.
bool isHexId(std::string_view id, size_t bytes = 16);

// A uniform whole number in [0, bound) without modulo bias; nothing when bound is 0 or the
// source fails.
std::optional<uint64_t> randomBelow(uint64_t bound);

// Standard alphabet with "=" padding, no line breaks or other characters; nothing for anything
// else, so "+" read as a blank or a torn upload is refused rather than stored damaged.
std::optional<std::string> base64Decode(std::string_view text);

// Compares without an early exit, so the key cannot be guessed byte by byte from timings.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace services
