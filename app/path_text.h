// Path text as the checker builds and takes apart absolute paths: one
// separator between components, no trailing separator except on a root.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// "." and "..", the entries of a listing that are not children.
bool IsDotName(std::u16string_view name);

// `directory` and `name` joined with one separator.
std::u16string JoinPath(std::u16string_view directory, std::u16string_view name);

// `directory` ending in one separator: the text every path below it begins
// with.
std::u16string DirectoryPrefix(std::u16string_view directory);

// The text after the last separator (all of `path` when it has none).
std::u16string_view LastComponent(std::u16string_view path);

}  // namespace orvane
