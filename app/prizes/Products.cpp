/*
 * Reads single fields out of a product record so that a missing or wrongly typed field gives zero,
 * empty text or no value. entryPrice builds on productNumber, so a price that is no number counts
 * as 0 and is refused.
 */
#include "app/prizes/Products.h"

#include <cctype>
#include <cmath>

#include "app/server/Utils.h"

namespace app {

double productNumber(const nlohmann::json& product, const char* key) {
  if (!product.is_object() || !product.contains(key)) return 0;
  const auto& v = product[key];
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : 0;
}

std::string productText(const nlohmann::json& product, const char* key) {
  if (!product.is_object() || !product.contains(key)) return "";
  const auto& v = product[key];
  if (v.is_string()) return Utils::urldecode(v.get<std::string>());
  if (v.is_number()) return v.dump();
  return "";
}

std::optional<std::string> pictureStem(const nlohmann::json& product) {
  if (!product.is_object() || !product.contains("id")) return std::nullopt;
  const auto& v = product["id"];
  std::string id;
  if (v.is_number_integer()) {
    id = v.dump();
  } else if (v.is_string()) {
    id = v.get<std::string>();
  } else {
    return std::nullopt;
  }
  // The id names a file in the caches folder: letters, digits, '-' and '_' only, so no id from
  // the server can reach outside it.
  if (id.empty() || id.size() > 64) return std::nullopt;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
  return id;
}

std::optional<long long> entryPrice(const nlohmann::json& product) {
  const double coins = productNumber(product, "coins");
  // 0 and 0.5 are refused, and 2.3 becomes 3. With the upper bound the cast stays in range, and
  // 1000000 entries at 1e12 come to 1e18, still within a long long.
  if (!(coins >= 1) || coins > 1e12) return std::nullopt;
  return static_cast<long long>(std::ceil(coins));
}

}  // namespace app
