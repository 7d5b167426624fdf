// The command line's options: which argument is an option, and what it asks
// for. Every other argument is a path. Options are case-free and may stand
// anywhere; the last of an option that takes a value wins.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct CommandOptions {
  bool help = false;
  bool has_input = false;
  std::u16string input_file;  // the last "-inputfile=" given
  bool has_output = false;
  std::u16string output_file;  // the last "-outputfile=" given
  bool subdirs = false;
  bool show_changed = false;
  bool show_deleted = false;
  bool show_double = false;
  bool show_new = false;
  std::vector<std::u16string> excludes;  // every "-exclude=" given, in order
  bool one_file_system = false;
  bool show_moved = false;
  // Opt-in behaviour for scripts and people; a run without these prints,
  // writes and exits as it always has.
  bool strict = false;   // refuse mistakes before hashing; exit code adds up findings
  bool summary = false;  // one line of figures on standard error at the end
  bool quiet = false;    // no "Checking files:" line and no counter
  bool version = false;  // the version and the digest engine instead of a run
  int threads = 0;       // files read and digested at once; 0: the program chooses
};

// One option: its name as typed ("-subdirs"; "-inputfile=" for one that takes
// a value after the "=") and what it sets.
struct OptionRule {
  std::u16string_view name;
  void (*apply)(CommandOptions& options, std::u16string_view value);
  // For an option that takes a value: whether the value is one it takes.
  // An argument whose value is not is a path. Null: every value is taken.
  bool (*accepts)(std::u16string_view value) = nullptr;
};

// The most files read at once that "-threads=" sets; a larger number counts
// as this one.
inline constexpr int kMaxThreads = 256;

// The number that "-threads=" takes: decimal digits only, 1 or more. Sets
// `threads` (capped at kMaxThreads) and returns true; false for any other
// text.
bool ParseThreadCount(std::u16string_view value, int* threads);

// Every option the program takes, help forms aside.
std::span<const OptionRule> OptionRules();

// Whether `arg` asks for the usage text: "-h…", "-?…", "--help", and on
// Windows also "/h…" and "/?…".
bool AsksForHelp(std::u16string_view arg);

// Applies `arg` to `options` if it is an option and returns true; false for a
// path.
bool ApplyOption(std::u16string_view arg, CommandOptions& options);

// For an argument that is a value option typed without its "=" ("-outputfile"
// alone, any case), the option's name with the "=" ("-outputfile="); empty
// otherwise. Such an argument is taken as a path, so its value is lost.
// An option whose values are checked ("-threads=") has no such form: its
// bare name is a path like any other word.
std::u16string_view OptionMissingValue(std::u16string_view arg);

}  // namespace orvane
