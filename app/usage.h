// The usage text.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The usage text with the program's name, as typed, in each example.
std::u16string UsageText(std::u16string_view program_name);

}  // namespace orvane
