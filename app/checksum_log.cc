// The checksum log: loading an earlier one into the input grid, and writing
// the output grid as the new one, safely. The line format is in log_line.h,
// the reading of a whole log in log_reader.h.
#include <string>

#include "app/catch_all.h"
#include "app/log_line.h"
#include "app/log_reader.h"
#include "app/orvane.h"
#include "support/decimal_text.h"
#include "support/prefetch.h"

namespace orvane {

// Whether the output log is the input log that exists but could not be read
// whole.
bool COrvane::ReplacesUnreadableInput() {
  if (!input_unreadable_) return false;
  std::u16string input, output;
  if (platform_.MakeAbsolute(input_file_, &input) &&
      platform_.MakeAbsolute(output_file_, &output) && EqualText(input, output, kPathCollation)) {
    return true;
  }
  return platform_.SameFile(input_file_, output_file_);
}

// Names the output log that this run could not write, and why when a reason
// is given; the list then goes to standard output.
void COrvane::ReportUnwritable(std::u16string_view reason) {
  export_failed_ = true;
  std::u16string message = u"Unable to write \"" + Console::Printable(output_file_) + u"\"";
  if (!reason.empty()) message += u": " + std::u16string(reason);
  console_.Error(message);
}

// Writes the output grid, in path order, as the new log in place of the old
// one. A name that does not fit the path limit is never cut: it would name
// another file. Without a commit the new file is removed and the old log
// stays.
bool COrvane::WriteLogFile() {
  std::unique_ptr<OutputFile> file;
  if (output_file_.size() >= kPathLimit ||
      platform_.OpenForReplace(output_file_, &file) != IoStatus::kOk) {
    return false;
  }
  const int32_t rows = output_grid_.RowCount();
  std::string bytes = "\xff\xfe";
  for (int32_t row = 0; row < rows; ++row) {
    output_grid_.PrefetchCells(row + kPrefetchCellRows);
    if (row + kPrefetchRows < rows) {
      PrefetchText(output_grid_.CellView(row + kPrefetchRows, checksum_column_));
      PrefetchText(output_grid_.CellView(row + kPrefetchRows, path_column_));
    }
    AppendLogLine(output_grid_.CellView(row, checksum_column_),
                  output_grid_.CellInt64(row, length_column_),
                  output_grid_.CellView(row, path_column_), &bytes);
    if (bytes.size() >= (1 << 20)) {
      if (!file->Write(bytes.data(), bytes.size())) return false;
      bytes.clear();
    }
  }
  return file->Write(bytes.data(), bytes.size()) && file->Commit();
}

// The lines of the new log on standard output, when no log is written.
void COrvane::PrintList() {
  for (int32_t row = 0; row < output_grid_.RowCount(); ++row) {
    console_.Text(output_grid_.CellView(row, checksum_column_));
    std::u16string length = u"\t";
    length += DecimalText(output_grid_.CellInt64(row, length_column_));
    length += u'\t';
    console_.Text(length);
    console_.Path(output_grid_.CellView(row, path_column_));
    console_.Text(u"\n");
  }
}

bool COrvane::ExportHashes() {
  export_failed_ = false;
  try {
    output_grid_.SortRows(path_column_, SortOrder::kAscending);
    if (!output_file_.empty()) {
      if (run_failed_) {
        // Rows may be missing from the output grid: a log written from it
        // could lose lines of the one it replaces.
        ReportUnwritable(FailureText());
      } else if (ReplacesUnreadableInput()) {
        // Its lines were not all read, so the new log would lose them.
        ReportUnwritable(u"it is the input log, which could not be read");
      } else if (WriteLogFile()) {
        return true;
      } else {
        ReportUnwritable({});
      }
    }
    PrintList();
    return false;
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"writing the log");
    if (!output_file_.empty()) ReportUnwritable(FailureText());
    return false;
  }
}

int32_t COrvane::SetInputFile(std::u16string_view name) {
  try {
    input_file_ = name;
    input_unreadable_ = false;
    input_log_state_ = InputLogState::kUnreadable;
    output_grid_.CopyLayoutTo(input_grid_, false);
    std::unique_ptr<InputFile> file;
    IoStatus status = IoStatus::kFailed;
    if (input_file_.size() < kPathLimit) {
      // As the output log is written: by the system's rules for a typed name.
      status = platform_.OpenTypedForRead(input_file_, &file);
    }
    // A missing log is the first run of a new master log: nothing to say.
    if (status == IoStatus::kNotFound) {
      input_log_state_ = InputLogState::kMissing;
      return -1;
    }
    LogReader reader;
    const LogReadResult result =
        status != IoStatus::kOk ? LogReadResult::kUnreadable
                                : reader.Read(*file, [this](const ParsedLine& line) {
                                    const int32_t row = input_grid_.InsertRow(-1);
                                    if (row < 0 || row >= input_grid_.RowCount()) return;
                                    input_grid_.SetCellText(row, checksum_column_, line.checksum);
                                    input_grid_.SetCellInt64(row, length_column_, line.length);
                                    input_grid_.SetCellText(row, path_column_, line.path);
                                    input_grid_.SetCellInt(row, status_column_, FS_UNCHECKED);
                                  });
    if (result != LogReadResult::kClean) {
      // Its rows, or some of them, were not read: a log that replaced it
      // would lose them.
      input_unreadable_ = true;
      if (result == LogReadResult::kUnreadable) {
        ReportUnreadable(input_file_);
      } else {
        input_log_state_ = reader.any_row() ? InputLogState::kDamaged : InputLogState::kNotALog;
        ++unreadable_count_;
        console_.Error(u"Unable to read \"" + Console::Printable(input_file_) + u"\": line " +
                       DecimalText(reader.damaged_line()) + u" is not a checksum log line");
      }
      return -1;
    }
    input_log_state_ = InputLogState::kClean;
    return input_grid_.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    // Rows not read would be lost from a log that replaced this one.
    input_unreadable_ = true;
    NoteFailure(u"reading the input log");
    return -1;
  }
}

}  // namespace orvane
