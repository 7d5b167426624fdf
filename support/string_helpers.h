// Small text helpers over UTF-16 text. Comparisons return 0 when the texts
// are equal, as their callers only test for zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Equal ignoring the letter case of A-Z; 0 when equal.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// 0 when the first `n` code units are equal ignoring the letter case of A-Z.
// A text shorter than `n` differs unless both end at the same place.
int CompareNoCaseN(std::u16string_view a, std::u16string_view b, std::size_t n);

// Equal code unit by code unit; 0 when equal.
int CompareExact(std::u16string_view a, std::u16string_view b);

// The index of the first (or, with from_end, the last) occurrence of
// `pattern` in `text`, or -1 when it does not occur.
int32_t FindText(std::u16string_view text, std::u16string_view pattern, bool from_end);

}  // namespace orvane
