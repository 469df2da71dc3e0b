// A stored document or box as the game reads it: bounded decoding, then the field checks of
// each kind of document; what is left must hold only the types its readers expect.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/Documents.h"
#include "engine/storage/BoundedJson.h"

namespace {

void mustHold(const nlohmann::json& doc, const engine::Schema& schema);

bool kindHolds(const nlohmann::json& v, const engine::FieldRule& rule) {
  using engine::FieldKind;
  switch (rule.kind) {
    case FieldKind::Text:
      return v.is_string();
    case FieldKind::Number:
      return engine::isFiniteNumber(v);
    case FieldKind::Boolean:
      return v.is_boolean();
    case FieldKind::Object:
      mustHold(v, rule.members);
      return v.is_object();
    case FieldKind::Array:
      return v.is_array();
    case FieldKind::NumberArray:
      for (const auto& e : v)
        if (!engine::isFiniteNumber(e)) return false;
      return v.is_array();
  }
  return false;
}

void mustHold(const nlohmann::json& doc, const engine::Schema& schema) {
  if (!doc.is_object()) return;
  for (const auto& rule : schema)
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if ((rule.name == "*" || rule.name == it.key()) && !kindHolds(*it, rule)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the kind of document (the seeds start with 0 to 7), the rest its text.
  static const engine::Schema* const kinds[] = {&app::documents::inventory(),
                                                &app::documents::worlds(),
                                                &app::documents::streak(),
                                                &app::documents::audioSettings(),
                                                &app::documents::market(),
                                                &app::documents::settingsBox(),
                                                &app::documents::boughtBackgrounds(),
                                                &app::documents::photoSettingsBox()};
  const auto& schema = *kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto doc = engine::parseBoundedJson(text, engine::kDocumentLimits);
  if (!doc) return 0;
  engine::dropMistyped(*doc, schema);
  mustHold(*doc, schema);
  (void)doc->dump(2);  // a save writes it indented
  return 0;
}
