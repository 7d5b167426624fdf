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
};

// One option: its name as typed ("-subdirs"; "-inputfile=" for one that takes
// a value after the "=") and what it sets.
struct OptionRule {
  std::u16string_view name;
  void (*apply)(CommandOptions& options, std::u16string_view value);
};

// Every option the program takes, help forms aside.
std::span<const OptionRule> OptionRules();

// Whether `arg` asks for the usage text: "-h…", "-?…", "--help", and on
// Windows also "/h…" and "/?…".
bool AsksForHelp(std::u16string_view arg);

// Applies `arg` to `options` if it is an option and returns true; false for a
// path.
bool ApplyOption(std::u16string_view arg, CommandOptions& options);

}  // namespace orvane
