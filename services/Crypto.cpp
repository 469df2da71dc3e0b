/*
 * Random identifiers and numbers, strict base64 decoding and secret comparison on top of OpenSSL.
 * The functions share no state, and those that can fail return nullopt, which callers must check
 * before using the value.
 */
#include "services/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace services {

std::optional<std::string> randomHexId(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(bytes * 2);
  for (unsigned char c : raw) {
    id += kHex[c >> 4];
    id += kHex[c & 15];
  }
  return id;
}

// Accepts just the form randomHexId produces: 16 bytes means 32 characters, lower-case only.
bool isHexId(std::string_view id, size_t bytes) {
  if (id.size() != bytes * 2) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Redrawing keeps the remainders equally likely. For bound 10, UINT64_MAX % 10 is 5, so the six
// highest values are redrawn and each digit is left with the same number of sources.
std::optional<uint64_t> randomBelow(uint64_t bound) {
  if (bound == 0) return std::nullopt;
  // Values at or above the largest multiple of bound are redrawn.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
  for (;;) {
    uint64_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) return std::nullopt;
    if (v < limit) return v % bound;
  }
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '/';
    if (c == '=') {
      // Padding only in the last two places, and nothing but padding after it.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
    } else if (!inAlphabet || padding > 0) {
      return std::nullopt;
    }
  }
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" decodes to three, and removing two leaves
  // "A".
  out.resize(out.size() - padding);
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes one length for both sides; its running time does not depend on where they
  // differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace services
