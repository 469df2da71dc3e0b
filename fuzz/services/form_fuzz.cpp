// The server's form decoder: any body splits into fields, and what the server encodes for the
// game decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/Form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const services::Form form = services::Form::parse(text);
  size_t total = 0;
  for (const auto& f : form.fields()) total += f.name.size() + f.value.size();
  if (total > size) __builtin_trap();  // decoding never makes a field longer than its text
  if (services::formDecode(services::formEncode(text)) != text) __builtin_trap();
  return 0;
}
