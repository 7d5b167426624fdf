// How POSIX paths are made absolute and taken apart, as pure text operations
// that never touch the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane {

// Joins `path` to `cwd` (an absolute directory) unless `path` starts with "/",
// and writes the result to `out`: "." components are dropped, ".." removes
// the component before it (and nothing at the root), repeated "/" collapse to
// one. A trailing "/" is kept when `path` was typed with one; a trailing "."
// or ".." leaves none. Letters stay as typed, links are not resolved, "\" is
// an ordinary character and the path need not exist. The result always starts
// with "/" and ends with "/" only when it is the root or `path` ended in "/".
//
// Returns false, leaving `out` as it was, for the empty path and when the
// result has more than `limit` - 1 code units (`limit` counts a terminator).
bool FoldAbsolutePath(std::u16string_view cwd, std::u16string_view path, std::size_t limit,
                      std::u16string* out);

// Takes a POSIX path apart. `drive` is always empty; `directory` runs from the
// start to the last "/" inclusive; `name` and `extension` share the last
// component, the extension starting at its last "." (a trailing "." is an
// extension of its own). The dots a component starts with always belong to
// the name: "." and ".." have no extension, nor has ".bashrc", while
// ".config.old" has ".old". drive + directory + name + extension gives back
// `path` exactly.
PathParts SplitPosixPath(std::u16string_view path);

}  // namespace orvane
