// The photo server's reply as the final scene reads it: any bytes give fields or the one error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/photo/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const app::photo::ParseResult r = app::photo::parse(text);
  if (!r.ok() && r.error != app::photo::kUnmatchedQuote) __builtin_trap();
  size_t total = 0;
  for (const auto& f : r.fields) total += f.size();
  if (total > size) __builtin_trap();  // fields are taken from the reply, never made up
  return 0;
}
