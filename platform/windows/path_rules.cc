/*
 * Windows path rules: which paths are plain drive or UNC paths, when to add the literal prefix
 * "\\?\" before a system call, how to fold a prefixed path back to its plain spelling, and how to
 * split paths and plan directory searches. IsPlainWindowsPath is the shared test; WindowsCallText
 * prefixes only what it accepts, and FoldLiteralWindowsPath gives up on any result it rejects.
 */
#include "platform/windows/path_rules.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/path_parts.h"
#include "platform/wildcard.h"

namespace orvane {
namespace {

bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

// "UNC" in any letter case, then a separator.
bool StartsWithUnc(WStringView text) {
  return text.size() >= 4 && (text[0] == u'U' || text[0] == u'u') &&
         (text[1] == u'N' || text[1] == u'n') && (text[2] == u'C' || text[2] == u'c') &&
         IsWindowsSeparator(text[3]);
}

}  // namespace

bool IsWindowsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool HasWindowsDevicePrefix(WStringView path) {
  return path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\");
}

bool IsPlainWindowsPath(WStringView path) {
  if (path.find(u'/') != WStringView::npos) return false;
  std::size_t start;
  int names_required = 0;
  // A bare "C:\" has no names and passes, since no names are required after a drive.
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == u':' && path[2] == u'\\') {
    start = 3;
  } else if (path.size() >= 3 && path.starts_with(u"\\\\") && path[2] != u'?' && path[2] != u'.' &&
             path[2] != u'\\') {
    start = 2;
    names_required = 2;  // the server and the share
  } else {
    return false;
  }
  int names = 0;
  while (start < path.size()) {
    // Find gives npos after the last name, which min clamps to the end; a trailing separator
    // leaves start at the end, so no empty name is seen.
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    const WStringView name = path.substr(start, end - start);
    // An empty name is only allowed as the trailing separator of a drive
    // path or after the share.
    if (name.empty() || name == u"." || name == u"..") return false;
    ++names;
    start = end + 1;
  }
  // "\\srv" alone has one name and fails.
  return names >= names_required;
}

bool WindowsCallText(WStringView path, WString* text) {
  // Windows calls take NUL-terminated text, so an embedded NUL would cut the path short.
  if (path.find(u'\0') != WStringView::npos) return false;
  // Relative paths, paths with "/", prefixed paths and paths with "." or ".." names pass
  // unchanged, because the literal prefix stops the system from resolving those.
  if (!IsPlainWindowsPath(path)) {
    text->assign(path);
  } else if (path.starts_with(u"\\\\")) {
    *text = u"\\\\?\\UNC\\";
    // "\\srv\share\f" becomes "\\?\UNC\srv\share\f".
    text->append(path.substr(2));
  } else {
    *text = u"\\\\?\\";
    text->append(path);
  }
  return true;
}

WString ForWindowsCall(const WString& path) {
  // Unlike WindowsCallText, this checks only the length and an existing prefix, not whether the
  // path is plain.
  if (path.size() < kWindowsPathLimit || HasWindowsDevicePrefix(path)) return path;
  if (path.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + path.substr(2);
  return u"\\\\?\\" + path;
}

bool FoldLiteralWindowsPath(WStringView path, WString* plain) {
  if (!path.starts_with(u"\\\\?\\")) return false;
  WStringView rest = path.substr(4);
  WString root;
  std::vector<WStringView> names;
  std::size_t fixed = 0;  // names that ".." cannot remove
  if (rest.size() >= 3 && IsAsciiLetter(rest[0]) && rest[1] == u':' &&
      IsWindowsSeparator(rest[2])) {
    root = rest.substr(0, 3);
    // A "/" after the drive letter becomes "\".
    root[2] = u'\\';
    rest.remove_prefix(3);
  } else if (StartsWithUnc(rest)) {
    root = u"\\\\";
    rest.remove_prefix(4);
    fixed = 2;
  } else {
    return false;
  }
  // Read before the loop, because the loop consumes rest.
  const bool trailing = !rest.empty() && IsWindowsSeparator(rest.back());
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsWindowsSeparator(rest[end])) ++end;
    const WStringView name = rest.substr(0, end);
    // The min keeps the removal within the view when the last name has no separator after it.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (names.size() < fixed) {
      if (name.empty()) return false;
      names.push_back(name);
    } else if (name == u"..") {
      // ".." at the drive root or above the share is dropped: "\\?\C:\a\..\..\b" folds to "C:\b".
      if (names.size() > fixed) names.pop_back();
    } else if (!name.empty() && name != u".") {
      names.push_back(name);
    }
  }
  // "\\?\UNC\srv" lacks the share and fails.
  if (names.size() < fixed) return false;
  WString folded = std::move(root);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) folded += u'\\';
    folded += names[i];
  }
  // "\\?\C:\a\" keeps its trailing separator as "C:\a\"; the check on back() stops a second one
  // after a bare root.
  if (trailing && !names.empty() && folded.back() != u'\\') folded += u'\\';
  // A server named "." or "..", or one whose name starts like a prefix
  // ("\\?\UNC\?x\share"), has no plain spelling.
  if (!IsPlainWindowsPath(folded)) return false;
  *plain = std::move(folded);
  return true;
}

void DropWindowsDevicePrefix(WString* full) {
  if (!HasWindowsDevicePrefix(*full)) return;
  const WStringView rest = WStringView(*full).substr(4);
  // Only drive and UNC forms written with "\" lose the prefix; other device paths stay whole.
  if (rest.size() >= 3 && IsAsciiLetter(rest[0]) && rest[1] == u':' && rest[2] == u'\\') {
    full->erase(0, 4);
  } else if (StartsWithUnc(rest) && rest[3] == u'\\') {
    // The eight units "\\?\UNC\" become "\\": "\\?\UNC\srv\x" gives "\\srv\x".
    full->replace(0, 8, u"\\\\");
  }
}

PathParts SplitWindowsPath(WStringView path) {
  PathParts parts;
  std::size_t start = 0;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
    parts.drive = path.substr(0, 2);
    start = 2;
  }
  const std::size_t separator = path.find_last_of(u"\\/");
  const std::size_t name_start =
      separator == WStringView::npos || separator < start ? start : separator + 1;
  parts.directory = path.substr(start, name_start - start);
  SplitLastComponent(path.substr(name_start), &parts);
  return parts;
}

bool PlanWindowsSearch(WStringView path, WindowsSearch* search) {
  // A trailing separator or a bare drive leaves no last name to search for.
  if (path.empty() || IsWindowsSeparator(path.back())) return false;
  if (path.size() == 2 && IsAsciiLetter(path[0]) && path[1] == u':') return false;
  const std::size_t separator = path.find_last_of(u"\\/");
  const WStringView last = separator == WStringView::npos ? path : path.substr(separator + 1);
  if (last == u"." || last == u"..") return false;
  search->last = last;
  search->pattern = HasWildcard(last);
  search->target =
      search->pattern ? WString(path.substr(0, path.size() - last.size())) + u"*" : WString(path);
  return true;
}

bool MatchWindowsPattern(WStringView pattern, WStringView name) {
  // After each failure a trailing "." or "*" is dropped and the match is tried again: "*." fails
  // on "readme", then "*" matches; "x.*" matches "x" after two drops.
  for (std::size_t end = pattern.size();; --end) {
    if (MatchWildcard(pattern.substr(0, end), name)) return true;
    if (end == 0 || (pattern[end - 1] != u'.' && pattern[end - 1] != u'*')) return false;
  }
}

}  // namespace orvane
