// The operating-system layer. The checker reaches files, directories and the
// console only through `Platform`; each operating system supplies one
// implementation (posix/ now), picked by the build. The interface is abstract
// so that tests can wrap it and make a chosen call fail (see
// forwarding_platform.h).
//
// All text is UTF-16 code units. On POSIX a file name's bytes are decoded as
// UTF-8 and every byte that is not part of a valid sequence becomes the lone
// surrogate U+DC80 + (byte - 0x80), so any name survives the round trip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/case_fold.h"
#include "support/file_source.h"
#include "support/thread_starter.h"

namespace orvane {

using WString = std::u16string;
using WStringView = std::u16string_view;

// How paths compare: Windows file systems ignore letter case ("C:\A.txt" and
// "c:\a.txt" are one file), POSIX ones do not. Sorting and every search of
// paths use the same rule.
//
// Whether a name may hold "*" and "?": no Windows name does, so there a path
// with a wildcard before its last component names nothing, while on POSIX
// they are ordinary characters of a directory's name.
//
// The switches that ask for help besides "-h", "-?" and "--help", matched as
// those are by their first two characters in any letter case: Windows
// programs also take "/h" and "/?", which on POSIX are paths.
#ifdef _WIN32
// Longest path, terminator included, in UTF-16 code units.
inline constexpr std::size_t kPathLimit = 260;
inline constexpr char16_t kPathSeparator = u'\\';
inline constexpr Collation kPathCollation = Collation::kIgnoreCase;
inline constexpr bool kNamesMayHoldWildcards = false;
inline constexpr std::array<std::u16string_view, 2> kExtraHelpPrefixes = {u"/h", u"/?"};
#else
inline constexpr std::size_t kPathLimit = 4096;
inline constexpr char16_t kPathSeparator = u'/';
inline constexpr Collation kPathCollation = Collation::kExact;
inline constexpr bool kNamesMayHoldWildcards = true;
inline constexpr std::array<std::u16string_view, 0> kExtraHelpPrefixes = {};
#endif

enum class EntryKind {
  kFile,       // a regular file, or a symbolic link to one (size of the target)
  kDirectory,  // a directory (on POSIX a link to one only when an argument names it)
  kOther,      // anything that holds no content to guard: never opened
  // A symbolic link to a directory (a junction on Windows) met in a listing
  // or a pattern search: never entered, so nothing below it is looked at.
  kDirectoryLink,
};

struct DirEntry {
  EntryKind kind = EntryKind::kOther;
  int64_t size = 0;  // bytes, for kFile; -1 when the listing does not know it yet
  WString name;      // the last component only
};

// A path taken apart. `drive` is empty where the platform has no drives;
// `directory` runs from the start to the last separator, inclusive.
struct PathParts {
  WString drive;
  WString directory;
  WString name;       // the last component without its extension
  WString extension;  // from the last "." of the last component on, or empty
};

// An open directory search or listing. Entries come in the platform's order.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // Fills `entry` and returns true, or returns false after the last entry.
  virtual bool Next(DirEntry* entry) = 0;
};

// A file being written as the replacement of another. Nothing is visible
// under the final name until Commit succeeds; destroying the object without
// a successful Commit leaves the old file exactly as it was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `size` bytes or returns false.
  virtual bool Write(const void* data, std::size_t size) = 0;
  // Makes the written bytes durable and puts them under the final name.
  // Returns false on any failure; the old file is then untouched.
  virtual bool Commit() = 0;
};

// The writer's lock of a log, held until the object is destroyed or the
// process ends, however it ends.
class LogLock {
 public:
  virtual ~LogLock() = default;
  // The lock file's identity, so that a run never hashes it.
  virtual FileId Identity() const = 0;
};

enum class LockStatus {
  kLocked,  // the lock is held
  kBusy,    // another process holds it (only when not asked to wait)
  kNone,    // no lock can be had or is needed: the run goes on without one
};

class Platform : public FileOpener, public ThreadStarter {
 public:
  ~Platform() override = default;

  // Makes `path` absolute against the current directory, folding "." and
  // ".." and repeated separators, keeping a trailing separator and the
  // letters as typed; symbolic links are not resolved and the path need not
  // exist. Fails for the empty text and when the result does not fit
  // kPathLimit (terminator included).
  virtual bool MakeAbsolute(WStringView path, WString* absolute) = 0;

  // Whether `name` (one path component) matches `pattern` ("*" and "?") by
  // the rules that StartSearch applies.
  virtual bool MatchesPattern(WStringView pattern, WStringView name) = 0;

  // Takes an absolute path apart; see PathParts.
  virtual PathParts SplitPath(WStringView path) = 0;

