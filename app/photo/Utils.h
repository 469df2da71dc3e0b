#pragma once
// Helpers of the photo feature: the device's screen metrics and the parser of the photo
// server's "::"-separated replies.
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Runtime;
}

namespace app::photo {

struct DeviceMetrics {
  std::string model;
  double inchesDiagonal = 4;               // from the model table; 4 for a model it does not know
  double pixelWidth = 0, pixelHeight = 0;  // visible stage in device pixels
  double ppi = 0;
  double fullWidth = 0, fullHeight = 0;  // visible stage in content units, margins included
  double cpi = 0;                        // content units per inch along the diagonal
};

// A fresh record from the runtime's display metrics and device model.
DeviceMetrics getDeviceMetrics(const engine::Runtime& rt);
// Diagonal of a known model (exact, case-sensitive name), or 4.
double inchesForModel(std::string_view model);

// The text of parse's one error.
inline constexpr const char* kUnmatchedQuote = "unmatched \"";

struct ParseResult {
  std::vector<std::string> fields;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Splits a reply into its "::"-separated fields. A field that starts with a double quote runs
// to the next lone double quote (a doubled one stands for one quote and may hide "::"); text
// between that closing quote and the next "::" is dropped.
ParseResult parse(std::string_view text);

}  // namespace app::photo
