/*
 * Sorts each typed pattern into a name pattern or a path pattern and tests entries and old rows
 * against them with the platform's matcher. Add normalises separators and makes path patterns
 * absolute; ExcludesRow reuses ExcludesEntry on each component of a row's path below its base.
 */
#include "app/exclusions.h"

#include "platform/wildcard.h"

namespace orvane {

void Exclusions::Add(std::u16string_view typed) {
  if (typed.empty()) return;
  std::u16string pattern(typed);
  // Arguments may be typed with "/" where the separator is another one.
  for (char16_t& unit : pattern) {
    if (unit == u'/') unit = kPathSeparator;
  }
  // Checked after the "/" conversion: "*.tmp" becomes a name pattern, "build/out" a path pattern.
  if (pattern.find(kPathSeparator) == std::u16string::npos) {
    names_.push_back(std::move(pattern));
    return;
  }
  // An entry's path never ends in a separator.
  while (pattern.size() > 1 && pattern.back() == kPathSeparator) pattern.pop_back();
  std::u16string absolute;
  // A leading wildcard keeps the pattern as typed; when MakeAbsolute fails it is kept too.
  if (!HasWildcard(pattern.substr(0, 1)) && platform_.MakeAbsolute(pattern, &absolute)) {
    while (absolute.size() > 1 && absolute.back() == kPathSeparator) absolute.pop_back();
    pattern = std::move(absolute);
  }
  paths_.push_back(std::move(pattern));
}

bool Exclusions::ExcludesEntry(std::u16string_view name, std::u16string_view path) const {
  for (const std::u16string& pattern : names_) {
    if (platform_.MatchesPattern(pattern, name)) return true;
  }
  for (const std::u16string& pattern : paths_) {
    if (platform_.MatchesPattern(pattern, path)) return true;
  }
  return false;
}

bool Exclusions::ExcludesRow(std::u16string_view path, std::u16string_view base) const {
  if (empty() || path.size() <= base.size()) return false;
  std::size_t start = base.size();
  while (start < path.size()) {
    std::size_t end = path.find(kPathSeparator, start);
    if (end == std::u16string_view::npos) end = path.size();
    // end > start skips empty components from doubled separators. With base "/a/" and path
    // "/a/b/c", this tests "b" at "/a/b", then "c" at "/a/b/c".
    if (end > start && ExcludesEntry(path.substr(start, end - start), path.substr(0, end))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace orvane
