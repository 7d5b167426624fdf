// What "-exclude=PATTERN" leaves out of a run. A pattern without a path
// separator is a name pattern: it excludes every entry whose name matches
// it. One with a separator is a path pattern: it excludes every entry whose
// absolute path matches it, "*" crossing separators there; a path pattern
// that does not begin with a wildcard is made absolute as an argument is.
// Wildcards and letter case follow the platform's own patterns.
//
// An excluded entry is neither hashed nor entered, and the old rows of what
// it holds are carried over unchanged: a run that chose not to look has
// nothing to say about them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvane {

class Exclusions {
 public:
  // `platform` supplies the pattern rules and must outlive this object.
  explicit Exclusions(Platform& platform) : platform_(platform) {}

  void Add(std::u16string_view pattern);
  bool empty() const { return names_.empty() && paths_.empty(); }

  // Whether an entry that a search or the descent met, named `name` at the
  // absolute `path`, is left out.
  bool ExcludesEntry(std::u16string_view name, std::u16string_view path) const;

  // Whether the old row of `path` counts as excluded for an argument whose
  // search names the entries of `base` (which ends in a separator): when
  // the entry at `path` or one of the folders between `base` and it is one
  // that ExcludesEntry leaves out. Only those entries are ones the run meets.
  bool ExcludesRow(std::u16string_view path, std::u16string_view base) const;

 private:
  Platform& platform_;
  std::vector<std::u16string> names_;
  std::vector<std::u16string> paths_;
};

}  // namespace orvane
