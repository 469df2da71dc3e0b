#pragma once
// The operator's command line ("pailpop-server admin --data DIR ..."), over a Store.
#include <iosfwd>
#include <string>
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

extern const char* const kAdminUsage;

}  // namespace services
