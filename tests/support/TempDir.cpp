/*
 * Creates a uniquely named folder through mkdtemp and deletes its tree on destruction.
 */
#include "support/TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace test {

TempDir::TempDir(std::string_view tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("pailpop-" + std::string(tag) + "-XXXXXX"))
          .string();
  // mkdtemp overwrites the X's in place, so pattern then holds the real name.
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec, a filesystem error is dropped, not thrown from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace test
