/*
 * Checks a JSON object against a schema and removes what has the wrong type, returning a readable
 * line for each removal. The check walks the rules, not the document, so missing fields are not
 * reported and fields without a rule stay as they are. Nested objects are checked by recursion.
 */
#include "engine/storage/Fields.h"

#include <cmath>

namespace engine {
namespace {

const char* kindName(FieldKind k) {
  switch (k) {
    case FieldKind::Text:
      return "text";
    case FieldKind::Number:
      return "a number";
    case FieldKind::Boolean:
      return "true or false";
    case FieldKind::Object:
      return "an object";
    case FieldKind::Array:
      return "a list";
    case FieldKind::NumberArray:
      return "a list of numbers";
  }
  return "?";
}

bool matches(const nlohmann::json& v, FieldKind k) {
  switch (k) {
    case FieldKind::Text:
      return v.is_string();
    case FieldKind::Number:
      return isFiniteNumber(v);
    case FieldKind::Boolean:
      return v.is_boolean();
    case FieldKind::Object:
      return v.is_object();
    case FieldKind::Array:
    case FieldKind::NumberArray:
      return v.is_array();
  }
  return false;
}

void check(nlohmann::json& obj, const Schema& schema, const std::string& prefix,
           std::vector<std::string>& dropped) {
  for (const auto& rule : schema) {
    std::vector<std::string> keys;
    // The keys are gathered first because erasing a member while iterating over the object would
    // invalidate the iterator.
    if (rule.name == "*") {
      for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
    } else if (obj.contains(rule.name)) {
      keys.push_back(rule.name);
    }
    for (const auto& key : keys) {
      auto& v = obj[key];
      const std::string path = prefix + key;
      if (!matches(v, rule.kind)) {
        dropped.push_back(path + " (not " + std::string(kindName(rule.kind)) + ")");
        obj.erase(key);
        // v refers to the erased member, so nothing below may run for this key.
        continue;
      }
      if (rule.kind == FieldKind::NumberArray) {
        const auto before = v.size();
        nlohmann::json kept = nlohmann::json::array();
        // Bad entries go, but the list stays: [1, "a", 2] becomes [1, 2], with one line in dropped
        // however many went.
        for (auto& e : v)
          if (isFiniteNumber(e)) kept.push_back(std::move(e));
        if (kept.size() != before) dropped.push_back(path + " (entries that are not numbers)");
        v = std::move(kept);
      }
      // The path grows with each level, so a bad b inside a is reported as "a.b".
      if (rule.kind == FieldKind::Object && !rule.members.empty())
        check(v, rule.members, path + ".", dropped);
    }
  }
}

}  // namespace

bool isFiniteNumber(const nlohmann::json& v) {
  // The type test comes first because get<double> throws on text, lists and objects.
  return v.is_number() && std::isfinite(v.get<double>());
}

std::vector<std::string> dropMistyped(nlohmann::json& doc, const Schema& schema) {
  std::vector<std::string> dropped;
  if (doc.is_object()) check(doc, schema, "", dropped);
  return dropped;
}

}  // namespace engine
