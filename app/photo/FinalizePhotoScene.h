#pragma once
// The framed photo, saved to the gallery and shared: "Save and Share" copies the composite into
// the photo gallery, tests that the photo server answers, uploads the composite in Base64 and,
// once the server has stored it, offers its public page in the share sheet. Start over goes to
// the feature's home, back to a fresh placement; either way the scene is discarded.
#include <optional>
#include <string>

#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace app {
struct App;
}

namespace app::photo {

// What the photo server's connection test must answer, all of it.
inline constexpr const char* kServerReachable = "YES";
// The upload's one field.
inline constexpr const char* kUploadField = "image_file=";

// The body of an upload of these bytes: the field name, then their standard Base64.
std::string uploadBody(const std::string& bytes);

class FinalizePhotoScene : public engine::DirectorScene {
 public:
  // How long the connection test may keep an attempt waiting for an answer.
  static constexpr double kConnectionTestSeconds = 3;
  static constexpr double kPreviewSize = 220;
  static constexpr double kCopySize = 320;

  explicit FinalizePhotoScene(App& app) : app_(app) {}
  void create(engine::Group& view) override;
  void destroy() override;

  void saveAndShare();
  // The share sheet's options for an uploaded photo; none for an empty id.
  std::optional<engine::ShareSpec> makeSharingOptions(const std::string& id) const;
  bool isUploading() const { return isUploading_; }

 private:
  void onConnectionTest(const engine::HttpReply& reply);
  void uploadImage();
  // Sends the composite's bytes to `page`; false (nothing sent) when there are none.
  bool uploadBinary(const std::optional<std::string>& bytes, const std::string& page);
  void onUploadReply(const engine::HttpReply& reply);
  void sharingListener(const std::string& action);
  // Drops an attempt still under way and goes to `scene`; this scene is discarded.
  void leave(const char* scene, engine::SlideEffect effect);
  void setStatus(const std::string& text);
  void indicator(bool on);

  App& app_;
  engine::Image* copy_ = nullptr;  // the hidden 320 x 320 composite the gallery gets
  engine::Image* preview_ = nullptr;
  engine::Button* saveButton_ = nullptr;
  engine::Text* statusText_ = nullptr;
  bool isUploading_ = false;
  bool isTesting_ = false;           // the connection test of an attempt is under way
  engine::HttpRequestId requestId_;  // the attempt's request on its way (none between attempts)
  // The composite as it was when the attempt began; the upload sends exactly these bytes.
  std::optional<std::string> pendingBytes_;
};

}  // namespace app::photo
