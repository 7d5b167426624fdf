// One path argument of the command line, searched: files are handed to the
// checker to be hashed, directories to be hashed file by file (their trees
// with "-subdirs"), and the argument's scope is judged when it was found.
#pragma once

#include <string_view>

#include "app/console.h"
#include "app/orvane.h"
#include "platform/platform.h"

namespace orvane {

// Returns false when the argument could not be located (and said so).
bool SearchArgument(std::u16string_view arg, Platform& platform, Console& console,
                    COrvane& checker);

// Whether `arg` names something that SearchArgument would locate: an
// existing file or folder, or a pattern with a match.
bool ArgumentExists(std::u16string_view arg, Platform& platform);

}  // namespace orvane
