#include "engine/services/Push.h"

namespace engine {

void Push::init(const std::string& appId, const std::string& senderNumber, PushCallback cb,
                Owner owner) {
  if (!expectsOwner(owner, "push listener")) return;
  appId_ = appId;
  sender_ = senderNumber;
  cb_ = std::move(cb);
  owner_ = std::move(owner);
}

void Push::deliver(const std::string& message, const std::optional<nlohmann::json>& data) {
  if (!cb_ || !alive(owner_)) return;
  // Copy: the callback may initialise the service again and replace itself.
  PushCallback cb = cb_;
  cb(message, data, /*appActive=*/true);
}

}  // namespace engine
