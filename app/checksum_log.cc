// The checksum log: writing it safely, and reading every form it may take.
//
// A log is UTF-16LE text that begins with the mark FF FE; each line holds
// the checksum, a TAB, the length in decimal, a TAB and the path, and ends
// with CR LF. There is no header line.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/catch_all.h"
#include "app/log_text_source.h"
#include "app/orvane.h"
#include "support/prefetch.h"
#include "support/string_helpers.h"

namespace orvane {
namespace {

// Holds a line that ExportHashes writes whole: 128 digits, a TAB, up to 20
// characters of length, a TAB, a path of up to kPathLimit - 1 characters and
// the line end.
constexpr std::size_t kLineBuffer = 2 * kPathLimit;
static_assert(kLineBuffer >= kDigestHexLength + 1 + 20 + 1 + (kPathLimit - 1) + 2);

constexpr std::size_t kMaxChecksumDigits = kDigestHexLength + 1;

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// One line of the log as the grammar takes it apart.
struct ParsedLine {
  std::u16string_view checksum;
  int64_t length = 0;
  std::u16string_view path;
  std::size_t consumed = 0;   // characters of the buffer that the line used
  std::size_t line_ends = 0;  // line ends among them
  bool accepted = false;      // a row to keep
  bool blank = false;         // line ends only: harmless
  bool path_too_long = false;  // the path runs on past the limit
  bool upper_case = false;    // the checksum holds a digit from A to F
};

// Parses one line from the start of `text`; every scan stops at its end.
// A line is accepted only whole:
// 128 digits, a length that fits a signed 64-bit number, a path of at least
// one character that fits the path limit, and a line end after it. Anything
// else is damage that the caller reports; it never becomes a row that
// differs from the line (a cut path, a wrapped length).
ParsedLine ParseLogLine(std::u16string_view text) {
  ParsedLine line;
  std::size_t i = 0;
  const std::size_t end = text.size();
  while (i < end && i < kMaxChecksumDigits && IsHexDigit(text[i])) {
    line.upper_case |= text[i] >= u'A' && text[i] <= u'F';
    ++i;
  }
  line.checksum = text.substr(0, i);
  if (i < end && text[i] == u'\t') ++i;
  bool length_fits = true;
  while (i < end && text[i] >= u'0' && text[i] <= u'9') {
    const int digit = text[i] - u'0';
    if (line.length > (INT64_MAX - digit) / 10) length_fits = false;
    if (length_fits) line.length = line.length * 10 + digit;
    ++i;
  }
  if (i < end && text[i] == u'\t') ++i;
  const std::size_t path_start = i;
  while (i < end && i - path_start < kPathLimit - 1 && text[i] != u'\0' && text[i] != u'\r' &&
         text[i] != u'\n') {
    ++i;
  }
  line.path = text.substr(path_start, i - path_start);
  line.path_too_long = i < end && i - path_start == kPathLimit - 1 && text[i] != u'\0' &&
                       text[i] != u'\r' && text[i] != u'\n';
  const std::size_t ends_from = i;
  while (i < end && (text[i] == u'\r' || text[i] == u'\n')) {
    // A CR LF pair that reached the reader as two characters is one end.
    if (text[i] == u'\n' || i + 1 == end || text[i + 1] != u'\n') ++line.line_ends;
    ++i;
  }
  // A NUL at the start of a line is taken by no field; pass over it so that
  // reading always moves on.
  if (i == 0 && end > 0) i = 1;
  line.consumed = i;
  const bool ended = i > ends_from;
  line.blank = ends_from == 0 && i > 0 && line.line_ends > 0;
  line.accepted = ended && line.checksum.size() == kDigestHexLength && !line.path.empty() &&
                  length_fits && !line.path_too_long;
  return line;
}

// UTF-16LE bytes of `text`, appended to `out`.
void AppendUtf16Le(std::u16string_view text, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + 2 * text.size());
  char* bytes = out->data() + at;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, text.data(), 2 * text.size());
  } else {
    for (const char16_t c : text) {
      *bytes++ = static_cast<char>(c & 0xff);
      *bytes++ = static_cast<char>(c >> 8);
    }
  }
}

}  // namespace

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

