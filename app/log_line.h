// One line of the checksum log: the grammar that reads it and the form in
// which a run writes it.
//
// A log is UTF-16LE text that begins with the mark FF FE; each line holds
// the checksum, a TAB, the length in decimal, a TAB and the path, and ends
// with CR LF. There is no header line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/digester.h"

namespace orvane {

// Holds a line that a run writes whole: 128 digits, a TAB, up to 20
// characters of length, a TAB, a path of up to kPathLimit - 1 characters and
// the line end.
inline constexpr std::size_t kLogLineBuffer = 2 * kPathLimit;
static_assert(kLogLineBuffer >= kDigestHexLength + 1 + 20 + 1 + (kPathLimit - 1) + 2);

// One line of the log as the grammar takes it apart.
struct ParsedLine {
  std::u16string_view checksum;
  int64_t length = 0;
  std::u16string_view path;
  std::size_t consumed = 0;    // characters of the text that the line used
  std::size_t line_ends = 0;   // line ends among them
  bool accepted = false;       // a row to keep
  bool blank = false;          // line ends only: harmless
  bool path_too_long = false;  // the path runs on past the limit
};

// Parses one line from the start of `text`; every scan stops at its end.
// A line is accepted only whole: 128 digits, a length that fits a signed
// 64-bit number, a path of at least one character that fits the path limit,
// and a line end after it. Anything else is damage that the caller reports;
// it never becomes a row that differs from the line (a cut path, a wrapped
// length).
ParsedLine ParseLogLine(std::u16string_view text);

// Appends the UTF-16LE bytes of the line for one row to `out`.
void AppendLogLine(std::u16string_view checksum, int64_t length, std::u16string_view path,
                   std::string* out);

}  // namespace orvane
