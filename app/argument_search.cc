#include "app/argument_search.h"

#include <memory>
#include <string>

#include "app/argument_scope.h"
#include "app/path_text.h"
#include "platform/wildcard.h"

namespace orvane {
namespace {

void ReportUnableToLocate(Console& console, COrvane& checker, std::u16string_view path) {
  checker.WaitForHashes();
  console.Text(u"\nUnable to locate \"");
  console.Path(path);
  console.Text(u"\"\n");
}

// Whether `absolute` is a pattern (a wildcard in its last component) whose
// folder exists and can be listed.
bool PatternFolderListed(std::u16string_view absolute, Platform& platform) {
  const PathParts parts = platform.SplitPath(absolute);
  if (!HasWildcard(parts.name + parts.extension)) return false;
  std::unique_ptr<DirSearch> listing;
  return platform.ListDirectory(parts.drive + parts.directory, &listing) == IoStatus::kOk;
}

// Starts the search of an absolute argument. A root, or a path typed with
// a trailing separator, is searched as a pattern over everything it holds;
// `contents` (when given) says whether it was.
std::unique_ptr<DirSearch> StartArgumentSearch(std::u16string_view absolute, Platform& platform,
                                               bool* contents = nullptr) {
  if (contents) *contents = false;
  std::unique_ptr<DirSearch> search = platform.StartSearch(absolute);
  if (search) return search;
  const std::u16string pattern = ContentsPattern(absolute);
  if (!pattern.empty()) search = platform.StartSearch(pattern);
  if (contents) *contents = search != nullptr;
  return search;
}

}  // namespace

bool ArgumentExists(std::u16string_view arg, Platform& platform) {
  std::u16string absolute;
  return platform.MakeAbsolute(arg, &absolute) && StartArgumentSearch(absolute, platform);
}

bool SearchArgument(std::u16string_view arg, Platform& platform, Console& console,
                    COrvane& checker) {
  std::u16string absolute;
  if (!platform.MakeAbsolute(arg, &absolute)) {
    ReportUnableToLocate(console, checker, arg);
    return false;
  }
  bool searched_contents = false;
  std::unique_ptr<DirSearch> search = StartArgumentSearch(absolute, platform, &searched_contents);
  if (!search) {
    // A pattern that matches nothing in a folder that was listed has
    // looked at its scope and found it empty: the old rows there are
    // gone. One whose folder is missing or unreadable judges nothing.
    if (PatternFolderListed(absolute, platform)) checker.SetInputFileStatusses(absolute);
    ReportUnableToLocate(console, checker, absolute);
    return false;
  }
  // Only an argument that was found judges the old rows in its scope: one
  // that cannot be located (an unplugged drive) leaves them as they were.
  checker.SetInputFileStatusses(absolute);
  const PathParts parts = platform.SplitPath(absolute);
  const std::u16string base = parts.drive + parts.directory;
  // A search over a folder's entries (a pattern, a root) meets folders found
  // in `base`; a search for one path meets the argument itself, which may lie
  // on any file system.
  const bool lists_base = searched_contents || HasWildcard(parts.name + parts.extension);
  DirEntry entry;
  while (search->Next(&entry)) {
    if (entry.kind == EntryKind::kOther) continue;
    if (entry.kind == EntryKind::kDirectory && IsDotName(entry.name)) continue;
    const std::u16string path = JoinPath(base, entry.name);
    if (checker.Excluded(entry.name, path)) continue;
    if (entry.kind == EntryKind::kFile) {
      checker.GetHashFromFile(path, entry.size);
    } else if (entry.kind == EntryKind::kDirectoryLink) {
      checker.SkipLinkedDirectory(path);
    } else if (!lists_base || !checker.OnOtherFileSystem(base, path)) {
      checker.GetHashFromDirectory(path);
    }
  }
  return true;
}

}  // namespace orvane
