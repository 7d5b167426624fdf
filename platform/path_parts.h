// The rule that both platforms' path rules share for the last component of a
// path: where its name ends and its extension begins.
#pragma once

#include "platform/platform.h"

namespace orvane {

// Sets `parts->name` and `parts->extension` from `last`, the last component
// of a path: the extension runs from its last "." on (a trailing "." is an
// extension of its own), except that the dots a component starts with always
// belong to the name: "." and ".." have no extension, nor has ".bashrc",
// while ".config.old" has ".old". name + extension gives back `last`.
void SplitLastComponent(WStringView last, PathParts* parts);

}  // namespace orvane