  // Starts a search. A path without wildcards yields exactly the entry it
  // names (following a symbolic link); a pattern, with "*" and "?" in its
  // last component only, yields every matching entry of its directory, "."
  // and ".." included where they match, classified without following links.
  // Returns null when the search finds nothing: a missing path, a pattern
  // without a match, a path ending in a separator, and a root.
  virtual std::unique_ptr<DirSearch> StartSearch(WStringView path_or_pattern) = 0;

  // Lists every entry of `directory` (an absolute path), "." and ".."
  // included, classified without following symbolic links except that a link
  // to a regular file is reported as a file of its target's size and a link
  // to a directory as kDirectoryLink. A link whose target exists but cannot
  // be reached (permission denied) is reported as a file, which then fails
  // to open; a link that leads nowhere is kOther. A regular
  // file's size may be left at -1, to be taken when the file is opened
  // (InputFile::Size).
  // kNotFound when the directory no longer exists, kFailed when it exists but
  // cannot be entered or listed.
  virtual IoStatus ListDirectory(WStringView directory, std::unique_ptr<DirSearch>* listing) = 0;

  // OpenForRead (from FileOpener): see support/file_source.h.

  // Opens for reading a file by a name as the user typed it (a log named on
  // the command line), the way the system's own programs read such a name.
  // On Windows the name is first made absolute by the system's full-path
  // rules, which drop the dots and blanks that end a name (MakeAbsolute
  // gives a path that OpenForRead takes literally); the name as typed is
  // read when those rules cannot make it or the result names nothing.
  // Elsewhere it is OpenForRead of the name. Not virtual: it is made of
  // MakeAbsolute and OpenForRead, so a wrapper that makes those fail sees
  // every call.
  IoStatus OpenTypedForRead(WStringView typed, std::unique_ptr<InputFile>* file);

  // Starts writing a replacement for `path`: a new file beside it (beside the
  // final target when `path` is a symbolic link). An existing output that is
  // not a regular file (a device, a FIFO) is written in place instead. The
  // new file is readable by its owner only while it is written; it takes the
  // replaced file's permissions (and, where the process may set them, its
  // owner and group), or those of any new file, before it is put in place.
  // It never outlives the process: where the system allows it has no name
  // until Commit, and it is removed when the process is interrupted or
  // terminated by a signal (Ctrl-C on Windows). Its name, if it gets one,
  // is one that IsOwnTempName accepts. kFailed, before anything is written,
  // for a file that nobody may write (no write permission at all).
  virtual IoStatus OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) = 0;

  // Whether OpenForReplace could start a replacement of `path` now, found
  // by starting one and dropping it, so that nothing is left behind and an
  // existing file stays exactly as it was. True as well, without any test,
  // for an existing output that is not a regular file or a directory (a
  // device, a FIFO): that is written in place, and opening it may already
  // be seen by whatever is at its other end.
  virtual bool CanReplace(WStringView path) = 0;

  // Takes the writer's lock of the log `path`, so that two runs never
  // rewrite one log at once: an advisory lock on the file named like the
  // log with ".lock" added, beside the file the log's symbolic links lead
  // to. The lock file is created when missing and left in place. With
  // `wait` the call blocks until the lock is free; without, it returns kBusy
  // at once while another process holds it. kNone for a log that is not a
  // regular file (a device, a FIFO) and when the lock file cannot be made
  // or locked (a folder nobody may write: the log cannot be written either).
  virtual LockStatus LockLog(WStringView path, bool wait, std::unique_ptr<LogLock>* lock) = 0;

  // The identity of the file at `path`, following symbolic links. False
  // when nothing is there or it cannot be learnt.
  virtual bool Identify(WStringView path, FileId* id) = 0;

  // True when both paths name one existing file (the same object, whatever
  // the names). False when either does not exist. Built on Identify, so
  // that a test's wrapper sees both calls.
  bool SameFile(WStringView a, WStringView b) {
    FileId first;
    FileId second;
    return Identify(a, &first) && Identify(b, &second) && first == second;
  }

  // Writes bytes to standard output or standard error, all of them.
  virtual void WriteStdout(std::string_view bytes) = 0;
  virtual void WriteStderr(std::string_view bytes) = 0;
  virtual bool StdoutIsTerminal() = 0;

  // A clock that only moves forward, in milliseconds.
  virtual uint64_t MonotonicMillis() = 0;
};

// Whether `name` (the last component of a path) is the name that
// OpenForReplace gives a new file while it is written: such a file is a
// leftover of a run that could not remove it, never a file to guard.
bool IsOwnTempName(WStringView name);

// The platform this program was built for.
std::unique_ptr<Platform> MakeSystemPlatform();

}  // namespace orvane
