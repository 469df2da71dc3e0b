#pragma once
// Native services, drawn by the runtime on a layer above every scene on a desktop.
// A completion runs later, when the player answers, on behalf of the owner it is given: it is
// dropped once that owner has gone, and a completion with no owner is refused through the
// assert hook (the request is then ignored), as for every facility that calls back later.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/util/Handle.h"
#include "engine/util/Lifetime.h"

namespace engine {

struct AlertSpec {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // at least one ("OK" when empty)
};
// Gets the 1-based index of the pressed button.
using AlertDone = std::function<void(int index)>;

struct ShareSpec {
  std::string service;  // "facebook", "twitter", "mail", ...
  std::string message;
  std::vector<std::string> links;
};
// What the player did: "copied", "opened", "cancelled".
using ShareDone = std::function<void(const std::string& action)>;

// A picked or taken photo: the file, or nothing when cancelled.
using PhotoDone = std::function<void(std::optional<std::filesystem::path>)>;

class Native {
 public:
  virtual ~Native() = default;
  // One alert at a time, modal; later alerts queue behind it. Returns an id (from 1; 0 when a
  // completion without an owner was refused). An alert that only informs needs no owner.
  AlertId showAlert(AlertSpec spec) { return showAlert(std::move(spec), {}, {}); }
  virtual AlertId showAlert(AlertSpec spec, AlertDone done, Owner owner) = 0;
  virtual void cancelAlert(AlertId id) = 0;
  virtual std::optional<AlertSpec> currentAlert() const = 0;
  virtual void pressAlertButton(int index) = 0;

  virtual void setActivityIndicator(bool on) = 0;
  virtual bool activityIndicator() const = 0;
  virtual void openUrl(const std::string& url) = 0;
  virtual const std::vector<std::string>& openedUrls() const = 0;
  virtual void setStatusBarHidden(bool hidden) = 0;

  virtual bool photoLibraryAvailable() const = 0;
  virtual void pickPhoto(PhotoDone done, Owner owner) = 0;
  virtual bool cameraAvailable() const = 0;
  virtual void takePhoto(PhotoDone done, Owner owner) = 0;
  // Copies an image file into the gallery folder; false when that failed.
  virtual bool saveToGallery(const std::filesystem::path& image) = 0;
  virtual const std::vector<std::filesystem::path>& gallery() const = 0;
  virtual bool canShare(const std::string& service) const = 0;
  virtual void share(ShareSpec spec, ShareDone done, Owner owner) = 0;
};

}  // namespace engine
