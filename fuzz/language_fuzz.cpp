// A language table's text as the localisation reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/GameConstants.h"
#include "app/core/Lingwick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = app::parseLanguageTable(text);
  if (!table) return 0;
  for (auto it = table->begin(); it != table->end(); ++it) {
    if (!app::textFrom(*it)) __builtin_trap();  // every entry left reads as text
    (void)app::applyCaseMode(*app::textFrom(*it), 1);
    (void)app::deriveTextFromKey(it.key());
  }
  return 0;
}
