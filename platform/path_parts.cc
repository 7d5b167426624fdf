/*
 * Splits a path's last component at its final dot, keeping any leading dots in the name.
 */
#include "platform/path_parts.h"

#include <algorithm>

namespace orvane {

void SplitLastComponent(WStringView last, PathParts* parts) {
  const std::size_t leading_dots = std::min(last.find_first_not_of(u'.'), last.size());
  std::size_t dot = last.rfind(u'.');
  // For "..x" the dots end at 2 and rfind gives 1, so there is no extension.
  if (dot == WStringView::npos || dot < leading_dots) dot = last.size();
  parts->name = last.substr(0, dot);
  parts->extension = last.substr(dot);
}

}  // namespace orvane
