#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it when the
// object goes.
#include <filesystem>
#include <string_view>

namespace test {

class TempDir {
 public:
  // `tag` shows in the folder's name, so a leftover says which test made it.
  explicit TempDir(std::string_view tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace test
