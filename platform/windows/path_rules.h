// How Windows paths are spelled, made plain and taken apart, as pure text
// operations that never touch the file system: they build and run on every
// platform, so that their tests and the fuzz target run everywhere. The
// Windows layer (windows_platform.cc) joins them to the system calls.
//
// This program spells an absolute path plainly: a drive ("X:\...") or a
// share ("\\server\share...") followed by names, "\" between them and at
// most at the end, with no "." or ".." among them and no "/". A path may
// also come with a device prefix: "\\?\", which the system takes literally
// (the dots and blanks that end a name stay, "con" is a file), or "\\.\",
// the device namespace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane {

// The longest Windows path, terminator included, in UTF-16 code units.
inline constexpr std::size_t kWindowsPathLimit = 260;

// "\" and "/" both separate names.
bool IsWindowsSeparator(char16_t unit);

// Whether `path` starts with "\\?\" or "\\.\".
bool HasWindowsDevicePrefix(WStringView path);

// Whether `path` is spelled as this program spells absolute paths (above).
// MakeAbsolute gives paths this spelling, and joining an entry's name from a
// listing keeps it.
bool IsPlainWindowsPath(WStringView path);

// The text of `path` for a Win32 call, which reads up to the first NUL. A
// plain path goes in its "\\?\" form ("\\?\UNC\" for a share), which the
// system takes literally: a listing's entry is reached under its exact name,
// so a name ending in a dot or a blank is that name and not the one Windows
// trims it to, and "con" or "nul.txt" is a file and not a device. Any other
// text (a relative name, a device, a path that has a prefix already) goes as
// it is, to be read by the system's own rules. Returns false for a path
// holding a NUL of its own: no file has such a name, and the call would
// silently see a shorter path.
bool WindowsCallText(WStringView path, WString* text);

// The name to hand to a Win32 call for the absolute path `path` as the
// system's full-path rules spell it: the path itself while it fits
// kWindowsPathLimit or has a device prefix already, else its "\\?\" form,
// which the calls take at any length.
WString ForWindowsCall(const WString& path);

// The plain spelling of a drive or share path written with "\\?\": "\\?\X:\..."
// is "X:\...", and "\\?\UNC\server\share\..." is "\\server\share\...". "."
// and ".." are folded as the plain form folds them (never above the drive or
// the share), "/" is read as "\" and repeated separators are collapsed; a
// trailing separator stays, and so do the dots and blanks that end a name,
// since naming them is what the prefix is for. False, leaving `plain` as it
// was, for a path without that prefix, for the other "\\?\" forms (a volume
// name, a share without its name, say) and for a share path that has no
// plain spelling (a server named "..").
bool FoldLiteralWindowsPath(WStringView path, WString* plain);

// Drops the device prefix that the system's full-path rules keep: "\\.\X:\..."
// (or "\\?\X:\...") becomes "X:\...", "\\.\UNC\..." becomes "\\...". Other
// text stays as it is.
void DropWindowsDevicePrefix(WString* full);

// Takes a Windows path apart. The drive is "X:" where the path starts with a
// letter and a colon, and empty otherwise: a share path ("\\server\share\...")
// keeps its whole start in `directory`, which is all that forming child paths
// needs. Both "\" and "/" end the directory. The name and extension are
// split as on POSIX (platform/path_parts.h). drive + directory + name +
// extension gives back `path` exactly.
PathParts SplitWindowsPath(WStringView path);

// What a search for one path (Platform::StartSearch) asks the system for.
struct WindowsSearch {
  WStringView last;      // the path's last component
  bool pattern = false;  // whether `last` holds "*" or "?"
  // The path itself, or for a pattern its directory followed by "*": the
  // whole directory is listed and each name matched by the program's rule.
  WString target;
};

// Fills `search` for `path`. False for a path that names no entry to find:
// the empty path, one ending in a separator, a bare drive ("X:" names the
// drive's current directory) and a last component "." or ".." (which the
// system finds under the directory's own name, which the caller would join
// to the directory once more).
bool PlanWindowsSearch(WStringView path, WindowsSearch* search);

// Whether `name` matches `pattern` by the rules of FindFirstFileExW as Wine
// applies them: "*" and "?" over code units (platform/wildcard.h), and a
// pattern whose rest holds only "." and "*" once the name is used up matches
// (so "*.*" matches every name, "foo.*" matches "foo"). Code units compare
// exactly: the caller upper-cases both texts first.
bool MatchWindowsPattern(WStringView pattern, WStringView name);

}  // namespace orvane
