// A products reply as the store keeps it: any JSON gives a bounded list of known fields whose
// texts decode within their bounds.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/prizes/StoreScene.h"
#include "app/server/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return 0;
  const auto list = app::boundProducts(j.is_object() && j.contains("products") ? j["products"] : j);
  if (!list.is_array() || list.size() > app::kMaxProducts) __builtin_trap();
  for (const auto& p : list) {
    if (!p.is_object() || p.size() > 7) __builtin_trap();
    // Continuation bytes of the last character may run up to three past the bound.
    if (app::productText(p, "name").size() > app::kMaxNameBytes + 3 && p["name"].is_string())
      __builtin_trap();
    if (p.contains("descr") && p["descr"].is_string() &&
        app::Utils::urldecode(p["descr"].get<std::string>()).size() > app::kMaxDescrBytes + 3)
      __builtin_trap();
    (void)app::pictureStem(p);
    (void)app::productNumber(p, "coins");
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (app::cutPlain(text, 100).size() > 100) __builtin_trap();
  return 0;
}
