#pragma once
// The game's fixed vocabulary, the stage picked last, the persistent "SETTINGS" box with its
// getters and setters, the worlds table, the streak and AM/PM checks, the time-block locks and
// the bought-frames box. One instance per process, owned by App. Every setter saves the box
// before it returns.
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Market.h"
#include "engine/util/Lifetime.h"
#include "protocol/Commands.h"

namespace engine {
class Box;
struct Sound;
}  // namespace engine

namespace app {

struct App;

// Thousands separators in the leading run of digits: 1234567 -> "1,234,567", -1234 -> "-1,234",
// 12345.678 -> "12,345.678". Numbers are first written with up to 14 significant digits.
std::string commaValue(double value);
std::string commaValue(const std::string& text);
// A number in general notation, up to 14 significant digits, no trailing zeros ("5", "1.5").
std::string formatNumber(double value);
// A JSON value as a number: numbers as they are, numeric text read (blanks around it allowed),
// anything else none.
std::optional<double> numberFrom(const nlohmann::json& value);
// The same with 0 for anything that is not a number.
double toNumber(const nlohmann::json& value);
// A JSON value as text: texts as they are, numbers in general notation, anything else none.
std::optional<std::string> textFrom(const nlohmann::json& value);
// JSON holding a whole number as an integer (so files read 10000, not 10000.0).
nlohmann::json jsonNumber(double value);

// The streak check on a record {streakLength, prevLoginDate} against the launch day "001".."366".
void checkStreak(nlohmann::json& streakInfo, const std::string& date);

// A stage finished in this half of the day, with its button position on the level select.
struct LockedStage {
  std::string id;
  double x = 0, y = 0;
};

class GameConstants {
 public:
  explicit GameConstants(App& app);  // runs the set-up steps in order
  GameConstants(const GameConstants&) = delete;
  GameConstants& operator=(const GameConstants&) = delete;

  static constexpr const char* APP_NAME = "Pailpop";
  std::string baseUrl;  // setting, ends in "/"
  static constexpr const char* API_URL = protocol::kApiPath;
  std::string apiKey;  // setting; never written to the console or analytics
  static constexpr const char* API_KEY_PLAYERID = protocol::field::playerId;
  static constexpr const char* API_KEY_DEVICE = protocol::field::device;
  static constexpr const char* API_DEFAULT_EARNPERVIEW = "perView";
  static constexpr const char* API_DEFAULT_PLAYMIN = "playMin";
  static constexpr const char* API_DEFAULT_PLAYMAX = "playMax";
  static constexpr const char* API_DEFAULT_MAXVIEWS = "maxViews";
  static constexpr const char* API_REGISTERED = "registered";
  static constexpr const char* API_MULTI = "multiplier";
  static constexpr const char* API_WORLD = protocol::field::world;
  static constexpr const char* API_FIRSTNAME =
      protocol::kPersonFields[protocol::personFieldIndex("first")].replyName;
  static constexpr const char* API_LASTNAME =
      protocol::kPersonFields[protocol::personFieldIndex("last")].replyName;
  static constexpr const char* API_EMAIL =
      protocol::kPersonFields[protocol::personFieldIndex("email")].replyName;
  static constexpr const char* API_PHONE =
      protocol::kPersonFields[protocol::personFieldIndex("phone")].replyName;
  static constexpr const char* API_BIRTH =
      protocol::kPersonFields[protocol::personFieldIndex("birth")].replyName;
  static constexpr const char* API_COUNTRY =
      protocol::kPersonFields[protocol::personFieldIndex("country")].replyName;
  const std::vector<std::string> ORDER_OF_PLAY{"cows", "goats", "pigs", "africa", "dogs", "human"};
  const std::map<std::string, std::vector<std::string>> LIST_OF_WORLDS{
      {"cows", {"cow1", "cow2", "cow3", "cow4"}},
      {"goats", {"goat1", "goat2", "goat3", "goat4"}},
      {"pigs", {"pig1", "pig2", "pig3", "pig4"}},
      {"africa", {"elephant", "buffalo", "gorilla", "lion"}},
      {"dogs", {"dog1", "dog2", "dog3", "dog4"}},
      {"human", {"eyes", "mouth", "hand", "nose"}},
  };
  // "sounds/click.wav"; scenes play it on channel 3 once, only while soundOn().
  const engine::Sound* clickSound = nullptr;
  static constexpr const char* CLICK_SOUND_PATH = "sounds/click.wav";

