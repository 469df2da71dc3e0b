#pragma once
// Field-by-field type checks for the documents and boxes the game reads. A stored file may hold
// anything (an older version, a hand edit, a disk fault); a field of the wrong type is removed on
// load so its reader falls back to the field's default, and the removal is reported on the
// console once per file and field.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace engine {

enum class FieldKind { Text, Number, Boolean, Object, Array, NumberArray };

struct FieldRule {
  std::string name;  // "*": every member of the object
  FieldKind kind;
  // For an object: the rules of its members (records of a table, for example).
  std::vector<FieldRule> members{};
};

using Schema = std::vector<FieldRule>;

// A finite number (JSON numbers may be read as infinite when huge).
bool isFiniteNumber(const nlohmann::json& v);

// Removes from `doc` every field that breaks `schema` (elements that are not numbers from a
// NumberArray) and returns the dotted paths it removed, with what was expected.
std::vector<std::string> dropMistyped(nlohmann::json& doc, const Schema& schema);

}  // namespace engine
