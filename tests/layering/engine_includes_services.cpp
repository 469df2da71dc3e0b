// An engine file that includes the server: refused, the engine's include root has no services/.
// The refused include comes last, after what the layer may include.
// clang-format off
#include "engine/net/Http.h"  // its own public headers are found

#include "services/Service.h"
// clang-format on