  // The stage the next round plays (not persisted).
  std::string currentStagePlayed = "cow1";
  double currentStagePlayedX = 0, currentStagePlayedY = 0;

  // The "SETTINGS" box itself.
  engine::Box& settings();
  // SOUND_ON / MUSIC_ON read and changed in memory; setSettings() persists them.
  bool soundOn() const;
  bool musicOn() const;
  void setSoundOn(bool on);
  void setMusicOn(bool on);
  void setSettings();

  std::optional<std::string> getPlayerID() const;
  void setPlayerID(const std::string& id);
  double getEarnPerView() const;  // 5 when absent
  void setEarnPerView(double n);
  double getPlayMin() const;  // 5
  void setPlayMin(double n);
  double getPlayMax() const;  // 10
  void setPlayMax(double n);
  double getMaxViews() const;  // 10
  void setMaxViews(double n);
  std::optional<double> getMultiplier() const;  // none: the round uses 1
  void setMultiplier(const nlohmann::json& x);  // non-numeric input stores 0
  // The stored value as the server sent it, true unless absent, null or false.
  bool getHasRegistered() const;
  void setHasRegistered(const nlohmann::json& value);
  double getWatchedCount() const;  // 0
  void setWatchCount(const nlohmann::json& x);
  void setCanEarn(bool value);
  bool getCanEarn() const;  // watched below maxViews
  void increaseWatchCount();
  void resetWatchCount();
  bool getIsFirstLoad() const;  // true while "init" is not stored
  void setIsFirstLoad(bool value);

  // Worlds table ("WORLDS.json"), keyed by world id.
  nlohmann::json worldBox = nlohmann::json::object();
  std::optional<double> getWorldPrice(const std::string& id) const;
  std::optional<bool> checkAnimalUnlocked(const std::string& id) const;  // from memory
  std::optional<bool> checkIfUnlocked(const std::string& id);            // re-reads the file first
  void setWorldUnlocked(const std::string& id);
  // The worlds table as it would be with that world unlocked (for a purchase).
  nlohmann::json worldsWithUnlocked(const std::string& id) const;
  double numberOfStarsEarned() const;
  void setCorrectWorldsUnlocked(double n);  // in memory only
  static nlohmann::json defaultWorlds();

  // Streak check now and every 60 s, then the streak's world marks; AM/PM check every 10 s.
  void startCheckTimeForStreak();
  void startCheckTime();
  void checkStreak();
  void checkAmPm();

  // Finished stages of this half-day (memory only).
  std::vector<LockedStage> lockedTable;
  void addToLockedTable();

  // Time-block locks in SETTINGS "milked": {id: {block, day, date}}; "date" (YYYY-MM-DD) tells
  // a month later apart and is absent in records written before it existed.
  nlohmann::json getMilkedTable();
  void lockAnimalById(const std::string& id);
  // A lock's record for one moment: block, day and date all from that one reading.
  static nlohmann::json lockRecordAt(const std::tm& now);
  bool isAnimalLockedById(const std::string& id) const;
  // The same at a moment the caller read once, so a whole view agrees across midnight.
  bool isAnimalLockedAt(const std::string& id, const std::tm& now) const;

  // Bought photo frames (box "BOUGHT_BACKGROUNDS").
  BoughtBackgrounds boughtBackgrounds;
  void onBuyBackground(int n) { boughtBackgrounds.onBuyBackground(n); }
  bool checkIfBackgroundBought(int n) const { return boughtBackgrounds.checkIfBackgroundBought(n); }

  // Holds the settings box's saves while it lives and then saves once, if anything changed: a
  // server reply that sets several fields writes the box once.
  class SaveOnce {
   public:
    explicit SaveOnce(GameConstants& c) : c_(c) { ++c_.batch_; }
    ~SaveOnce();
    SaveOnce(const SaveOnce&) = delete;
    SaveOnce& operator=(const SaveOnce&) = delete;

   private:
    GameConstants& c_;
  };

 private:
  double numberOr(const char* key, double fallback) const;
  // Sets and saves; a value the box already holds is not written again.
  void store(const char* key, nlohmann::json value);
  int batch_ = 0;
  bool unsaved_ = false;
  App& app_;
  engine::Box* settings_ = nullptr;
  engine::LifeToken life_;  // the repeating checks end with the component
};

}  // namespace app
