#include "app/log_reader.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/log_text_source.h"

namespace orvane {

LogReadResult LogReader::Read(InputFile& file, const std::function<void(const ParsedLine&)>& row) {
  damaged_line_ = 0;
  any_row_ = false;
  LogTextSource source;
  if (!source.Open(file)) return LogReadResult::kUnreadable;
  // The grammar sees at most kLogLineBuffer characters from the start of
  // each line, refilled before every line, so a line that a run wrote is
  // always whole in it. The storage is twice that, so that the unread text
  // is moved to the front only once per kLogLineBuffer characters.
  std::vector<char16_t> buffer(2 * kLogLineBuffer);
  std::size_t start = 0;
  std::size_t end = 0;
  bool drained = false;
  int64_t line_number = 1;  // of the line that begins at `start`
  bool any_row = false;
  bool skipping = false;  // passing over the rest of a line that is too long
  for (;;) {
    if (!drained && end - start < kLogLineBuffer) {
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
      end -= start;
      start = 0;
      while (end < buffer.size()) {
        const std::size_t got = source.Take(buffer.data() + end, buffer.size() - end);
        if (got == 0) {
          drained = true;
          break;
        }
        end += got;
      }
    }
    if (start == end) break;
    const std::u16string_view view(buffer.data() + start, std::min(end - start, kLogLineBuffer));
    if (skipping) {
      const std::size_t stop = view.find_first_of(u"\r\n");
      skipping = stop == std::u16string_view::npos;
      start += skipping ? view.size() : stop;
      continue;
    }
    const ParsedLine line = ParseLogLine(view);
    if (line.accepted) {
      any_row = true;
      row(line);
    } else if (!line.blank && damaged_line_ == 0) {
      damaged_line_ = line_number;
    }
    skipping = line.path_too_long;
    line_number += static_cast<int64_t>(line.line_ends);
    start += line.consumed;
  }
  any_row_ = any_row;
  if (source.failed()) return LogReadResult::kUnreadable;
  if (damaged_line_ == 0 && source.lost_tail()) damaged_line_ = line_number;
  if (damaged_line_ == 0 && !any_row && source.had_content()) damaged_line_ = 1;
  return damaged_line_ != 0 ? LogReadResult::kDamaged : LogReadResult::kClean;
}

}  // namespace orvane
