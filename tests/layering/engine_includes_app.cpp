// An engine file that includes the game: refused, the engine's include root has no app/.
// The refused include comes last, after what the layer may include.
// clang-format off
#include "engine/util/Assert.h"  // its own public headers are found

#include "app/core/App.h"
// clang-format on
