#pragma once
// The documents and boxes the game keeps, with the type of each field it reads. Loading checks
// a document against its schema (engine/storage/Fields.h): a field of the wrong type reads as
// missing, that is as its default.
#include "engine/storage/Fields.h"

namespace app::documents {

// "user_inventory.json"
const engine::Schema& inventory();
// "WORLDS.json": records keyed by world id
const engine::Schema& worlds();
// "streakInfo.json"
const engine::Schema& streak();
// "audioSettings.json"
const engine::Schema& audioSettings();
// "market.json"
const engine::Schema& market();
// box "SETTINGS" (with the time-block locks in "milked")
const engine::Schema& settingsBox();
// box "BOUGHT_BACKGROUNDS"
const engine::Schema& boughtBackgrounds();
// box "settings" of the photo feature
const engine::Schema& photoSettingsBox();

}  // namespace app::documents
