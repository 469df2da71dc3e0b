#pragma once
// The game server's protocol as both programs speak it: one address, the command in the body's
// "cmd" field, the fields each command carries and how long a field may be. The game writes
// these names; the server reads the same ones and refuses what exceeds the limits.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace protocol {

// Under the game server's base URL; every command is a POST to it.
inline constexpr const char* kApiPath = "pailpop-api/";

// The values of the "cmd" field. A request without one is the start-up ping.
namespace command {
inline constexpr const char* coins = "coins";  // the player's balance after a change
inline constexpr const char* video = "video";  // a rewarded video was watched
inline constexpr const char* boughtWorld = "boughtworld";
inline constexpr const char* registerPlayer = "register";
inline constexpr const char* updatePlayer = "update";
inline constexpr const char* addEntries = "addEnt";
inline constexpr const char* getProducts = "getProd";
inline constexpr const char* getUser = "getuser";
}  // namespace command

inline constexpr const char* kCommands[] = {
    command::coins,        command::video,      command::boughtWorld, command::registerPlayer,
    command::updatePlayer, command::addEntries, command::getProducts, command::getUser};

// Request field names, in the order a body carries them: the fixed four first, then "cmd", then
// the command's own.
namespace field {
inline constexpr const char* key = "k";
inline constexpr const char* playerId = "pid";
inline constexpr const char* platform = "plat";  // 0 simulator, 1 iOS, 2 Android, -1 other
inline constexpr const char* device = "did";     // "android 9"
inline constexpr const char* command = "cmd";
inline constexpr const char* amount = "amount";
inline constexpr const char* productId = "prodId";
inline constexpr const char* coins = "coins";
inline constexpr const char* requestId = "rid";  // a purchase's id: a repeat is not bought again
inline constexpr const char* world = "world";
}  // namespace field

// The largest body the server reads; the game's are far smaller.
inline constexpr std::size_t kMaxBodyBytes = 8192;
// Largest whole number (balance, count) taken: the game writes at most 14 significant digits.
inline constexpr std::int64_t kMaxWhole = 100'000'000'000'000;
// Longest field values, in bytes after decoding.
inline constexpr std::size_t kMaxDeviceBytes = 200;
inline constexpr std::size_t kMaxWorldBytes = 40;
inline constexpr std::size_t kMaxRequestIdBytes = 64;

// The registration's fields: sent by "register" and "update" in this order, each required, and
// answered by "getuser" under the reply's own names (form-encoded there too).
struct PersonField {
  const char* name;
  const char* replyName;
  std::size_t maxBytes;
};
inline constexpr PersonField kPersonFields[] = {
    {"first", "fname", 100}, {"last", "lname", 100}, {"email", "pemail", 254},
    {"phone", "phone", 40},  {"birth", "birth", 10}, {"country", "country", 100}};
inline constexpr std::size_t kPersonFieldCount = std::size(kPersonFields);
constexpr std::size_t personFieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < kPersonFieldCount; ++i)
    if (name == kPersonFields[i].name) return i;
  return kPersonFieldCount;
}
inline constexpr std::size_t kPersonBirth = personFieldIndex("birth");  // month/day/year

}  // namespace protocol
