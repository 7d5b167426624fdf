// The names that a new log has while it is written beside the one it
// replaces: ".orvane-" and eight lower-case hexadecimal digits, then ".tmp".
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace orvane {

// The name made from `value`.
WString TempFileName(uint32_t value);

}  // namespace orvane
