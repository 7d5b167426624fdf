/*
 * Turns a parsed command line and a finished run into what scripts see. RefuseMistakes runs three
 * checks, each writing its own messages, and keeps the code of the first that failed. ExitBits and
 * SummaryLine render the same RunFigures, as a bit set and as one line. VersionText adds the name
 * DigestEngineName gives for its flag.
 */
#include "app/script_run.h"

#include <cstdio>

#include "app/argument_search.h"
#include "support/decimal_text.h"
#include "support/file_digester.h"
#include "support/utf.h"

namespace orvane {
namespace {

// The first non-zero code, in the order given.
int FirstOf(std::initializer_list<int> codes) {
  // Codes are scanned in list order, so a later non-zero code never displaces an earlier one; when
  // all are zero the result is 0.
  for (const int code : codes) {
    if (code != 0) return code;
  }
  return 0;
}

// An argument that looks like an option but is none: most often a mistyped
// option, which a run would take for a path that cannot be located.
int RefuseArguments(const std::vector<std::u16string>& args, const std::vector<bool>& consumed,
                    Platform& platform, Console& console) {
  int code = 0;
  // Index 0 is the program's name; `consumed` is indexed alongside `args`, so it needs at least as
  // many entries.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    if (consumed[i] || arg.empty() || arg.front() != u'-') continue;
    const std::u16string_view option = OptionMissingValue(arg);
    if (!option.empty()) {
      console.Error(u"Unable to use \"" + Console::Printable(arg) +
                    u"\": the value follows \"=\", as in " + std::u16string(option) + u"FILE");
    } else if (!ArgumentExists(arg, platform)) {
      console.Error(u"Unable to use \"" + Console::Printable(arg) +
                    u"\": no such option, and no file or folder of that name");
    } else {
      continue;
    }
    // Reached only after a message was written, so every refused argument is named, not just the
    // first.
    code = kExitUsage;
  }
  return code;
}

int RefuseInputLog(const CommandOptions& options, const COrvane& checker, Console& console) {
  if (!options.has_input) return 0;
  switch (checker.input_log_state()) {
    case InputLogState::kMissing:
      console.Error(u"Unable to read \"" + Console::Printable(options.input_file) +
                    u"\": no such file");
      return kExitNoInput;
    case InputLogState::kUnreadable:
    case InputLogState::kNotALog:
      return kExitNoInput;  // named when it was read
    default:
      return 0;
  }
}

// An output log is written only after every file was hashed: that a new
// file can be made where it goes is tried now instead.
int RefuseOutputLog(const CommandOptions& options, Platform& platform, Console& console) {
  if (!options.has_output || options.output_file.empty()) return 0;
  // The length test runs first, so CanReplace is never asked about a path at or over kPathLimit.
  if (options.output_file.size() < kPathLimit && platform.CanReplace(options.output_file)) {
    return 0;
  }
  console.Error(u"Unable to write \"" + Console::Printable(options.output_file) +
                u"\": its folder does not exist or cannot take a new file, or the log may not "
                u"be replaced");
  return kExitCantCreate;
}

}  // namespace

int RefuseMistakes(const std::vector<std::u16string>& args, const std::vector<bool>& consumed,
                   const CommandOptions& options, const COrvane& checker, Platform& platform,
                   Console& console) {
  // Each check runs whatever the others returned, so a mistyped option and an unwritable output
  // log are both reported in the same call.
  const int usage = RefuseArguments(args, consumed, platform, console);
  const int input = RefuseInputLog(options, checker, console);
  const int output = RefuseOutputLog(options, platform, console);
  return FirstOf({usage, input, output});
}

int ExitBits(const RunFigures& figures) {
  // Each condition sets its own bit: a written log with 3 changed files and 1 not located gives 2
  // | 16 = 18. A count of -1 is non-zero and sets its bit too.
  int code = figures.log_failed ? 1 : 0;
  if (figures.changed != 0) code |= 2;
  if (figures.deleted != 0) code |= 4;
  if (figures.added != 0) code |= 8;
  if (figures.unreadable != 0 || figures.not_located != 0) code |= 16;
  return code;
}

std::u16string SummaryLine(const RunFigures& figures) {
  char seconds[32];
  // Milliseconds become seconds with two decimals, so 1234 gives "1.23"; 32 bytes hold any uint64
  // value formatted this way.
  std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(figures.millis) / 1000);
  return u"Summary: " + DecimalText(figures.files) + u" files, " + DecimalText(figures.bytes) +
         u" bytes, " + DecodeUtf8(seconds) + u" s; changed " + DecimalText(figures.changed) +
         u", deleted " + DecimalText(figures.deleted) + u", new " + DecimalText(figures.added) +
         u", double " + DecimalText(figures.doubles) + u", unreadable " +
         DecimalText(figures.unreadable) + u", not located " + DecimalText(figures.not_located);
}

std::u16string VersionText(bool vector) {
  // The narrow literals after the u prefix join it into one UTF-16 literal; the engine's name is
  // narrow text and is decoded on its own.
  return u"orvane " ORVANE_VERSION "\nSHA3-512: " + DecodeUtf8(DigestEngineName(vector)) + u"\n";
}

}  // namespace orvane
