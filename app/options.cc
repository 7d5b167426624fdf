/*
 * Matches each argument against a table of rules, walked in order. A name ending in "=" matches as
 * a case-free prefix and hands on the rest of the argument as its value, provided the rule's
 * accepts check, if it has one, takes that value. Any other name must match the whole argument.
 * The help forms are tried only when no rule matches, and failing those the argument is a path.
 */
#include "app/options.h"

#include <algorithm>

#include "platform/platform.h"
#include "support/ascii.h"
#include "support/string_helpers.h"

namespace orvane {
namespace {

constexpr OptionRule kRules[] = {
    {u"-inputfile=",
     [](CommandOptions& o, std::u16string_view value) {
       o.has_input = true;
       o.input_file = value;
     }},
    {u"-outputfile=",
     [](CommandOptions& o, std::u16string_view value) {
       o.has_output = true;
       o.output_file = value;
     }},
    {u"-subdirs", [](CommandOptions& o, std::u16string_view) { o.subdirs = true; }},
    {u"-showchanged", [](CommandOptions& o, std::u16string_view) { o.show_changed = true; }},
    {u"-showdeleted", [](CommandOptions& o, std::u16string_view) { o.show_deleted = true; }},
    {u"-showdouble", [](CommandOptions& o, std::u16string_view) { o.show_double = true; }},
    {u"-shownew", [](CommandOptions& o, std::u16string_view) { o.show_new = true; }},
    {u"-exclude=",
     [](CommandOptions& o, std::u16string_view value) { o.excludes.emplace_back(value); }},
    {u"-onefilesystem", [](CommandOptions& o, std::u16string_view) { o.one_file_system = true; }},
    {u"-showmoved", [](CommandOptions& o, std::u16string_view) { o.show_moved = true; }},
    {u"-strict", [](CommandOptions& o, std::u16string_view) { o.strict = true; }},
    {u"-summary", [](CommandOptions& o, std::u16string_view) { o.summary = true; }},
    {u"-quiet", [](CommandOptions& o, std::u16string_view) { o.quiet = true; }},
    {u"-version", [](CommandOptions& o, std::u16string_view) { o.version = true; }},
    {u"--version", [](CommandOptions& o, std::u16string_view) { o.version = true; }},
    {u"-threads=",
     [](CommandOptions& o, std::u16string_view value) { ParseThreadCount(value, &o.threads); },
     [](std::u16string_view value) {
       // Parses into a local, so checking a value never changes the options.
       int threads = 0;
       return ParseThreadCount(value, &threads);
     }},
};

}  // namespace

std::span<const OptionRule> OptionRules() { return kRules; }

bool ParseThreadCount(std::u16string_view value, int* threads) {
  if (value.empty()) return false;
  int count = 0;
  for (const char16_t unit : value) {
    if (!IsAsciiDigit(unit)) return false;
    // Capping at kMaxThreads + 1 at each digit keeps the int from overflowing: "99999999999" stays
    // at 257 and ends as 256.
    count = std::min(count * 10 + (unit - u'0'), kMaxThreads + 1);
  }
  // Zeros alone, such as "0" or "000", are refused; "007" gives 7.
  if (count < 1) return false;
  *threads = std::min(count, kMaxThreads);
  return true;
}

bool AsksForHelp(std::u16string_view arg) {
  if (CompareNoCaseN(arg, u"-h", 2) == 0 || CompareNoCaseN(arg, u"-?", 2) == 0) return true;
  for (const std::u16string_view prefix : kExtraHelpPrefixes) {
    if (CompareNoCaseN(arg, prefix, 2) == 0) return true;
  }
  return CompareNoCase(arg, u"--help") == 0;
}

bool ApplyOption(std::u16string_view arg, CommandOptions& options) {
  for (const OptionRule& rule : kRules) {
    // A refused value does not stop the walk: "-threads=abc" tries the other rules and the help
    // forms, then is a path.
    if (rule.name.back() == u'=') {
      if (CompareNoCaseN(arg, rule.name, rule.name.size()) == 0 &&
          (!rule.accepts || rule.accepts(arg.substr(rule.name.size())))) {
        // The value may be empty: "-outputfile=" sets has_output with an empty name.
        rule.apply(options, arg.substr(rule.name.size()));
        return true;
      }
    } else if (CompareNoCase(arg, rule.name) == 0) {
      rule.apply(options, {});
      return true;
    }
  }
  if (!AsksForHelp(arg)) return false;
  options.help = true;
  return true;
}

std::u16string_view OptionMissingValue(std::u16string_view arg) {
  for (const OptionRule& rule : kRules) {
    // For example, "-OutputFile" is one character shorter than "-outputfile=" and matches it in
    // all of its characters. Checked rules are skipped, so "-threads" gives empty.
    if (rule.name.back() == u'=' && !rule.accepts && arg.size() + 1 == rule.name.size() &&
        CompareNoCaseN(arg, rule.name, arg.size()) == 0) {
      return rule.name;
    }
  }
  return {};
}

}  // namespace orvane
