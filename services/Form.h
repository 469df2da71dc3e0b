#pragma once
// The game's form encoding: what its client writes and reads back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

// Encodes like the game client: line feeds become CR LF, every byte but ASCII letters, digits and
// the space becomes "%XX" (upper-case hex), spaces become "+". Reply texts use it so that the
// client's decoder gives back exactly what was stored.
std::string formEncode(std::string_view text);

// "+" is a space, "%XX" (either case) a byte, CR LF a line feed; a "%" without two hex digits
// stays as it is.
std::string formDecode(std::string_view text);

// One name/value pair of a body in the order sent; both already decoded.
struct FormField {
  std::string name;
  std::string value;
};

class Form {
 public:
  // Splits "a=1&b=2" at "&" and at the first "=" of each part; empty parts are skipped.
  static Form parse(std::string_view body);

  // The first value sent under `name`, or nothing when the field is absent.
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  const std::vector<FormField>& fields() const { return fields_; }

 private:
  std::vector<FormField> fields_;
};

}  // namespace services
