/*
 * Turns the listed language files into in-memory tables and answers text requests from them. The
 * initiate method fills the languages map and picks the default; currentLanguage then points into
 * that map, so the tables must be loaded before a language is chosen and stay in place while it is
 * used. Requests go through entry, which reads one table, and lookup, which adds the fallbacks and
 * the console line for a missing key. Plural requests first choose a category by the rules of the
 * table being read.
 */
#include "app/core/Lingwick.h"

#include <cctype>
#include <cmath>

#include "app/core/GameConstants.h"
#include "engine/storage/BoundedJson.h"
#include "engine/storage/Fields.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"

namespace app {

namespace {
// Plain ASCII ranges keep the result independent of the C locale, and bytes of 128 and above,
// which make up multi-byte UTF-8 characters, never count as letters.
bool isAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiAlnum(unsigned char c) { return isAsciiAlpha(c) || (c >= '0' && c <= '9'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::optional<nlohmann::json> readJson(const std::filesystem::path& path, std::string* why) {
  auto text = engine::Storage::readFile(path);
  if (!text) {
    if (why) *why = "cannot be read";
    return std::nullopt;
  }
  return engine::parseBoundedJson(*text, engine::kDocumentLimits, why);
}
}  // namespace

// Parses first, then filters in place. On failure `dropped` is not written, so a caller sets it to
// 0 beforehand.
std::optional<nlohmann::json> parseLanguageTable(std::string_view text, std::string* why,
                                                 std::size_t* dropped) {
  auto table = engine::parseBoundedJson(text, engine::kDocumentLimits, why);
  if (!table) return std::nullopt;
  if (!table->is_object()) {
    if (why) *why = "is not a table of texts";
    return std::nullopt;
  }
  // Only texts (and numbers, shown as text) and tables of plural forms are entries; anything
  // else reads as missing. Notes ("@...") go without a word.
  auto pluralForms = [](const nlohmann::json& v) {
    // The "other" form is required because entry falls back to it when a table lacks the form for
    // a category.
    if (!v.is_object() || !v.contains("other")) return false;
    for (const auto& [k, form] : v.items())
      if (!form.is_string()) return false;
    return true;
  };
  std::size_t n = 0;
  // No step in the loop header: erase already returns the next entry, so only a kept entry
  // advances the iterator.
  for (auto it = table->begin(); it != table->end();) {
    if (it.key().starts_with("@")) {
      it = table->erase(it);
    } else if (it->is_string() || engine::isFiniteNumber(*it) || pluralForms(*it)) {
      ++it;
    } else {
      it = table->erase(it);
      ++n;
    }
  }
  if (dropped) *dropped = n;
  return table;
}

// A word starts at a letter and runs on through letters, digits and apostrophes. A digit outside a
// word is copied and starts none, so the letter after it is capitalised: "level_2b" gives "Level
// 2B", while "b2b" gives "B2b".
std::string deriveTextFromKey(const std::string& key) {
  std::string s = key;
  for (char& c : s)
    if (c == '_') c = ' ';
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (!isAsciiAlpha(static_cast<unsigned char>(s[i]))) {
      out += s[i++];
      continue;
    }
    out += upper(s[i++]);
    while (i < s.size() &&
           (isAsciiAlnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '\''))
      out += lower(s[i++]);
  }
  return out;
}

std::string pluralCategory(const std::string& language, double n) {
  // Written as a negated test so that NaN, which fails every comparison, also ends as "other". The
  // upper bound rejects infinity and keeps the cast below exact.
  if (!(n >= 0 && n <= 1e15 && n == std::floor(n))) return "other";
  const auto i = static_cast<long long>(n);
  if (language == "ar") {
    // The ranges look at the last two digits, while 0, 1 and 2 are compared as whole numbers. So
    // 103 (r = 3) is "few" and 111 (r = 11) is "many", but 100, 101 and 102 match nothing and end
    // as "other".
    const long long r = i % 100;
    if (i == 0) return "zero";
    if (i == 1) return "one";
    if (i == 2) return "two";
    if (r >= 3 && r <= 10) return "few";
    if (r >= 11 && r <= 99) return "many";
    return "other";
  }
  return i == 1 ? "one" : "other";
}

std::string pickLanguage(const std::string& devicePreference) {
  std::string up = devicePreference;
  for (char& c : up) c = upper(c);
  // The order decides when several match: a preference containing both EN and ES gives "en".
  if (up.find("EN") != std::string::npos) return "en";
  if (up.find("ES") != std::string::npos) return "es";
  if (up.find("AR") != std::string::npos) return "ar";
  return up;
}

std::string applyCaseMode(std::string text, std::optional<int> caseMode) {
  // An empty optional equals neither 0 nor 1, so a call without a mode leaves the text as it is.
  if (caseMode == 0)
    for (char& c : text) c = lower(c);
  else if (caseMode == 1)
    for (char& c : text) c = upper(c);
  return text;
}

Lingwick::Lingwick(std::filesystem::path resourceDir, engine::Console& console)
    : dir_(std::move(resourceDir)), console_(console) {}

void Lingwick::initiate() {
  std::string why;
  // An unreadable or malformed list becomes an empty object, so no table loads, no default is
  // found and the game still starts, with texts unavailable through getString.
  settings = readJson(dir_ / "language.txt", &why).value_or(nlohmann::json::object());
  if (!settings.is_object()) settings = nlohmann::json::object();
  const auto list = settings.value("languages", nlohmann::json::array());
  if (list.is_array()) {
    for (const auto& name : list) {
      if (!name.is_string()) continue;
      const std::string file = name.get<std::string>() + ".txt";
      auto bytes = engine::Storage::readFile(dir_ / file);
      std::size_t dropped = 0;
      auto table = bytes ? parseLanguageTable(*bytes, &why, &dropped) : std::nullopt;
      if (!table) {  // missing or broken: skipped, so its texts come from English or the key
        console_.print("Lingwick: " + file + " " + (bytes ? why : std::string("cannot be read")) +
                       "; skipped");
        continue;
      }
      if (dropped)
        console_.print("Lingwick: " + file + " has " + std::to_string(dropped) +
                       " entries that are not text; they read as missing");
      // The key is the listed name without ".txt", and setCurrentLanguage must be given exactly
      // that, case included.
      languages[name.get<std::string>()] = std::move(*table);
      supportedLanguages.push_back(name.get<std::string>());
    }
  }
  const auto def = settings.value("default", nlohmann::json());
  if (!def.is_string()) {
    console_.print("Lingwick: No default language set in language.settings");
    return;
  }
  setCurrentLanguage(def.get<std::string>());
}

void Lingwick::setCurrentLanguage(const std::string& name) {
  auto it = languages.find(name);
  // An unknown name keeps the language already current. Start-up relies on this: it asks for the
  // device's language after initiate has set the default, and the default stays if that table did
  // not load.
  if (it == languages.end()) {
    console_.print("Lingwick: Language not found: " + name);
    return;
  }
  // Map elements keep their address when others are added, so the pointer stays valid until this
  // entry itself is removed.
  currentLanguage = &it->second;
  currentLanguageName = name;
}

const nlohmann::json* Lingwick::getLanguage(const std::string& name) const {
  auto it = languages.find(name);
  return it == languages.end() ? nullptr : &it->second;
}

namespace {
// The entry's text; of a table of plural forms, the form for `category` or else "other".
std::optional<std::string> entry(const nlohmann::json* table, const std::string& key,
                                 const std::string& category = "other") {
  if (!table || !table->is_object()) return std::nullopt;
  auto it = table->find(key);
  if (it == table->end()) return std::nullopt;
  if (it->is_object()) {
    if (auto form = it->find(category); form != it->end() && form->is_string())
      return form->get<std::string>();
    return textFrom(it->value("other", nlohmann::json()));
  }
  return textFrom(*it);
}
}  // namespace

std::string Lingwick::lookup(const std::string& key, const nlohmann::json& table) {
  // With no category given, a key that has plural forms yields its "other" form here.
  auto text = entry(&table, key);
  if (!text) text = entry(getLanguage("en"), key);
  // Tested after the fallback, so a NO_STRING entry in the chosen table counts as found: English
  // is not tried and the text comes from the key.
  if (!text || *text == NO_STRING) {
    console_.print("Lingwick: (Not found) '" + key + "'");
    return deriveTextFromKey(key);
  }
  return *text;
}

std::optional<std::string> Lingwick::getString(const std::string& key) {
  if (!currentLanguage) {
    console_.print("Lingwick: Current language not set via lingwick:setCurrentLanguage(name)");
    return std::nullopt;
  }
  return lookup(key, *currentLanguage);
}

std::optional<std::string> Lingwick::getPlural(const std::string& key, double count) {
  // Lets getString print the console line and return nothing.
  if (!currentLanguage) return getString(key);
  // Each table is asked by its own language's rules: for a count of 3, Arabic looks for "few", but
  // the English fallback below looks for "other".
  auto text = entry(currentLanguage, key, pluralCategory(currentLanguageName, count));
  if (!text) text = entry(getLanguage("en"), key, pluralCategory("en", count));
  if (!text || *text == NO_STRING) return lookup(key, *currentLanguage);
  return text;
}

std::optional<std::string> Lingwick::getString(const std::string& key,
                                               const std::string& language) {
  const auto* table = getLanguage(language);
  if (!table) {
    console_.print("Lingwick: Language not supported: " + language);
    return std::nullopt;
  }
  return lookup(key, *table);
}

}  // namespace app
