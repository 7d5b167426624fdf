// The names that a new log has while it is written beside the one it
// replaces: ".orvane-" and eight lower-case hexadecimal digits, then ".tmp".
#pragma once

#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace orvane {

// The name made from `value`.
WString TempFileName(uint32_t value);

// What one attempt to make a file under a new name came to.
enum class TempAttempt {
  kMade,       // the file is made under that name
  kNameTaken,  // something has the name already: another name is tried
  kFailed,     // any other failure: no other name is tried
};

// Offers names made from random values to `attempt`, one at a time, until
// it makes its file. False when it fails for another reason than a name
// being taken, or after a hundred names that were all taken.
bool TryTempNames(const std::function<TempAttempt(WStringView name)>& attempt);

}  // namespace orvane
