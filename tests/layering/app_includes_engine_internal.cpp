// A game file that includes an engine internal: refused, only engine/include is the game's way in.
// The refused include comes last, after what the layer may include.
// clang-format off
#include "app/core/App.h"  // the game's own headers and the engine's public ones are found
#include "engine/core/Runtime.h"

#include "engine/backend/Renderer.h"
// clang-format on
