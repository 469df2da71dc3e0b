/*
 * Converts between JSON, text and numbers, and keeps the persistent settings, the worlds table,
 * the streak and the stage locks. The constructor loads or creates the tables and sets settings_,
 * which the settings getters and setters rely on. Setters built on store save at once or, while a
 * SaveOnce lives, leave the write to its destructor. World queries search worldBox, which is
 * completed from defaultWorlds after a load. The two start calls run their check once and then
 * repeat it by timer, working on the state in App's launch member.
 */
#include "app/core/GameConstants.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/core/App.h"
#include "app/core/Documents.h"
#include "engine/anim/Timers.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"

namespace app {

std::string formatNumber(double value) {
  if (value == 0) return "0";  // no "-0"
  char buf[64];
  // Fourteen digits hide binary rounding, so 0.1 + 0.2 reads "0.3". From 1e14 up the text turns to
  // exponent form: "1e+14".
  std::snprintf(buf, sizeof buf, "%.14g", value);
  return buf;
}

std::string commaValue(const std::string& text) {
  std::string out = text;
  // Each pass puts one comma before the last three digits of the leading run, and that comma ends
  // the run for the next pass: "1234567" becomes "1234,567", then "1,234,567", where the run is
  // down to "1" and the loop ends.
  for (;;) {
    std::size_t start = (!out.empty() && out[0] == '-') ? 1 : 0;
    std::size_t end = start;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    if (end - start <= 3) return out;
    out.insert(end - 3, ",");
  }
}

std::string commaValue(double value) { return commaValue(formatNumber(value)); }

namespace {

// Numeric text as the game's script reads it: surrounding blanks allowed, decimal or hex, no
// "inf"/"nan" words.
std::optional<double> parseNumber(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  // Blank text is no number rather than 0, so checkStreak can tell a missing login day from a real
  // one.
  if (b == e) return std::nullopt;
  const std::string t = text.substr(b, e - b);
  // strtod would accept words such as "inf" and "nan", so letters other than hex digits, x and p
  // are refused first. The e of "1e3" passes as a hex digit.
  for (char c : t)
    if (std::isalpha(static_cast<unsigned char>(c)) &&
        !std::isxdigit(static_cast<unsigned char>(c)) && c != 'x' && c != 'X' && c != 'p' &&
        c != 'P')
      return std::nullopt;
  char* endp = nullptr;
  const double v = std::strtod(t.c_str(), &endp);
  // "12abc" gets past the letter check, but strtod stops after "12" and the end test refuses it.
  // "1e999" overflows to infinity and is refused too.
  if (endp != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> numberFrom(const nlohmann::json& value) {
  if (value.is_number()) {
    const double v = value.get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  if (value.is_string()) return parseNumber(value.get<std::string>());
  return std::nullopt;
}

namespace {

// A known world's record takes the shipped record, or the shipped value of each field it lacks (a
// field of the wrong type was removed on load), so a damaged record still finds its world.
void completeWorlds(nlohmann::json& table) {
  // Held in a named variable because items() only refers to the table it walks.
  const auto defaults = GameConstants::defaultWorlds();
  for (auto& [key, rec] : defaults.items()) {
    auto it = table.find(key);
    if (it == table.end()) {  // removed as mistyped, or never there: the shipped record
      table[key] = rec;
      continue;
    }
    if (!it->is_object()) continue;
    for (auto& [field, value] : rec.items())
      if (!it->contains(field)) (*it)[field] = value;
  }
}

// Only null and false count as false; a stored 0 or empty text is true.
bool truthy(const nlohmann::json& v) { return !v.is_null() && !(v.is_boolean() && !v.get<bool>()); }

std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string isoDate(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

}  // namespace

double toNumber(const nlohmann::json& value) { return numberFrom(value).value_or(0); }

std::optional<std::string> textFrom(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return formatNumber(value.get<double>());
  return std::nullopt;
}

nlohmann::json jsonNumber(double value) {
  // Below 9.0e15 a double holds whole numbers exactly and the cast fits; larger values and
  // fractions stay doubles. 5.0 is stored as 5, 1.5 as 1.5.
  if (std::nearbyint(value) == value && std::fabs(value) < 9.0e15)
    return static_cast<long long>(value);
  return value;
}

void checkStreak(nlohmann::json& streakInfo, const std::string& date) {
  const auto prevField =
      streakInfo.is_object() ? streakInfo.find("prevLoginDate") : streakInfo.end();
  const std::string prev = prevField != streakInfo.end() && prevField->is_string()
                               ? prevField->get<std::string>()
                               : std::string();
  if (!streakInfo.is_object()) streakInfo = nlohmann::json::object();
  // A repeated check on the same day has to leave here, or the comparison below would reset the
  // streak to 1.
  if (date == prev) return;
  // Days are compared as numbers: "044" and "045" read as 44 and 45, so a length of 3 becomes 4. A
  // gap, or a day that does not parse, starts again at 1.
  const auto today = parseNumber(date), before = parseNumber(prev);
  const double length = toNumber(streakInfo.value("streakLength", nlohmann::json(1)));
  if (today && before && *today == *before + 1)
    streakInfo["streakLength"] = jsonNumber(length + 1);
  else
    streakInfo["streakLength"] = 1;
  streakInfo["prevLoginDate"] = date;
}

GameConstants::GameConstants(App& app) : boughtBackgrounds(app.rt.storage()), app_(app) {
  auto& rt = app.rt;
  baseUrl = app.setting("BASE_URL");
  apiKey = app.setting("API_KEY");

  // Set-up: frames box (above), worlds table, click sound, settings box, sound switches.
  if (auto worlds = rt.storage().loadTable("WORLDS.json", documents::worlds());
      worlds && worlds->is_object()) {
    worldBox = std::move(*worlds);
    // Fills the gaps in memory only; nothing is written back here.
    completeWorlds(worldBox);
  } else {
    worldBox = defaultWorlds();
    rt.storage().saveTable("WORLDS.json", worldBox);
  }
  clickSound = rt.audio().loadSound(CLICK_SOUND_PATH);
  settings_ = &rt.storage().box("SETTINGS", documents::settingsBox());
  settings_->save();
  if (!settings_->has("SOUND_ON") || !settings_->has("MUSIC_ON")) {
    settings_->set("SOUND_ON", true);
    settings_->set("MUSIC_ON", true);
    settings_->save();
  }
}

engine::Box& GameConstants::settings() { return *settings_; }

bool GameConstants::soundOn() const { return truthy(settings_->get("SOUND_ON")); }
bool GameConstants::musicOn() const { return truthy(settings_->get("MUSIC_ON")); }
void GameConstants::setSoundOn(bool on) { settings_->set("SOUND_ON", on); }
void GameConstants::setMusicOn(bool on) { settings_->set("MUSIC_ON", on); }
void GameConstants::setSettings() { settings_->save(); }

void GameConstants::store(const char* key, nlohmann::json value) {
  if (settings_->has(key) && settings_->get(key) == value) return;
  settings_->set(key, std::move(value));
  // While a SaveOnce lives, the getters already see the new value but the disk does not; unsaved_
  // tells the last guard to write.
  if (batch_ > 0) {
    unsaved_ = true;
    return;
  }
  settings_->save();
}

GameConstants::SaveOnce::~SaveOnce() {
  // Guards may nest: the inner one takes batch_ from 2 to 1 and leaves unsaved_ set, the outer one
  // reaches 0, clears the flag and saves.
  if (--c_.batch_ == 0 && std::exchange(c_.unsaved_, false)) c_.settings_->save();
}

double GameConstants::numberOr(const char* key, double fallback) const {
  const auto& v = settings_->get(key);
  // The fallback covers only null; a stored text that is no number gives 0.
  if (v.is_null()) return fallback;
  return toNumber(v);
}

std::optional<std::string> GameConstants::getPlayerID() const {
  return textFrom(settings_->get("playerid"));
}
void GameConstants::setPlayerID(const std::string& id) { store("playerid", id); }

double GameConstants::getEarnPerView() const { return numberOr(API_DEFAULT_EARNPERVIEW, 5); }
void GameConstants::setEarnPerView(double n) { store(API_DEFAULT_EARNPERVIEW, jsonNumber(n)); }
double GameConstants::getPlayMin() const { return numberOr(API_DEFAULT_PLAYMIN, 5); }
void GameConstants::setPlayMin(double n) { store(API_DEFAULT_PLAYMIN, jsonNumber(n)); }
double GameConstants::getPlayMax() const { return numberOr(API_DEFAULT_PLAYMAX, 10); }
void GameConstants::setPlayMax(double n) { store(API_DEFAULT_PLAYMAX, jsonNumber(n)); }
double GameConstants::getMaxViews() const { return numberOr(API_DEFAULT_MAXVIEWS, 10); }
void GameConstants::setMaxViews(double n) { store(API_DEFAULT_MAXVIEWS, jsonNumber(n)); }

std::optional<double> GameConstants::getMultiplier() const {
  const auto& v = settings_->get(API_MULTI);
  if (v.is_null()) return std::nullopt;
  return toNumber(v);
}
void GameConstants::setMultiplier(const nlohmann::json& x) {
  store(API_MULTI, jsonNumber(toNumber(x)));
}

bool GameConstants::getHasRegistered() const { return truthy(settings_->get(API_REGISTERED)); }
void GameConstants::setHasRegistered(const nlohmann::json& value) { store(API_REGISTERED, value); }

double GameConstants::getWatchedCount() const { return numberOr("watched", 0); }
void GameConstants::setWatchCount(const nlohmann::json& x) {
  store("watched", jsonNumber(toNumber(x)));
}
void GameConstants::setCanEarn(bool value) { store("canEarn", value); }
// Worked out from the two numbers, not from the stored "canEarn", so a new maxViews counts at
// once: 10 watched is false against 10 and true against 12.
bool GameConstants::getCanEarn() const { return getWatchedCount() < getMaxViews(); }

// Count and flag are both set before the one save. With a limit of 10, the call that moves 9 to 10
// also clears "canEarn". The save is direct and does not wait for a SaveOnce.
void GameConstants::increaseWatchCount() {
  const double count = getWatchedCount() + 1;
  settings_->set("watched", jsonNumber(count));
  if (count == getMaxViews()) settings_->set("canEarn", false);
  settings_->save();
}

void GameConstants::resetWatchCount() {
  setWatchCount(0);
  setCanEarn(true);
}

bool GameConstants::getIsFirstLoad() const {
  const auto& v = settings_->get("init");
  return v.is_null() ? true : truthy(v);
}
void GameConstants::setIsFirstLoad(bool value) { store("init", value); }

nlohmann::json GameConstants::defaultWorlds() {
  struct Row {
    const char* id;
    bool unlocked;
    int index, price;
  };
  // The index counts from 1 in ORDER_OF_PLAY's order; setCorrectWorldsUnlocked compares it with
  // the streak length.
  static const Row rows[] = {{"cows", true, 1, 0},      {"goats", false, 2, 10000},
                             {"pigs", false, 3, 15000}, {"africa", false, 4, 20000},
                             {"dogs", false, 5, 25000}, {"human", false, 6, 50000}};
  nlohmann::json table = nlohmann::json::object();
  for (const auto& r : rows)
    table[r.id] = {{"id", r.id}, {"unlocked", r.unlocked}, {"index", r.index}, {"price", r.price},
                   {"stars", 0}, {"canMilk", true}};
  return table;
}

namespace {
// The world record whose "id" is `id`, or null.
template <typename J>
J* findWorld(J& table, const std::string& id) {
  if (!table.is_object()) return nullptr;
  for (auto& [key, rec] : table.items()) {
    (void)key;
    if (!rec.is_object()) continue;
    // The "id" field decides, not the table key, and a record without a text id is passed over. J
    // is const when the table is, so only callers with a mutable table can write through the
    // result.
    const auto it = rec.find("id");
    if (it != rec.end() && it->is_string() && it->template get_ref<const std::string&>() == id)
      return &rec;
  }
  return nullptr;
}
}  // namespace

std::optional<double> GameConstants::getWorldPrice(const std::string& id) const {
  const auto* rec = findWorld(worldBox, id);
  if (!rec || !rec->contains("price")) return std::nullopt;
  return toNumber((*rec)["price"]);
}

std::optional<bool> GameConstants::checkAnimalUnlocked(const std::string& id) const {
  const auto* rec = findWorld(worldBox, id);
  if (!rec) return std::nullopt;
  return truthy(rec->value("unlocked", nlohmann::json()));
}

std::optional<bool> GameConstants::checkIfUnlocked(const std::string& id) {
  // A missing or broken file keeps the table in memory rather than losing every world.
  if (auto worlds = app_.rt.storage().loadTable("WORLDS.json", documents::worlds());
      worlds && worlds->is_object()) {
    // Replaces the whole table, so marks that setCorrectWorldsUnlocked made only in memory give
    // way to those in the file.
    worldBox = std::move(*worlds);
    completeWorlds(worldBox);
  }
  return checkAnimalUnlocked(id);
}

void GameConstants::setWorldUnlocked(const std::string& id) {
  auto* rec = findWorld(worldBox, id);
  if (!rec) return;
  (*rec)["unlocked"] = true;
  app_.rt.storage().saveTable("WORLDS.json", worldBox);
}

nlohmann::json GameConstants::worldsWithUnlocked(const std::string& id) const {
  // Works on a copy, so worldBox and the file stay as they are; an unknown id gives the copy
  // unchanged.
  auto table = worldBox;
  if (auto* rec = findWorld(table, id)) (*rec)["unlocked"] = true;
  return table;
}

double GameConstants::numberOfStarsEarned() const {
  double sum = 0;
  for (const auto& [key, rec] : worldBox.items()) {
    (void)key;
    if (rec.is_object() && rec.contains("stars")) sum += toNumber(rec["stars"]);
  }
  return sum;
}

void GameConstants::setCorrectWorldsUnlocked(double n) {
  for (auto& [key, rec] : worldBox.items()) {
    (void)key;
    // Marks are set both ways: with n = 3, indexes 1 to 3 become unlocked and 4 to 6 locked.
    if (rec.is_object()) rec["unlocked"] = toNumber(rec.value("index", nlohmann::json(0))) <= n;
  }
}

void GameConstants::checkStreak() {
  auto& g = app_.launch;
  const auto before = g.streakInfo;
  // The app:: prefix is needed because the plain name would find this member, not the free
  // function. The copy taken above shows whether the record changed, so an unchanged one is not
  // written.
  app::checkStreak(g.streakInfo, g.date);
  // Kept on disk too: otherwise the next launch compares with the day the record was created
  // and a streak could never grow past 2.
  if (g.streakInfo != before) app_.rt.storage().saveTable("streakInfo.json", g.streakInfo);
}

void GameConstants::startCheckTimeForStreak() {
  checkStreak();
  app_.rt.timers().every(
      60000, [this](int) { checkStreak(); }, life_.owner());
  // Comes after the first check so that it uses the updated length. The timer repeats only the
  // check, not these marks.
  setCorrectWorldsUnlocked(
      toNumber(app_.launch.streakInfo.value("streakLength", nlohmann::json(1))));
}

void GameConstants::checkAmPm() {
  auto& g = app_.launch;
  const int hour = app_.rt.clock().localTime().tm_hour;
  g.hour = twoDigits(hour);
  // Hour 12 counts as afternoon. The table is emptied only when the flags still show the other
  // half: the first check at 12 flips them, and the next one finds them right and keeps stages
  // added since.
  if (hour >= 12 && (g.amActive || !g.pmActive)) {
    g.amActive = false;
    g.pmActive = true;
    lockedTable.clear();
  } else if (hour < 12 && (!g.amActive || g.pmActive)) {
    g.amActive = true;
    g.pmActive = false;
    lockedTable.clear();
  }
}

void GameConstants::startCheckTime() {
  checkAmPm();
  app_.rt.timers().every(
      10000, [this](int) { checkAmPm(); }, life_.owner());
}

// Copies the stage picked last, so it has to run before another pick changes those three fields.
void GameConstants::addToLockedTable() {
  lockedTable.push_back({currentStagePlayed, currentStagePlayedX, currentStagePlayedY});
}

nlohmann::json GameConstants::lockRecordAt(const std::tm& now) {
  return {
      {"block", Utils::timeBlockAt(now)}, {"day", twoDigits(now.tm_mday)}, {"date", isoDate(now)}};
}

nlohmann::json GameConstants::getMilkedTable() {
  if (!settings_->get("milked").is_object()) settings_->set("milked", nlohmann::json::object());
  return settings_->get("milked");
}

void GameConstants::lockAnimalById(const std::string& id) {
  // This is a copy, so the changed table has to be set back before the save. Locking the same id
  // again replaces its record.
  auto milked = getMilkedTable();
  milked[id] = lockRecordAt(app_.rt.clock().localTime());
  settings_->set("milked", std::move(milked));
  settings_->save();
}

bool GameConstants::isAnimalLockedById(const std::string& id) const {
  // One clock read for block, day and date: across midnight two reads could disagree.
  return isAnimalLockedAt(id, app_.rt.clock().localTime());
}

bool GameConstants::isAnimalLockedAt(const std::string& id, const std::tm& now) const {
  const auto& milked = settings_->get("milked");
  if (!milked.is_object() || !milked.contains(id) || !milked[id].is_object()) return false;
  const auto& rec = milked[id];
  // A lock is not deleted here when it runs out; it stops matching once the block or the day
  // differs.
  if (toNumber(rec.value("block", nlohmann::json())) != Utils::timeBlockAt(now)) return false;
  if (rec.value("day", nlohmann::json()) != twoDigits(now.tm_mday)) return false;
  // Older records carry no date: they compare by block and day alone.
  if (rec.contains("date") && rec["date"] != isoDate(now)) return false;
  return true;
}

}  // namespace app
