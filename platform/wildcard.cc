#include "platform/wildcard.h"

#include <cstddef>

namespace orvane {

bool HasWildcard(std::u16string_view text) {
  return text.find_first_of(u"*?") != std::u16string_view::npos;
}

// Greedy matching: each "*" first takes nothing, and when the rest fails to
// match, the most recent "*" takes one more code unit and the rest is tried
// again. Going back only to the most recent "*" is enough, because whatever an
// earlier "*" would take in addition the later one can take as well; this
// keeps the work within len(pattern) * len(name) steps.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
  constexpr std::size_t kNone = std::u16string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNone;   // position of the most recent "*" in the pattern
  std::size_t star_name = 0;  // where the name stood when that "*" was reached
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != kNone) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace orvane
