#pragma once
// Localised strings: the language tables listed in "language.txt", one current language, and a
// lookup that never fails (current table, then English, then a text derived from the key).
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Console;
}

namespace app {

// The text made from a key when no table has it: "_" to spaces, each word capitalised
// ("cant_milk_title" -> "Cant Milk Title", "don't_stop" -> "Don't Stop").
std::string deriveTextFromKey(const std::string& key);
// The language requested for a device preference: "en", "es", "ar" by substring test of the
// upper-cased preference, else the upper-cased preference itself.
std::string pickLanguage(const std::string& devicePreference);
// Case modes of getLingwickString: 0 lower, 1 upper, anything else unchanged (UTF-8 safe: only
// ASCII letters change).
std::string applyCaseMode(std::string text, std::optional<int> caseMode);
// The plural category of a count in a language, after the CLDR rules: "one" and "other" for
// English and Spanish (and any language without rules here); "zero", "one", "two", "few",
// "many" and "other" for Arabic. A count that is not a whole number is "other".
std::string pluralCategory(const std::string& language, double n);
// One language table's text: an object of texts within the document limits. An entry may also
// be a table of plural forms (texts by category, "other" required). Entries whose key starts
// with "@" are notes for translators and are dropped silently. Every other entry that is not
// text (or a number) is removed and counted in `dropped`; nothing (and the reason in `why`) when
// the text is not such a table.
std::optional<nlohmann::json> parseLanguageTable(std::string_view text, std::string* why = nullptr,
                                                 std::size_t* dropped = nullptr);

class Lingwick {
 public:
  // Tables are read from `resourceDir`; diagnostics go to `console`.
  Lingwick(std::filesystem::path resourceDir, engine::Console& console);

  void initiate();
  void setCurrentLanguage(const std::string& name);
  const nlohmann::json* getLanguage(const std::string& name) const;
  // Nothing when no language is current.
  std::optional<std::string> getString(const std::string& key);
  // Nothing (and a console line) when that language did not load.
  std::optional<std::string> getString(const std::string& key, const std::string& language);
  // The form of a key for a count: the current table's form for the count's category, else its
  // "other" form, else English's the same way; a key with a plain text has that text for any
  // count. Nothing when no language is current.
  std::optional<std::string> getPlural(const std::string& key, double count);
  const std::vector<std::string>& getSupportedLanguageNames() const { return supportedLanguages; }
  const nlohmann::json* getCurrentLanguage() const { return currentLanguage; }
  const std::string& getCurrentLanguageName() const { return currentLanguageName; }

  static constexpr const char* NO_STRING = "NO STRING";

  nlohmann::json settings;  // decoded "language.txt"
  std::map<std::string, nlohmann::json> languages;
  std::vector<std::string> supportedLanguages;
  const nlohmann::json* currentLanguage = nullptr;
  std::string currentLanguageName;

 private:
  std::string lookup(const std::string& key, const nlohmann::json& table);
  std::filesystem::path dir_;
  engine::Console& console_;
};

}  // namespace app
