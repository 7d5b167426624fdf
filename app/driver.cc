#include "app/driver.h"

#include <memory>

#include "app/catch_all.h"
#include "app/console.h"
#include "app/orvane.h"
#include "app/usage.h"
#include "platform/wildcard.h"
#include "support/string_helpers.h"

namespace orvane {
namespace {

struct RunFlags {
  bool help = false;
  bool has_input = false;
  std::u16string input_file;  // the last "-inputfile=" given
  bool show_changed = false;
  bool show_deleted = false;
  bool show_double = false;
  bool show_new = false;
};

bool AsksForHelp(std::u16string_view arg) {
  if (CompareNoCaseN(arg, u"-h", 2) == 0 || CompareNoCaseN(arg, u"-?", 2) == 0) return true;
#ifdef _WIN32
  if (CompareNoCaseN(arg, u"/h", 2) == 0 || CompareNoCaseN(arg, u"/?", 2) == 0) return true;
#endif
  return CompareNoCase(arg, u"--help") == 0;
}

// Applies `arg` if it is an option and returns true; false for a path.
bool ApplyOption(std::u16string_view arg, COrvane& checker, RunFlags& flags) {
  if (CompareNoCaseN(arg, u"-inputfile=", 11) == 0) {
    flags.has_input = true;
    flags.input_file = arg.substr(11);
  } else if (CompareNoCaseN(arg, u"-outputfile=", 12) == 0) {
    checker.SetOutputFile(arg.substr(12));
  } else if (CompareNoCase(arg, u"-subdirs") == 0) {
    checker.SetSubdirs(true);
  } else if (CompareNoCase(arg, u"-showchanged") == 0) {
    flags.show_changed = true;
  } else if (CompareNoCase(arg, u"-showdeleted") == 0) {
    flags.show_deleted = true;
  } else if (CompareNoCase(arg, u"-showdouble") == 0) {
    flags.show_double = true;
  } else if (CompareNoCase(arg, u"-shownew") == 0) {
    flags.show_new = true;
  } else if (AsksForHelp(arg)) {
    flags.help = true;
  } else {
    return false;
  }
  return true;
}

void ReportUnableToLocate(Console& console, COrvane& checker, std::u16string_view path) {
  checker.WaitForHashes();
  console.Text(u"\nUnable to locate \"");
  console.Path(path);
  console.Text(u"\"\n");
}

// Whether `absolute` is a pattern (a wildcard in its last component) whose
// folder exists and can be listed.
bool PatternFolderListed(std::u16string_view absolute, Platform& platform) {
  const PathParts parts = platform.SplitPath(absolute);
  if (!HasWildcard(parts.name + parts.extension)) return false;
  std::unique_ptr<DirSearch> listing;
  return platform.ListDirectory(parts.drive + parts.directory, &listing) == IoStatus::kOk;
}

// Turns one path argument into directory entries and hands each to the
// checker: files are hashed, directories have their files hashed (and their
// trees with "-subdirs").
void CheckArgument(std::u16string_view arg, Platform& platform, Console& console,
                   COrvane& checker) {
  std::u16string absolute;
  if (!platform.MakeAbsolute(arg, &absolute)) {
    ReportUnableToLocate(console, checker, arg);
    return;
  }
  std::unique_ptr<DirSearch> search = platform.StartSearch(absolute);
  if (!search) {
    // A root, or a path typed with a trailing separator, is searched as a
    // pattern over everything it holds.
    std::u16string pattern = absolute;
    pattern += pattern.back() == kPathSeparator ? u"*" : std::u16string(1, kPathSeparator) + u"*";
    if (pattern.size() < kPathLimit) search = platform.StartSearch(pattern);
    if (!search) {
      // A pattern that matches nothing in a folder that was listed has
      // looked at its scope and found it empty: the old rows there are
      // gone. One whose folder is missing or unreadable judges nothing.
      if (PatternFolderListed(absolute, platform)) checker.SetInputFileStatusses(absolute);
      ReportUnableToLocate(console, checker, absolute);
      return;
    }
  }
  // Only an argument that was found judges the old rows in its scope: one
  // that cannot be located (an unplugged drive) leaves them as they were.
  checker.SetInputFileStatusses(absolute);
  const PathParts parts = platform.SplitPath(absolute);
  const std::u16string base = parts.drive + parts.directory;
  DirEntry entry;
  while (search->Next(&entry)) {
    if (entry.kind == EntryKind::kOther) continue;
    const std::u16string path = base + entry.name;
    if (entry.kind == EntryKind::kFile) {
      checker.GetHashFromFile(path, entry.size);
    } else if (entry.kind == EntryKind::kDirectoryLink) {
      checker.SkipLinkedDirectory(path);
    } else if (CompareExact(entry.name, u".") != 0 && CompareExact(entry.name, u"..") != 0) {
      checker.GetHashFromDirectory(path);
    }
  }
}

}  // namespace

int RunOrvane(const std::vector<std::u16string>& args, Platform& platform,
              const RunSettings& settings) {
  int exit_code = 0;
  try {
    Console console(platform);
    COrvane checker(platform, console);
    checker.SetWorkers(settings.workers);
    checker.SetVector(settings.vector);
    RunFlags flags;
    std::vector<bool> consumed(args.size(), false);
    int remaining = static_cast<int>(args.size()) - 1;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (ApplyOption(args[i], checker, flags)) {
        consumed[i] = true;
        --remaining;
      }
    }
    // A run that writes a log holds the log's lock from before it reads its
    // input log until the new log is in place: another run over other
    // folders that shares the master log waits, instead of both reading the
    // old log and the last to write dropping the other's update.
    const bool runs = !flags.help && remaining > 0;
    if (runs) checker.LockOutputFile();
    if (flags.has_input) checker.SetInputFile(flags.input_file);
    if (!runs) {
      console.Text(UsageText(args.empty() ? std::u16string_view(u"orvane") : args[0]));
      return 0;
    }
    console.Text(u"Checking files:\n0");
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (consumed[i] || args[i].empty()) continue;
      CheckArgument(args[i], platform, console, checker);
    }
    checker.WaitForHashes();
    checker.CopyFromInputToOuput();
    checker.ExportHashes();
    if (checker.ExportFailed() || checker.RunFailed()) exit_code = 1;
    if (flags.show_deleted) checker.ShowDeletedFiles();
    if (flags.show_new) checker.ShowNewFiles();
    if (flags.show_double) checker.ShowDoubleFiles();
    if (flags.show_changed) checker.ShowChangedFiles();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    exit_code = 1;
  }
  return exit_code;
}

}  // namespace orvane
