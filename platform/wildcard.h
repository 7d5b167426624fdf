// File name patterns as typed on the command line.
//
// Only "*" (any run of code units, none included) and "?" (exactly one code
// unit) are special; every other character, "[" and "\" included, matches
// itself. Matching is case-sensitive and a leading "." gets no special care:
// "*" matches ".hidden", "." and "..".
#pragma once

#include <string_view>

namespace orvane {

// True when `text` contains "*" or "?".
bool HasWildcard(std::u16string_view text);

// True when `name` matches `pattern` as a whole. Takes at most time
// proportional to the product of the two lengths, whatever the pattern.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name);

}  // namespace orvane
