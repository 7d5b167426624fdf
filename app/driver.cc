#include "app/driver.h"

#include <vector>

#include "app/argument_search.h"
#include "app/catch_all.h"
#include "app/console.h"
#include "app/options.h"
#include "app/orvane.h"
#include "app/script_run.h"
#include "app/usage.h"

namespace orvane {

namespace {

// A comparison's count without its report, for a run that adds up what it
// found; -1 when it could not be made.
int32_t CountRows(COrvane& checker, int32_t (COrvane::*compare)(CRowGrid&)) {
  try {
    CRowGrid result;
    result.SetCollation(kPathCollation);
    return (checker.*compare)(result);
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

}  // namespace

int RunOrvane(const std::vector<std::u16string>& args, Platform& platform,
              const RunSettings& settings) {
  int exit_code = 0;
  try {
    const uint64_t start_ms = platform.MonotonicMillis();
    Console console(platform);
    COrvane checker(platform, console);
    checker.SetWorkers(settings.workers);
    checker.SetVector(settings.vector);
    CommandOptions options;
    std::vector<bool> consumed(args.size(), false);
    int remaining = static_cast<int>(args.size()) - 1;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (ApplyOption(args[i], options)) {
        consumed[i] = true;
        --remaining;
      }
    }
    if (options.version && !options.help) {
      console.Text(VersionText(settings.vector));
      return 0;
    }
    // One file at a time means one file in hand: no worker that digests
    // several side by side.
    if (options.threads > 0) {
      checker.SetWorkers(options.threads);
      if (options.threads == 1) checker.SetVector(false);
    }
    if (options.has_output) checker.SetOutputFile(options.output_file);
    checker.SetSubdirs(options.subdirs);
    for (const std::u16string& pattern : options.excludes) checker.AddExclusion(pattern);
    checker.SetOneFileSystem(options.one_file_system);
    // A run that writes a log holds the log's lock from before it reads its
    // input log until the new log is in place: another run over other
    // folders that shares the master log waits, instead of both reading the
    // old log and the last to write dropping the other's update.
    const bool runs = !options.help && remaining > 0;
    if (runs) checker.LockOutputFile();
    if (options.has_input) checker.SetInputFile(options.input_file);
    if (!runs) {
      console.Text(UsageText(args.empty() ? std::u16string_view(u"orvane") : args[0]));
      return 0;
    }
    if (options.strict) {
      const int refusal = RefuseMistakes(args, consumed, options, checker, platform, console);
      if (refusal != 0) return refusal;
    }
    console.SetCounterMode(options.quiet ? Console::CounterMode::kNone
                                         : Console::CounterMode::kProgress);
    if (!options.quiet) console.Text(u"Checking files:\n0");
    RunFigures figures;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (consumed[i] || args[i].empty()) continue;
      if (!SearchArgument(args[i], platform, console, checker)) ++figures.not_located;
    }
    checker.WaitForHashes();
    console.SettleCounter();
    checker.CopyFromInputToOuput();
    checker.ExportHashes();
    figures.log_failed = checker.ExportFailed() || checker.RunFailed();
    if (figures.log_failed) exit_code = 1;
    // The figures of a run that adds up what it found are the reports'
    // counts, made by the same comparisons whether or not a report is shown.
    const bool count = options.strict || options.summary;
    const auto figure = [&](bool show, int32_t (COrvane::*show_files)(),
                            int32_t (COrvane::*compare)(CRowGrid&)) {
      if (show) return (checker.*show_files)();
      return count ? CountRows(checker, compare) : 0;
    };
    figures.deleted =
        figure(options.show_deleted, &COrvane::ShowDeletedFiles, &COrvane::Compare_GetDeletedFiles);
    figures.added = figure(options.show_new, &COrvane::ShowNewFiles, &COrvane::Compare_GetNewFiles);
    figures.doubles =
        figure(options.show_double, &COrvane::ShowDoubleFiles, &COrvane::Compare_GetDoubleFiles);
    figures.changed =
        figure(options.show_changed, &COrvane::ShowChangedFiles, &COrvane::Compare_GetChangedFiles);
    if (options.show_moved) checker.ShowMovedFiles();
    figures.files = checker.files_hashed();
    figures.bytes = checker.bytes_hashed();
    figures.unreadable = checker.unreadable_count();
    figures.millis = platform.MonotonicMillis() - start_ms;
    if (options.strict) exit_code = ExitBits(figures);
    if (options.summary) console.Error(SummaryLine(figures));
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    exit_code = 1;
  }
  return exit_code;
}

}  // namespace orvane
