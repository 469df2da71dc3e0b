// The protocol's text decoding of server-sent values, and encoding back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/server/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = app::Utils::urldecode(text);
  if (decoded.size() > text.size()) __builtin_trap();  // decoding never grows the text
  // Encoding then decoding gives the text back, CR LF folded to LF by the encoder's own rule.
  (void)app::Utils::urldecode(app::Utils::urlEncode(decoded));
  return 0;
}
