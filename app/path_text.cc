/*
 * These are text helpers that join and split paths on kPathSeparator alone, without looking at
 * what the text names.
 */
#include "app/path_text.h"

#include "platform/platform.h"
#include "support/string_helpers.h"

namespace orvane {

bool IsDotName(std::u16string_view name) {
  return CompareExact(name, u".") == 0 || CompareExact(name, u"..") == 0;
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string path;
  path.reserve(directory.size() + 1 + name.size());
  path = directory;
  // A separator is added only when the directory does not already end in one, so a root gets no
  // doubled separator, and an empty directory gives a separator and then the name.
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  path += name;
  return path;
}

std::u16string DirectoryPrefix(std::u16string_view directory) { return JoinPath(directory, {}); }

std::u16string_view LastComponent(std::u16string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace orvane
