/*
 * Encodes text for form bodies, decodes it, and splits a body into fields to look up by name. The
 * split on & and = comes before decoding, so an escaped separator stays inside its value. A line
 * feed travels as CR LF and decoding folds it back, so the two functions must change together.
 */
#include "protocol/Form.h"

namespace protocol {

namespace {

bool isAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  auto escape = [&](unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (unsigned char c : text) {
    if (c == '\n') {
      // Gives %0D%0A. A CR already before it is escaped too, and decoding drops just one of the
      // two, so CR LF text survives the trip.
      escape('\r');
      escape('\n');
    } else if (c == ' ') {
      out += '+';
    } else if (isAlnum(c)) {
      out += static_cast<char>(c);
    } else {
      escape(c);
    }
  }
  return out;
}

// A % without two hex digits after it is kept as it stands: %41 gives A, %4 stays %4.
std::string formDecode(std::string_view text) {
  // Most fields (keys, ids, numbers) have nothing to decode.
  if (text.find_first_of("+%\r") == std::string_view::npos) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Line breaks travel as CR LF (the encoder's own rule); a CR LF that arrived as raw bytes or
  // escaped folds alike.
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

Form Form::parse(std::string_view body) {
  Form form;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view part = body.substr(start, end - start);
    if (!part.empty()) {
      // Only the first = divides: a=b=c gives a the value b=c, and a part without one gets an
      // empty value.
      const size_t eq = part.find('=');
      const std::string_view name = eq == std::string_view::npos ? part : part.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
      form.fields_.push_back({formDecode(name), formDecode(value)});
    }
    start = end + 1;
  }
  return form;
}

std::optional<std::string> Form::get(std::string_view name) const {
  for (const auto& f : fields_) {
    // With a repeated name the first field wins.
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

}  // namespace protocol
