#pragma once
// Fonts by name through fontconfig. A name such as "GillSans-Bold" or "Helvetica" resolves to
// the installed font that matches best; an unknown family falls back to a sans of the same
// weight and slant (DejaVu Sans Bold for "GillSans-Bold"). Open fonts are cached per file and
// pixel size. The empty name is the system font.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace engine {

class Console;

class Fonts {
 public:
  explicit Fonts(Console& console);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // The font file drawn for `name`; empty when fontconfig finds nothing at all.
  std::filesystem::path resolve(const std::string& name);
  // Family names of the installed fonts, sorted, each once (device information).
  std::vector<std::string> installedNames() const;
  // An open font at `pixelSize`; null (reported once) when no font file can be opened.
  TTF_Font* open(const std::string& name, int pixelSize);
  // The font for `name` if it has every glyph of `utf8`, otherwise an installed font of the same
  // weight that has them (Arabic in a Latin-only game font).
  TTF_Font* openFor(const std::string& name, int pixelSize, const std::string& utf8);

 private:
  TTF_Font* openFile(const std::filesystem::path& file, int pixelSize);
  std::filesystem::path fallbackFor(const std::string& name, const std::vector<char32_t>& missing);
  Console& console_;
  std::map<std::string, std::filesystem::path> resolved_;
  std::map<std::pair<std::string, std::uint32_t>, std::filesystem::path> fallbacks_;
  std::map<std::pair<std::string, int>, TTF_Font*> open_;
};

}  // namespace engine
