// Placeholder translation unit so the game library always has a source; the start-up lives in
// core/.
namespace app {}
