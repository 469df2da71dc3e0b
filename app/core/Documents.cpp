/*
 * Declares which fields are read from the stored documents and the JSON type expected of each; a
 * caller passes a schema along when it loads a table or opens a box, as GameConstants does. Each
 * schema is a function-local static, built on the first call and returned by reference, so the
 * reference may be kept.
 */
#include "app/core/Documents.h"

namespace app::documents {

using engine::FieldKind;
using engine::Schema;

// The "*" entry describes the records under USER_ITEMS whatever their keys are.
const Schema& inventory() {
  static const Schema s = {
      {"USER_COINS", FieldKind::Number},
      {"USER_ITEMS",
       FieldKind::Object,
       {{"*",
         FieldKind::Object,
         {{"ammount", FieldKind::Number},
          {"id", FieldKind::Text},
          {"graphic", FieldKind::Text},
          {"order", FieldKind::Number}}}}},
  };
  return s;
}

// A mistyped field is dropped on load and then refilled by completeWorlds(), so a bad "price"
// costs a known world only that field.
const Schema& worlds() {
  static const Schema s = {
      {"*",
       FieldKind::Object,
       {{"id", FieldKind::Text},
        {"unlocked", FieldKind::Boolean},
        {"index", FieldKind::Number},
        {"price", FieldKind::Number},
        {"stars", FieldKind::Number},
        {"canMilk", FieldKind::Boolean}}},
  };
  return s;
}

// The login day is text because checkStreak() compares it with a zero-padded day such as "041".
const Schema& streak() {
  static const Schema s = {{"streakLength", FieldKind::Number}, {"prevLoginDate", FieldKind::Text}};
  return s;
}

const Schema& audioSettings() {
  static const Schema s = {{"audioOn", FieldKind::Boolean}, {"soundOn", FieldKind::Boolean}};
  return s;
}

const Schema& market() {
  static const Schema s = {{"MARKET_WORLDS", FieldKind::Array},
                           {"MARKET_CONSUMABLES", FieldKind::Array},
                           {"MARKET_COINS", FieldKind::Array}};
  return s;
}

const Schema& settingsBox() {
  static const Schema s = {
      {"SOUND_ON", FieldKind::Boolean},
      {"MUSIC_ON", FieldKind::Boolean},
      {"playerid", FieldKind::Text},
      {"perView", FieldKind::Number},
      {"playMin", FieldKind::Number},
      {"playMax", FieldKind::Number},
      {"maxViews", FieldKind::Number},
      {"multiplier", FieldKind::Number},
      {"registered", FieldKind::Boolean},
      {"watched", FieldKind::Number},
      {"canEarn", FieldKind::Boolean},
      {"init", FieldKind::Boolean},
      {"milked",
       FieldKind::Object,
       {{"*",
         FieldKind::Object,
         {{"block", FieldKind::Number}, {"day", FieldKind::Text}, {"date", FieldKind::Text}}}}},
  };
  return s;
}

const Schema& boughtBackgrounds() {
  static const Schema s = {{"data", FieldKind::NumberArray}};
  return s;
}

const Schema& photoSettingsBox() {
  static const Schema s = {{"nRuns", FieldKind::Number}, {"appVersion", FieldKind::Text}};
  return s;
}

}  // namespace app::documents
