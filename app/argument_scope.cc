/*
 * ArgumentScope classifies one absolute argument as a single entry, a folder's contents (trailing
 * separator) or a pattern in its last component. It keeps the prefix that every in-scope path
 * shares. Contains checks that prefix under path collation, then checks the remainder by form and
 * depth. With -subdirs the depth check is dropped.
 */
#include "app/argument_scope.h"

#include <algorithm>

#include "app/path_text.h"
#include "platform/wildcard.h"

namespace orvane {
namespace {

std::size_t CountSeparators(std::u16string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), kPathSeparator));
}

}  // namespace

std::u16string ContentsPattern(std::u16string_view absolute) {
  std::u16string pattern = JoinPath(absolute, u"*");
  // An empty result tells the caller there is no contents search to try.
  if (pattern.size() >= kPathLimit) pattern.clear();
  return pattern;
}

ArgumentScope::ArgumentScope(std::u16string_view absolute, bool subdirs, Platform& platform)
    : platform_(platform), subdirs_(subdirs) {
  if (absolute.empty()) return;
  const std::size_t last = absolute.rfind(kPathSeparator);
  const std::u16string_view directory =
      last == std::u16string_view::npos ? std::u16string_view() : absolute.substr(0, last + 1);
  const std::u16string_view name = absolute.substr(directory.size());
  // Where no name holds "*" or "?" such a path names nothing; elsewhere they
  // are ordinary characters of a folder's name, as the search takes them:
  // only the last component is a pattern.
  if (!kNamesMayHoldWildcards && HasWildcard(directory)) return;
  if (HasWildcard(name)) {
    form_ = Form::kPattern;
    prefix_ = directory;
    pattern_ = name;
  } else if (name.empty()) {
    form_ = Form::kDirectoryContents;
    prefix_ = absolute;
  } else {
    form_ = Form::kEntry;
    entry_ = absolute;
    prefix_ = absolute;
  }
  search_base_ = directory;
}

bool ArgumentScope::Contains(std::u16string_view path) const {
  if (form_ == Form::kNothing || !StartsWithText(path, prefix_, kPathCollation)) return false;
  std::u16string_view rest = path.substr(prefix_.size());
  switch (form_) {
    case Form::kEntry:
      // A itself, or a path below A.
      if (rest.empty()) return true;
      // For prefix "/d/a", "/d/ab" fails here and is not in scope, and "/d/a/" alone is rejected.
      if (rest.front() != kPathSeparator || rest.size() == 1) return false;
      rest.remove_prefix(1);
      return subdirs_ || CountSeparators(rest) == 0;
    case Form::kDirectoryContents:
      // The prefix ends in a separator, so "x" has 0 separators and "x/y" has 1: both are in scope
      // without -subdirs.
      return !rest.empty() && (subdirs_ || CountSeparators(rest) <= 1);
    case Form::kPattern: {
      const std::size_t separator = rest.find(kPathSeparator);
      const std::u16string_view first = rest.substr(0, separator);
      // Only the first component below the pattern's folder must match; deeper components are
      // taken as they are.
      if (first.empty() || !platform_.MatchesPattern(pattern_, first)) return false;
      return subdirs_ || CountSeparators(rest) <= 1;
    }
    case Form::kNothing:
      break;
  }
  return false;
}

}  // namespace orvane
