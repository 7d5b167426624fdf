// The Windows implementation of the operating-system layer (being written).
#include "platform/platform.h"

namespace orvane {

std::unique_ptr<Platform> MakeSystemPlatform() { return nullptr; }

}  // namespace orvane
