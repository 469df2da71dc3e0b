/*
 * Turns font names into open SDL_ttf fonts. A name goes through fontconfig to a file path, first
 * by PostScript name and then by best match, and the file is opened at a pixel size; for a given
 * text, openFor also looks for another font when glyphs are missing. The results of these steps
 * are kept in maps, failures included, so a repeated request neither searches nor opens again. The
 * TTF_Font pointers handed out stay owned by the Fonts object and end with it.
 */
#include "Fonts.h"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "TextLayout.h"
#include "engine/util/Console.h"

namespace engine {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for the bytes of a UTF-8 name.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// "GillSans-BoldItalic" -> family "GillSans", weight bold, slant italic. fontconfig's own name
// parser would read the part after '-' as a point size.
FcPattern* patternFor(const std::string& name) {
  FcPattern* pat = FcPatternCreate();
  std::string family = name, style;
  // The last dash splits the name, so "A-B-Bold" keeps "A-B" as its family; a dash in first place
  // stays in the family.
  if (const auto dash = name.rfind('-'); dash != std::string::npos && dash > 0) {
    family = name.substr(0, dash);
    style = lower(name.substr(dash + 1));
  }
  if (family.empty() || lower(family) == "system" || lower(family) == "systemfont")
    family = "sans-serif";
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Substring tests let compound styles through: "semibold" and "heavy" give bold, "ultralight"
  // gives light. Bold is tested first and wins if both words occur.
  if (style.find("bold") != std::string::npos || style.find("heavy") != std::string::npos)
    FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
  else if (style.find("light") != std::string::npos)
    FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_LIGHT);
  if (style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos)
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ITALIC);
  // Only outline fonts that SDL_ttf renders.
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  // The caller owns the pattern and must destroy it.
  return pat;
}

std::filesystem::path fileOf(FcPattern* font) {
  // fontconfig returns a pointer into the pattern, so the path is copied out here, before a caller
  // destroys the pattern.
  FcChar8* file = nullptr;
  if (font && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file)
    return reinterpret_cast<const char*>(file);
  return {};
}

// An installed font whose PostScript name is exactly `name` ("DejaVuSans-Bold").
std::filesystem::path byPostScriptName(const std::string& name) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  std::filesystem::path out;
  if (set && set->nfont > 0) out = fileOf(set->fonts[0]);
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return out;
}

}  // namespace

Fonts::Fonts(Console& console) : console_(console) {
  FcInit();
  TTF_Init();  // counted: every Fonts pairs it with TTF_Quit
}

Fonts::~Fonts() {
  // Fonts must be closed while SDL_ttf is still initialised, hence before TTF_Quit. Null entries
  // stand for files that failed to open.
  for (auto& [key, font] : open_)
    if (font) TTF_CloseFont(font);
  TTF_Quit();
}

std::filesystem::path Fonts::resolve(const std::string& name) {
  if (auto it = resolved_.find(name); it != resolved_.end()) return it->second;
  // An empty name skips the exact lookup and goes to patternFor, which turns it into sans-serif.
  std::filesystem::path file = name.empty() ? std::filesystem::path() : byPostScriptName(name);
  if (file.empty()) {
    FcPattern* pat = patternFor(name);
    // FcFontMatch gives correct results only for a pattern that has been through both
    // substitutions.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    file = fileOf(match);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
  }
  if (file.empty()) console_.reportOnce("font:" + name, "no installed font for \"" + name + "\"");
  resolved_[name] = file;
  return file;
}

std::vector<std::string> Fonts::installedNames() const {
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  // Several faces of one family each list its name; the set merges and sorts them.
  std::set<std::string> names;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* fam = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch && fam)
      names.insert(reinterpret_cast<const char*>(fam));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return {names.begin(), names.end()};
}

TTF_Font* Fonts::openFile(const std::filesystem::path& file, int pixelSize) {
  if (file.empty()) return nullptr;
  // Clamped before the key is made, so requests for 0 and for 1 share one entry.
  pixelSize = std::max(1, pixelSize);
  const auto key = std::make_pair(file.string(), pixelSize);
  if (auto it = open_.find(key); it != open_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(file.c_str(), pixelSize);
  if (!f)
    console_.reportOnce("font:" + file.string(),
                        "cannot open font " + file.string() + ": " + TTF_GetError());
  // A failed open is stored as null, and later calls return that null without trying the file
  // again.
  open_[key] = f;
  return f;
}

TTF_Font* Fonts::open(const std::string& name, int pixelSize) {
  return openFile(resolve(name), pixelSize);
}

// `missing` must not be empty, since its first character forms the cache key: U+0627 >> 7 = 12,
// shared by U+0600 to U+067F.
std::filesystem::path Fonts::fallbackFor(const std::string& name,
                                         const std::vector<char32_t>& missing) {
  // One fallback per font name and Unicode block is plenty for the game's texts.
  const auto key = std::make_pair(name, static_cast<std::uint32_t>(missing.front() >> 7));
  if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
  FcPattern* pat = patternFor(name);
  FcCharSet* cs = FcCharSetCreate();
  for (char32_t c : missing) FcCharSetAddChar(cs, c);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  // Sorted best first and untrimmed: trimming leaves out fonts that add no characters beyond those
  // before them, and could drop the one font that holds all the missing ones.
  FcFontSet* sorted = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
  std::filesystem::path out;
  for (int i = 0; sorted && i < sorted->nfont && out.empty(); ++i) {
    FcCharSet* has = nullptr;
    FcBool outline = FcFalse;
    FcPatternGetBool(sorted->fonts[i], FC_OUTLINE, 0, &outline);
    if (outline && FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetIsSubset(cs, has))
      out = fileOf(sorted->fonts[i]);
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  fallbacks_[key] = out;
  return out;
}

// With no primary font every visible character counts as missing, so a fallback is still sought.
// If none opens, the primary is returned, which may be null.
TTF_Font* Fonts::openFor(const std::string& name, int pixelSize, const std::string& utf8) {
  TTF_Font* primary = open(name, pixelSize);
  std::vector<char32_t> missing;
  for (char32_t c : decodeUtf8(utf8)) {
    if (c < 0x21 || (c >= 0x200B && c <= 0x200F)) continue;  // blanks and direction marks
    if (!primary || !TTF_GlyphIsProvided32(primary, c)) missing.push_back(c);
  }
  if (missing.empty()) return primary;
  const std::filesystem::path fb = fallbackFor(name, missing);
  if (fb.empty()) return primary;
  TTF_Font* f = openFile(fb, pixelSize);
  return f ? f : primary;
}

}  // namespace engine
