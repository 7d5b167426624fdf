#include "app/driver.h"

#include <vector>

#include "app/argument_search.h"
#include "app/catch_all.h"
#include "app/console.h"
#include "app/options.h"
#include "app/orvane.h"
#include "app/usage.h"

namespace orvane {

int RunOrvane(const std::vector<std::u16string>& args, Platform& platform,
              const RunSettings& settings) {
  int exit_code = 0;
  try {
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
    console.Text(u"Checking files:\n0");
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (consumed[i] || args[i].empty()) continue;
      SearchArgument(args[i], platform, console, checker);
    }
    checker.WaitForHashes();
    checker.CopyFromInputToOuput();
    checker.ExportHashes();
    if (checker.ExportFailed() || checker.RunFailed()) exit_code = 1;
    if (options.show_deleted) checker.ShowDeletedFiles();
    if (options.show_new) checker.ShowNewFiles();
    if (options.show_double) checker.ShowDoubleFiles();
    if (options.show_changed) checker.ShowChangedFiles();
    if (options.show_moved) checker.ShowMovedFiles();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    exit_code = 1;
  }
  return exit_code;
}

}  // namespace orvane
