#pragma once
// Reading the product records the game server sends: the store's pages and the entries overlay
// read the same fields the same way.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace app {

// The number a product field holds, 0 when it is missing or not a number.
double productNumber(const nlohmann::json& product, const char* key);
// A product field as decoded text (empty when missing); numbers are written as they are.
std::string productText(const nlohmann::json& product, const char* key);
// The product's id as the file-name stem of its cached picture, or nothing when the id could
// step outside the caches folder or is missing.
std::optional<std::string> pictureStem(const nlohmann::json& product);
// The whole coins one entry of the product costs, or nothing when it cannot be entered.
std::optional<long long> entryPrice(const nlohmann::json& product);

}  // namespace app