bool COrvane::ExportHashes() {
  export_failed_ = false;
  try {
    output_grid_.SortRows(path_column_, SortOrder::kAscending);
    const int32_t rows = output_grid_.RowCount();
    std::unique_ptr<OutputFile> file;
    bool written = false;
    if (!output_file_.empty() && run_failed_) {
      // Rows may be missing from the output grid: a log written from it
      // could lose lines of the one it replaces.
      export_failed_ = true;
      console_.Error(u"Unable to write \"" + Console::Printable(output_file_) + u"\": " +
                     FailureText());
    } else if (!output_file_.empty() && ReplacesUnreadableInput()) {
      // Its lines were not all read, so the new log would lose them.
      export_failed_ = true;
      console_.Error(u"Unable to write \"" + Console::Printable(output_file_) +
                     u"\": it is the input log, which could not be read");
    } else if (!output_file_.empty()) {
      // A name that does not fit the path limit is never cut: it would name
      // another file.
      if (output_file_.size() < kPathLimit &&
          platform_.OpenForReplace(output_file_, &file) == IoStatus::kOk) {
        std::string bytes = "\xff\xfe";
        bool ok = true;
        for (int32_t row = 0; ok && row < rows; ++row) {
          output_grid_.PrefetchCells(row + kPrefetchCellRows);
          if (row + kPrefetchRows < rows) {
            PrefetchText(output_grid_.CellView(row + kPrefetchRows, checksum_column_));
            PrefetchText(output_grid_.CellView(row + kPrefetchRows, path_column_));
          }
          AppendUtf16Le(output_grid_.CellView(row, checksum_column_), &bytes);
          AppendUtf16Le(u"\t", &bytes);
          AppendUtf16Le(DecimalText(output_grid_.CellInt64(row, length_column_)), &bytes);
          AppendUtf16Le(u"\t", &bytes);
          AppendUtf16Le(output_grid_.CellView(row, path_column_), &bytes);
          AppendUtf16Le(u"\r\n", &bytes);
          if (bytes.size() >= (1 << 20)) {
            ok = file->Write(bytes.data(), bytes.size());
            bytes.clear();
          }
        }
        ok = ok && file->Write(bytes.data(), bytes.size()) && file->Commit();
        written = ok;
      }
      file.reset();  // without a commit this removes the new file; the old log stays
      if (!written) {
        export_failed_ = true;
        console_.Error(u"Unable to write \"" + Console::Printable(output_file_) + u"\"");
      }
    }
    if (written) return true;
    for (int32_t row = 0; row < rows; ++row) {
      console_.Text(output_grid_.CellView(row, checksum_column_));
      console_.Text(u"\t" + DecimalText(output_grid_.CellInt64(row, length_column_)) + u"\t");
      console_.Path(output_grid_.CellView(row, path_column_));
      console_.Text(u"\n");
    }
    return false;
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"writing the log");
    if (!output_file_.empty()) {
      export_failed_ = true;
      console_.Error(u"Unable to write \"" + Console::Printable(output_file_) + u"\": " +
                     FailureText());
    }
    return false;
  }
}

int32_t COrvane::SetInputFile(std::u16string_view name) {
  try {
    input_file_ = name;
    input_unreadable_ = false;
    upper_case_checksums_ = false;
    output_grid_.CopyLayoutTo(input_grid_, false);
    std::unique_ptr<InputFile> file;
    IoStatus status = IoStatus::kFailed;
    if (input_file_.size() < kPathLimit) {
#ifdef _WIN32
      // Windows takes a path in the program's own absolute spelling
      // literally (a listed name may end in a dot or a blank); the typed
      // name of the log is read by the full-path rules first, which drop
      // those, as the output log is written. The name as typed is the
      // fallback for a name that they cannot make or that names nothing.
      std::u16string absolute;
      status = IoStatus::kNotFound;
      if (platform_.MakeAbsolute(input_file_, &absolute)) {
        status = platform_.OpenForRead(absolute, &file);
      }
      if (status == IoStatus::kNotFound) status = platform_.OpenForRead(input_file_, &file);
#else
      status = platform_.OpenForRead(input_file_, &file);
#endif
    }
    // A missing log is the first run of a new master log: nothing to say.
    if (status == IoStatus::kNotFound) return -1;
    LogTextSource source;
    if (status != IoStatus::kOk || !source.Open(*file)) {
      input_unreadable_ = true;
      ReportUnreadable(input_file_);
      return -1;
    }
    // The reader sees at most kLineBuffer characters from the start of each
    // line, refilled before every line, so a line this program wrote is
    // always whole in it. The storage is twice that, so that the unread
    // text is moved to the front only once per kLineBuffer characters.
    std::vector<char16_t> buffer(2 * kLineBuffer);
    std::size_t start = 0;
    std::size_t end = 0;
    bool drained = false;
    int64_t line_number = 1;   // of the line that begins at `start`
    int64_t damaged_line = 0;  // the first line that is not a log line
    bool skipping = false;     // passing over the rest of a line that is too long
    for (;;) {
      if (!drained && end - start < kLineBuffer) {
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
      const std::u16string_view view(buffer.data() + start, std::min(end - start, kLineBuffer));
      if (skipping) {
        const std::size_t stop = view.find_first_of(u"\r\n");
        skipping = stop == std::u16string_view::npos;
        start += skipping ? view.size() : stop;
        continue;
      }
      const ParsedLine line = ParseLogLine(view);
      if (line.accepted) {
        upper_case_checksums_ |= line.upper_case;
        const int32_t row = input_grid_.InsertRow(-1);
        if (row >= 0 && row < input_grid_.RowCount()) {
          input_grid_.SetCellText(row, checksum_column_, line.checksum);
          input_grid_.SetCellInt64(row, length_column_, line.length);
          input_grid_.SetCellText(row, path_column_, line.path);
          input_grid_.SetCellInt(row, status_column_, FS_UNCHECKED);
        }
      } else if (!line.blank && damaged_line == 0) {
        damaged_line = line_number;
      }
      skipping = line.path_too_long;
      line_number += static_cast<int64_t>(line.line_ends);
      start += line.consumed;
    }
    if (source.failed()) {
      input_unreadable_ = true;
      ReportUnreadable(input_file_);
      return -1;
    }
    // Text after a Ctrl-Z or a cut byte pair would be lost; so would every
    // line of a file in which no line reads as a log line.
    if (damaged_line == 0 && source.lost_tail()) damaged_line = line_number;
    if (damaged_line == 0 && input_grid_.RowCount() == 0 && source.had_content()) {
      damaged_line = 1;
    }
    if (damaged_line != 0) {
      input_unreadable_ = true;
      console_.Error(u"Unable to read \"" + Console::Printable(input_file_) + u"\": line " +
                     DecimalText(damaged_line) + u" is not a checksum log line");
      return -1;
    }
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
