#pragma once
// The names the game's scenes are defined and entered by. They are the names the test driver
// reports and looks for, so they stay exactly as they are.
namespace app::scene {

inline constexpr char kLoading[] = "sceneLoading";
inline constexpr char kMainMenu[] = "MainMenuScene";
inline constexpr char kHelpOverlay[] = "sceneHelpOverlay";
inline constexpr char kLevelSelect[] = "LevelSelectScene";
inline constexpr char kGame[] = "GameScene";
inline constexpr char kEarnCoins[] = "EarnCoinsScene";
inline constexpr char kSignUp[] = "SignUpScene";
inline constexpr char kStore[] = "StoreScene";
inline constexpr char kEntry[] = "EntryScene";

// The photo feature's scenes, shown through the director, are named in app/photo/Names.h.

}  // namespace app::scene
