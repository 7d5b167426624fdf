#include "platform/posix/path_rules.h"

#include <utility>

#include "platform/path_parts.h"

namespace orvane {
namespace {

// Appends the components of `text` to `result`, which holds "/" or an
// absolute path without a trailing "/", folding "." and "..".
void AppendComponents(std::u16string_view text, std::u16string* result) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(u'/', start);
    if (stop == std::u16string_view::npos) stop = text.size();
    const std::u16string_view component = text.substr(start, stop - start);
    start = stop + 1;
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      // Each code unit is removed at most once, so the whole fold stays linear.
      const std::size_t slash = result->rfind(u'/');
      result->resize(slash == 0 ? 1 : slash);
      continue;
    }
    if (result->back() != u'/') result->push_back(u'/');
    result->append(component);
  }
}

}  // namespace

bool FoldAbsolutePath(std::u16string_view cwd, std::u16string_view path, std::size_t limit,
                      std::u16string* out) {
  if (path.empty()) return false;
  std::u16string result;
  result.reserve((path.front() == u'/' ? 0 : cwd.size() + 1) + path.size() + 1);
  result.push_back(u'/');
  if (path.front() != u'/') AppendComponents(cwd, &result);
  AppendComponents(path, &result);
  if (path.back() == u'/' && result.back() != u'/') result.push_back(u'/');
  if (result.size() >= limit) return false;
  *out = std::move(result);
  return true;
}

PathParts SplitPosixPath(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  const std::size_t name_start = slash == std::u16string_view::npos ? 0 : slash + 1;
  PathParts parts;
  parts.directory = path.substr(0, name_start);
  SplitLastComponent(path.substr(name_start), &parts);
  return parts;
}

}  // namespace orvane
