#pragma once
// The game server's form encoding, as the game writes it and the server reads it back. Both
// programs use this one codec, so a text the server stores decodes in the game to the same bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Line feeds become CR LF, every byte but ASCII letters, digits and the space becomes "%XX"
// (upper-case hex), spaces become "+": "O'Neil" -> "O%27Neil", "a\nb" -> "a%0D%0Ab". Nothing that
// could open a JSON list or object ("[{") survives, which the reply cut relies on.
std::string formEncode(std::string_view text);

// "+" is a space, "%XX" (either case) a byte, then CR LF a line feed; a "%" without two hex digits
// and a lone CR stay as they are. The result is never longer than the text.
std::string formDecode(std::string_view text);

// One name/value pair of a body in the order sent; both already decoded.
struct FormField {
  std::string name;
  std::string value;
};

class Form {
 public:
  // Splits "a=1&b=2" at "&" and at the first "=" of each part; empty parts are skipped, a part
  // without "=" is a field with an empty value.
  static Form parse(std::string_view body);

  // The first value sent under `name`, or nothing when the field is absent.
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  const std::vector<FormField>& fields() const { return fields_; }

 private:
  std::vector<FormField> fields_;
};

}  // namespace protocol
