#pragma once
// Names under which the photo feature's scenes are registered with the runtime's director.
namespace app::photo {

inline constexpr const char* kHomeScene = "frothify.homeScene";
inline constexpr const char* kCaptureScene = "frothify.capturePhotoScene";
inline constexpr const char* kChooseFrameScene = "frothify.chooseFrameScene";
inline constexpr const char* kPlacePhotoScene = "frothify.placePhotoSceneNew";
inline constexpr const char* kFinalizeScene = "frothify.finalizePhotoScene";

}  // namespace app::photo
