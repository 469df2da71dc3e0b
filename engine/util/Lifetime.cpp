#include "engine/util/Lifetime.h"
