#pragma once
// The operator's command line ("pailpop-server admin --data DIR ..."), over a Store.
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/Store.h"

namespace services {

// Runs one admin command (the arguments after "--data DIR"); writes results to `out` and
// problems to `err`; returns the process exit code (0 on success, 2 for a usage error).
int runAdmin(Store& store, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

// Adds the demo prizes with their pictures and a prize text, once: products whose name already
// exists and a prize text already set are left as they are.
bool seedDemo(Store& store, std::ostream& out, std::ostream& err);

// A product picture as the store keeps it: decoded whole and encoded again, as photos are, so
// that nothing but a picture is served (no file that only starts like one, no metadata); or why
// it is refused. At most 2048 pixels a side.
std::variant<Picture, std::string> cleanProductPicture(std::string_view bytes);

extern const char* const kAdminUsage;

}  // namespace services
