// Reads a whole checksum log, line by line, in every form it may take, and
// tells a log read cleanly from one that cannot be read or is damaged.
#pragma once

#include <cstdint>
#include <functional>

#include "app/log_line.h"
#include "support/file_source.h"

namespace orvane {

enum class LogReadResult {
  kClean,       // every line was a log line
  kUnreadable,  // the file could not be read (a read error, or big-endian UTF-16)
  kDamaged,     // some line is not a log line: see LogReader::damaged_line
};

class LogReader {
 public:
  // Hands each accepted line of `file` to `row`, in file order, and says how
  // the reading went. Lines that are not log lines are passed over (the
  // first one is remembered); blank lines are harmless. A log is damaged as
  // well when text follows a Ctrl-Z, a byte pair is cut off at its end, or
  // it holds more than a mark without a single log line: each would lose
  // rows silently.
  LogReadResult Read(InputFile& file, const std::function<void(const ParsedLine&)>& row);

  // The number of the first damaged line (from 1), after kDamaged.
  int64_t damaged_line() const { return damaged_line_; }
  // Whether any line was a log line: a damaged log without one is no log at
  // all (a log re-saved in another encoding, another tool's file).
  bool any_row() const { return any_row_; }

 private:
  int64_t damaged_line_ = 0;
  bool any_row_ = false;
};

}  // namespace orvane
