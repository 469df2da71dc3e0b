#pragma once
// The game server's commands as a table, for Service::handleApi. An entry decodes and checks its
// fields (a refusal then changes nothing, not even by creating a player) and gives back its store
// call, which also fills what the entry's reply adds; the reply's common part (status, pid,
// registered, defaults) is the same for all. A new command is one entry here and one store method.
#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "protocol/Form.h"
#include "services/Service.h"
#include "services/Store.h"

namespace services::commands {

// The player-facing texts of refused game commands.
namespace msg {
inline constexpr const char* wrongKey = "This app may not use the server (wrong key).";
inline constexpr const char* unknownPlayer = "The server does not know this player.";
inline constexpr const char* tooLarge = "The request is too large.";
inline constexpr const char* unknownCommand = "The server does not know this command.";
inline constexpr const char* serverFailed =
    "The server could not save this. Please try again later.";
inline constexpr const char* notRegistered = "Please sign up first to enter prize drawings.";
inline constexpr const char* unknownProduct = "This prize is no longer available.";
inline constexpr const char* notEnoughCoins = "You do not have enough coins for these entries.";
inline constexpr const char* badBirth = "Please provide a correct birthday.";
inline constexpr const char* implausibleCoins =
    "The server cannot accept this balance: it is more than the game could have paid since the "
    "last one it received.";
inline constexpr const char* implausibleRemaining =
    "The coins left after these entries do not match the balance the server has.";
}  // namespace msg

// The text of a store error, as the player reads it.
std::string storeMessage(StoreError e);

// JSON as the server writes it: compact, and bytes that are not UTF-8 replaced.
std::string dumpJson(const nlohmann::json& j);

// A refusal before anything is written; `reason` names it in the metrics where it has one.
struct Refusal {
  std::string message;
  const char* reason = "";
};
inline Refusal invalid(std::string message) { return {std::move(message), "validation"}; }

// A required field; the refusal names the field in the wire's own terms.
std::variant<std::string, Refusal> required(const protocol::Form& form, const char* name,
                                            size_t maxBytes, bool allowEmpty = false);
// Whole by its text: digits only (a "-" first where `min` is negative), so that nothing is
// rounded into a whole number on the way; at most protocol::kMaxWhole.
std::variant<int64_t, Refusal> wholeNumber(const protocol::Form& form, const char* name,
                                           int64_t min);

// What a command's check may read.
struct CommandInput {
  const protocol::Form& form;
  const Visit& visit;  // the pid is still empty for a new player; the store call gets the real one
  bool newPlayer;
  Store& store;
  const ServiceConfig& config;
  std::atomic<int64_t>& implausibleReports;  // balance reports refused since the start
};

// What a command's reply carries beside the common fields, and its note for the request log.
struct ReplyParts {
  nlohmann::json fields = nlohmann::json::object();
  std::string products;        // the "products" list, written by hand (see getProd)
  std::string refusalMessage;  // a refusal's text where the store's error alone does not say it
  std::string note;            // appended to the request's log line
};

using StoreCall = std::function<StoreResult<PlayerState>(Store&, const Visit&, ReplyParts&)>;
using Checked = std::variant<StoreCall, Refusal>;

struct CommandEntry {
  const char* name;  // the "cmd" value; nullptr for the start-up ping, which has none
  Checked (*check)(const CommandInput&);
};

// The entry for a request's "cmd" (absent: the ping); nothing for an unknown command.
const CommandEntry* findCommand(const std::optional<std::string>& cmd);

// The reply to a command the store carried out.
std::string successReply(const PlayerState& who, const Defaults& d, const ReplyParts& parts);

}  // namespace services::commands
