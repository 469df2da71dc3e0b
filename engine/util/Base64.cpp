#include "engine/util/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace engine {
namespace {

// Chunks keep EVP's int lengths small; 3-byte groups in, 4-char groups out, so chunks concatenate.
constexpr size_t kEncodeChunk = 3 * 16384;
constexpr size_t kDecodeChunk = 4 * 16384;

bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.resize(4 * ((bytes.size() + 2) / 3));
  size_t written = 0;
  std::vector<unsigned char> buf(4 * (kEncodeChunk / 3) + 1);
  for (size_t pos = 0; pos < bytes.size(); pos += kEncodeChunk) {
    const size_t n = std::min(kEncodeChunk, bytes.size() - pos);
    const int len =
        EVP_EncodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(bytes.data() + pos),
                        static_cast<int>(n));
    out.replace(written, static_cast<size_t>(len), reinterpret_cast<const char*>(buf.data()),
                static_cast<size_t>(len));
    written += static_cast<size_t>(len);
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // EVP_DecodeBlock tolerates surrounding blanks and ignores where padding sits, so check the
  // form first: whole 4-character groups, the alphabet, and at most two '=' at the very end.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - padding; ++i)
    if (!isAlphabet(text[i])) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::vector<unsigned char> buf(kDecodeChunk / 4 * 3);
  for (size_t pos = 0; pos < text.size(); pos += kDecodeChunk) {
    const size_t n = std::min(kDecodeChunk, text.size() - pos);
    const int len = EVP_DecodeBlock(
        buf.data(), reinterpret_cast<const unsigned char*>(text.data() + pos), static_cast<int>(n));
    if (len < 0) return std::nullopt;
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(len));
  }
  // DecodeBlock returns whole 3-byte groups; the padding stands for bytes that are not there.
  out.resize(out.size() - padding);
  return out;
}

}  // namespace engine
