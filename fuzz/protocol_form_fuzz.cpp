// The game-server protocol's form codec, as both programs use it: any body splits into fields no
// longer than their text, decoding never grows a text, and every text encodes to the safe
// alphabet and decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/Form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const protocol::Form form = protocol::Form::parse(text);
  size_t total = 0;
  for (const auto& f : form.fields()) total += f.name.size() + f.value.size();
  if (total > size) __builtin_trap();
  if (protocol::formDecode(text).size() > size) __builtin_trap();
  const std::string encoded = protocol::formEncode(text);
  // Only letters, digits, "+" and "%": no "&" or "=" to shift a field, no "[{" to cut a reply.
  for (char c : encoded) {
    const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '+' || c == '%';
    if (!safe) __builtin_trap();
  }
  if (protocol::formDecode(encoded) != text) __builtin_trap();
  return 0;
}
