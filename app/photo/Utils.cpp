#include "app/photo/Utils.h"

#include <cmath>
#include <utility>

#include "engine/core/Runtime.h"

namespace app::photo {

double inchesForModel(std::string_view model) {
  static constexpr std::pair<std::string_view, double> kModels[] = {
      {"iPhone", 3.5},        {"iPad", 9.7},      {"iPod touch", 3.5}, {"Nexus One", 3.7},
      {"Nexus S", 4},         {"Droid", 3.7},     {"Droid X", 4.3},    {"Galaxy Tab", 7},
      {"Galaxy Tab X", 10.1}, {"Kindle Fire", 7}, {"Nook Color", 7},
  };
  for (const auto& [name, inches] : kModels)
    if (name == model) return inches;
  return 4;
}

DeviceMetrics getDeviceMetrics(const engine::Runtime& rt) {
  const auto& c = rt.content();
  DeviceMetrics m;
  m.model = rt.device().profile.model;
  m.inchesDiagonal = inchesForModel(m.model);
  // The whole content area is always visible, so the visible stage is the content plus the
  // letterbox margins on both sides.
  m.fullWidth = std::ceil(c.width - 2 * c.screenOriginX);
  m.fullHeight = std::ceil(c.height - 2 * c.screenOriginY);
  // Content scale is content units per device pixel, the inverse of the pixel scale.
  m.pixelWidth = std::ceil(m.fullWidth * c.pixelScale);
  m.pixelHeight = std::ceil(m.fullHeight * c.pixelScale);
  m.ppi = std::hypot(m.pixelWidth, m.pixelHeight) / m.inchesDiagonal;
  m.cpi = std::hypot(m.fullWidth, m.fullHeight) / m.inchesDiagonal;
  return m;
}

ParseResult parse(std::string_view text) {
  ParseResult out;
  std::size_t pos = 0;
  // Each pass takes one field and the "::" after it; the text's end ends the last field. (A
  // trailing ":" once made the scan start over for ever.)
  for (;;) {
    std::size_t after = pos;  // where the separator after this field is looked for
    if (pos < text.size() && text[pos] == '"') {
      std::string field;
      std::size_t i = pos + 1;
      for (;; ++i) {
        if (i >= text.size()) {
          out.fields.clear();
          out.error = kUnmatchedQuote;
          return out;
        }
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          break;
        }
      }
      out.fields.push_back(std::move(field));
      after = i + 1;
    }
    const std::size_t sep = text.find("::", after);
    if (after == pos) {
      out.fields.emplace_back(
          text.substr(pos, sep == std::string_view::npos ? text.npos : sep - pos));
    }
    if (sep == std::string_view::npos) return out;
    pos = sep + 2;
  }
}

}  // namespace app::photo
