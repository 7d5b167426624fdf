#include "app/options.h"

#include "platform/platform.h"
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
};

}  // namespace

std::span<const OptionRule> OptionRules() { return kRules; }

bool AsksForHelp(std::u16string_view arg) {
  if (CompareNoCaseN(arg, u"-h", 2) == 0 || CompareNoCaseN(arg, u"-?", 2) == 0) return true;
  for (const std::u16string_view prefix : kExtraHelpPrefixes) {
    if (CompareNoCaseN(arg, prefix, 2) == 0) return true;
  }
  return CompareNoCase(arg, u"--help") == 0;
}

bool ApplyOption(std::u16string_view arg, CommandOptions& options) {
  for (const OptionRule& rule : kRules) {
    if (rule.name.back() == u'=') {
      if (CompareNoCaseN(arg, rule.name, rule.name.size()) == 0) {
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
    if (rule.name.back() == u'=' && arg.size() + 1 == rule.name.size() &&
        CompareNoCaseN(arg, rule.name, arg.size()) == 0) {
      return rule.name;
    }
  }
  return {};
}

}  // namespace orvane
