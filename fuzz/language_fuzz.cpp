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
    if (it.key().starts_with("@")) __builtin_trap();  // notes are dropped
    // Every entry left reads as text, or is a table of plural forms with an "other" text.
    const auto& text = it->is_object() ? it->value("other", nlohmann::json()) : *it;
    if (!app::textFrom(text)) __builtin_trap();
    (void)app::applyCaseMode(*app::textFrom(text), 1);
    (void)app::deriveTextFromKey(it.key());
  }
  return 0;
}
