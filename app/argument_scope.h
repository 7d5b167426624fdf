// The scope of one command-line argument: exactly the paths that its search
// would hash if a file were there. Rows of the earlier log in scope are
// judged by this run; every other row is carried over unchanged.
//
// With A the absolute argument, x and y single components and "..." one or
// more components, a path is in scope when it has one of these forms:
//
//   argument                              without -subdirs    with -subdirs, also
//   A, no wildcard or trailing separator  A; A/x              A/...
//   A ending in the separator (a root)    Ax; Ax/y            A...
//   pattern D/P (wildcard in P only)      D/x; D/x/y          D/x/...   (x matching P)
//   wildcard in a directory component     nothing             nothing   (Windows)
//
// On POSIX "*" and "?" in a directory component are ordinary characters of
// that directory's name, for the search and the scope alike: the rows above
// apply with the directory taken literally.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane {

// The pattern that searches everything `absolute` holds, for an argument that
// is a root or was typed with a trailing separator (the form "A ending in the
// separator" above): A followed by "*", with one separator between. Empty
// when the pattern would not fit the path limit.
std::u16string ContentsPattern(std::u16string_view absolute);

class ArgumentScope {
 public:
  // `platform` supplies the pattern rules and must outlive this object.
  ArgumentScope(std::u16string_view absolute, bool subdirs, Platform& platform);

  // Every path in scope begins with this text; empty when nothing is.
  const std::u16string& prefix() const { return prefix_; }

  bool Contains(std::u16string_view path) const;

  // The folder, ending in a separator, whose entries the argument's search
  // names: A's folder for A itself, the pattern's folder, or A when it ends
  // in the separator. Empty when nothing is in scope.
  const std::u16string& search_base() const { return search_base_; }

 private:
  enum class Form { kNothing, kEntry, kDirectoryContents, kPattern };

  Platform& platform_;
  Form form_ = Form::kNothing;
  bool subdirs_ = false;
  std::u16string prefix_;
  std::u16string search_base_;
  std::u16string entry_;    // kEntry: A
  std::u16string pattern_;  // kPattern: P
};

}  // namespace orvane
