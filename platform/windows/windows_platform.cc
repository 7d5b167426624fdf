// The Windows implementation of the operating-system layer, on the wide
// (UTF-16) Win32 functions. Every handle is owned by a small RAII type.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/listed_search.h"
#include "platform/platform.h"
#include "platform/temp_name.h"
#include "platform/transfer.h"
#include "platform/wildcard.h"
#include "platform/windows/path_rules.h"
#include "support/utf.h"

namespace orvane {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
static_assert(kPathLimit == kWindowsPathLimit);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle from CreateFileW (or any CloseHandle handle) when it goes
// out of scope. Both null and INVALID_HANDLE_VALUE count as no handle.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    Reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now and reports whether CloseHandle succeeded.
  bool Close() {
    const bool was_valid = valid();
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return was_valid && ::CloseHandle(handle) != 0;
  }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Ends a FindFirstFileExW search when it goes out of scope.
class ScopedFind {
 public:
  explicit ScopedFind(HANDLE handle) : handle_(handle) {}
  ~ScopedFind() {
    if (valid()) ::FindClose(handle_);
  }
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

const wchar_t* Wide(const WString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The absolute form of `path` by GetFullPathNameW, of any length. False for
// the empty path.
bool FullPathName(WStringView path, WString* full) {
  WString text;
  if (path.empty() || !WindowsCallText(path, &text)) return false;
  std::vector<wchar_t> buffer(kPathLimit);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetFullPathNameW(Wide(text), size, buffer.data(), nullptr);
    if (length == 0) return false;
    if (length < size) {
      full->assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
      return true;
    }
    // Too small: `length` is the size needed, terminator included.
    buffer.resize(length);
  }
}

// Where a name of `path` (after its drive or share) is the 8.3 short name of
// an existing entry ("PROGRA~1"), puts the entry's long name in its place, so
// that a file has one spelling whichever of its names was typed. Only names
// holding a "~" are looked up (every short name the system makes has one);
// the others, and the letters of every name, stay as typed. A name that is
// not found ends the lookups: what follows it stays as typed.
void ExpandShortNames(WString* path) {
  if (path->find(u'~') == WString::npos || !IsPlainWindowsPath(*path)) return;
  std::size_t start = 3;
  if (path->starts_with(u"\\\\")) {
    // After the server and the share.
    start = path->find(u'\\', 2);
    start = start == WString::npos ? path->size() : path->find(u'\\', start + 1);
    if (start == WString::npos) return;
    ++start;
  }
  while (start < path->size()) {
    const std::size_t end = std::min(path->find(u'\\', start), path->size());
    const WStringView name = WStringView(*path).substr(start, end - start);
    if (name.find(u'~') != WStringView::npos && !HasWildcard(name)) {
      WString call;
      WIN32_FIND_DATAW data;
      if (!WindowsCallText(WStringView(*path).substr(0, end), &call)) return;
      const HANDLE find = ::FindFirstFileExW(Wide(call), FindExInfoStandard, &data,
                                             FindExSearchNameMatch, nullptr, 0);
      if (find == INVALID_HANDLE_VALUE) return;
      ::FindClose(find);
      const WStringView long_name = reinterpret_cast<const char16_t*>(data.cFileName);
      const WStringView short_name = reinterpret_cast<const char16_t*>(data.cAlternateFileName);
      if (!EqualText(long_name, name, Collation::kIgnoreCase) &&
          EqualText(short_name, name, Collation::kIgnoreCase)) {
        path->replace(start, name.size(), long_name);
        start += long_name.size() + 1;
        continue;
      }
    }
    start = end + 1;
  }
}

// The name of the file open as `handle`, with every link in it resolved, in
// the "\\?\" form the system gives; that form names the file exactly, at any
// length.
bool FinalPathName(HANDLE handle, WString* path) {
  std::vector<wchar_t> buffer(kPathLimit);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), size,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < size) {
      path->assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
      return true;
    }
    buffer.resize(length + 1);
  }
}

bool WriteAll(HANDLE handle, const void* data, std::size_t size) {
  return WriteAllWith(data, size, [handle](const char* bytes, std::size_t count) -> int64_t {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr)) return -1;
    return written;
  });
}

// Opens an existing file or directory without asking for any access, which
// succeeds wherever the object can be named, and follows symbolic links.
ScopedHandle OpenForQuery(const WString& path) {
  return ScopedHandle(::CreateFileW(Wide(path), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Classifies an entry of a listing or of a pattern search, without following
// reparse points: a linked directory (a junction or a symbolic link) is never
// entered, so every descent ends; a file behind a reparse point (a symbolic
// link to a file, say) is a file whose size is taken when it is opened.
DirEntry EntryFromFindData(const WIN32_FIND_DATAW& data) {
  DirEntry entry;
  entry.name = reinterpret_cast<const char16_t*>(data.cFileName);
  const DWORD attributes = data.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = EntryKind::kDirectoryLink;
    } else {
      entry.kind = EntryKind::kFile;
      entry.size = -1;
    }
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = EntryKind::kDirectory;
  } else {
    entry.kind = EntryKind::kFile;
    entry.size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  }
  return entry;
}

// Classifies what the path of a reparse point leads to: a directory, or a
// file with its size; kOther when it leads nowhere.
void ClassifyLinkTarget(const WString& path, DirEntry* entry) {
  entry->kind = EntryKind::kOther;
  entry->size = 0;
  const ScopedHandle handle = OpenForQuery(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) return;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry->kind = EntryKind::kDirectory;
  } else if (::GetFileType(handle.get()) == FILE_TYPE_DISK) {
    entry->kind = EntryKind::kFile;
    entry->size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  }
}

// Reads a search whose first entry is in `data` to its end. False when the
// system reports an error before the last entry.
bool ReadSearch(HANDLE find, WIN32_FIND_DATAW* data, std::vector<DirEntry>* entries) {
  do {
    entries->push_back(EntryFromFindData(*data));
  } while (::FindNextFileW(find, data));
  return ::GetLastError() == ERROR_NO_MORE_FILES;
}

HANDLE FindFirst(const WString& pattern, WIN32_FIND_DATAW* data) {
  return ::FindFirstFileExW(Wide(pattern), FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

// The upper-case form of every code unit, as the file systems compare names:
// one unit at a time, surrogates kept as they are. Should the system refuse
// the text, only ASCII letters are changed.
WString UpperCase(WStringView text) {
  WString upper(text);
  if (text.empty()) return upper;
  const int size = static_cast<int>(text.size());
  const int written = ::LCMapStringEx(
      LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(text.data()), size,
      reinterpret_cast<wchar_t*>(upper.data()), size, nullptr, nullptr, 0);
  const bool mapped = written == size;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsSurrogate(unit)) {
      upper[i] = unit;
    } else if (!mapped) {
      upper[i] = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
    }
  }
  return upper;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

// The named new log that Ctrl-C or Ctrl-Break must not leave behind. The
// handler runs on a thread of its own; the file is open with delete sharing,
// so deleting it while it is open removes it once its handle closes.
std::mutex g_cleanup_mutex;
WString g_cleanup_path;

BOOL WINAPI RemoveTempOnBreak(DWORD event) {
  {
    const std::lock_guard<std::mutex> lock(g_cleanup_mutex);
    if (!g_cleanup_path.empty()) ::DeleteFileW(Wide(g_cleanup_path));
  }
  (void)event;
  return FALSE;  // the default handler ends the process
}

void RemoveOnBreak(const WString& path) {
  static const bool installed = ::SetConsoleCtrlHandler(RemoveTempOnBreak, TRUE) != 0;
  (void)installed;
  const std::lock_guard<std::mutex> lock(g_cleanup_mutex);
  g_cleanup_path = path;
}

void KeepOnBreak() {
  const std::lock_guard<std::mutex> lock(g_cleanup_mutex);
  g_cleanup_path.clear();
}

// What tells that a file was written to: its size and its last-write and
// change times.
struct FileStamp {
  int64_t size = -1;
  int64_t written = 0;
  int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

bool StampOf(HANDLE handle, FileStamp* stamp) {
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileSizeEx(handle, &size)) {
    return false;
  }
  stamp->size = size.QuadPart;
  stamp->written = basic.LastWriteTime.QuadPart;
  stamp->changed = basic.ChangeTime.QuadPart;
  return true;
}

// A file open for reading. Its end is where a read returns nothing: the size
// the file system reported is not trusted for it, since a file can grow or
// shrink while it is read.
class WindowsInputFile final : public InputFile {
 public:
  // `opened` is what the file was like when it was opened.
  WindowsInputFile(ScopedHandle handle, const FileStamp& opened, FileId id)
      : handle_(std::move(handle)), opened_(opened), id_(id) {}
  int64_t Size() const override { return opened_.size; }
  FileId Identity() const override { return id_; }
  int64_t Read(void* buffer, std::size_t size) override {
    const DWORD ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, ask, &got, nullptr)) return -1;
    return got;
  }
  bool Unchanged() override {
    FileStamp now;
    return StampOf(handle_.get(), &now) && now == opened_;
  }

 private:
  ScopedHandle handle_;
  const FileStamp opened_;
  const FileId id_;
};

// Writes a new file beside the target and moves it over the target once
// every byte is on disk. Both names are as handed to the system calls.
class ReplacingOutputFile final : public OutputFile {
 public:
  ReplacingOutputFile(ScopedHandle handle, WString temp_path, WString target_path)
      : handle_(std::move(handle)),
        temp_path_(std::move(temp_path)),
        target_path_(std::move(target_path)) {}
  ~ReplacingOutputFile() override {
    if (!committed_) {
      handle_.Reset();
      ::DeleteFileW(Wide(temp_path_));
      KeepOnBreak();
    }
  }
  bool Write(const void* data, std::size_t size) override {
    return !committed_ && handle_.valid() && WriteAll(handle_.get(), data, size);
  }
  bool Commit() override {
    if (committed_ || !handle_.valid()) return false;
    if (!::FlushFileBuffers(handle_.get())) return false;
    if (!handle_.Close()) return false;
    if (!::MoveFileExW(Wide(temp_path_), Wide(target_path_),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    committed_ = true;
    KeepOnBreak();
    return true;
  }

 private:
  ScopedHandle handle_;
  WString temp_path_;
  WString target_path_;
  bool committed_ = false;
};

// Writes straight into an output that is not a disk file, such as the NUL
// device or a pipe: there is nothing to put a new file beside.
class InPlaceOutputFile final : public OutputFile {
 public:
  explicit InPlaceOutputFile(ScopedHandle handle) : handle_(std::move(handle)) {}
  bool Write(const void* data, std::size_t size) override {
    return handle_.valid() && WriteAll(handle_.get(), data, size);
  }
  bool Commit() override {
    if (!handle_.valid()) return false;
    // Devices and pipes mostly cannot be flushed; that is no failure.
    ::FlushFileBuffers(handle_.get());
    return handle_.Close();
  }

 private:
  ScopedHandle handle_;
};

// Opens an existing non-disk output (a device or a pipe) for writing in
// place; an invalid handle when it cannot be opened or is a disk file.
ScopedHandle OpenNonDiskForWrite(const WString& path) {
  ScopedHandle handle(::CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  if (handle.valid() && ::GetFileType(handle.get()) == FILE_TYPE_DISK) handle.Reset();
  return handle;
}

// Standard output or standard error. A console gets the text as UTF-16 so
// that every character shows whatever the console's code page; a file or a
// pipe gets the bytes as they are.
class StdStream {
 public:
  explicit StdStream(DWORD which) : which_(which) {}

  void Write(std::string_view bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const HANDLE handle = ::GetStdHandle(which_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode;
    if (!::GetConsoleMode(handle, &mode)) {
      WriteAll(handle, bytes.data(), bytes.size());
      return;
    }
    // A sequence cut at the end of this call is completed by the next one.
    std::u16string text;
    decoder_.Decode(bytes, &text);
    ReplaceLoneSurrogates(&text);
    WriteConsoleText(handle, text);
  }

 private:
  // The decoder gives a byte outside valid UTF-8 as a lone surrogate, which
  // a console cannot show.
  static void ReplaceLoneSurrogates(std::u16string* text) {
    for (std::size_t i = 0; i < text->size(); ++i) {
      const char16_t unit = (*text)[i];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text->size() && (*text)[i + 1] >= 0xDC00 &&
          (*text)[i + 1] <= 0xDFFF) {
        ++i;
      } else if (IsSurrogate(unit)) {
        (*text)[i] = 0xFFFD;
      }
    }
  }

  // Writes in moderate pieces, never splitting a surrogate pair, since a
  // console may refuse one very large write.
  static void WriteConsoleText(HANDLE handle, std::u16string_view text) {
    constexpr std::size_t kPiece = 8192;
    while (!text.empty()) {
      std::size_t count = std::min(text.size(), kPiece);
      if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
      DWORD written = 0;
      if (!::WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.data()),
                           static_cast<DWORD>(count), &written, nullptr) ||
          written == 0) {
        return;
      }
      text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
  }

  const DWORD which_;
  std::mutex mutex_;
  Utf8Decoder decoder_;
};

// The lock on a lock file, released when its handle is closed.
class WindowsLogLock final : public LogLock {
 public:
  WindowsLogLock(ScopedHandle handle, FileId id) : handle_(std::move(handle)), id_(id) {}
  FileId Identity() const override { return id_; }

 private:
  ScopedHandle handle_;
  FileId id_;
};

class WindowsPlatform final : public Platform {
 public:
  // GetFullPathNameW resolves against the current directory (of the drive
  // named, for "X:name"), folds "." and "..", turns "/" into "\" and keeps a
  // trailing "\". As everywhere on Windows, it also drops the dots and spaces
  // that end the last component. A path has one spelling: a drive or share
  // path written with "\\?\" or "\\.\" loses the prefix (the "\\?\" form
  // keeping the dots and blanks that end its names, as the system does), and
  // a short 8.3 name of an existing entry becomes its long name.
  bool MakeAbsolute(WStringView path, WString* absolute) override {
    WString full;
    if (path.find(u'\0') != WStringView::npos) return false;
    if (!FoldLiteralWindowsPath(path, &full)) {
      if (!FullPathName(path, &full)) return false;
      DropWindowsDevicePrefix(&full);
    }
    ExpandShortNames(&full);
    if (full.size() >= kPathLimit) return false;
    *absolute = std::move(full);
    return true;
  }

  // The rules of FindFirstFileExW as Wine applies them (MatchWindowsPattern),
  // letters compared by their upper-case forms. StartSearch applies
  // this rule itself, to the long names only, so that a search and the rows
  // it judges always agree. Not taken over from the system's own search: its
  // matches of the short 8.3 names, the older MS-DOS meanings that Windows
  // proper gives "?" before a "." or at the end and "*" before a "."
  // ("file?.txt" matches "file.txt" there), and "<", ">" and '"' as
  // wildcards of their own.
  bool MatchesPattern(WStringView pattern, WStringView name) override {
    return MatchWindowsPattern(UpperCase(pattern), UpperCase(name));
  }

  PathParts SplitPath(WStringView path) override { return SplitWindowsPath(path); }

  // The whole result is read at once and the search closed. A pattern is
  // matched against the long names only: the system's own search also
  // matches the 8.3 short names ("*.doc" would find "report.docx" through
  // "REPORT~1.DOC"), which no path in a log is spelled with. So the
  // directory is listed whole and each name tested with MatchesPattern, the
  // rule by which the rows of a log are judged.
  std::unique_ptr<DirSearch> StartSearch(WStringView path) override {
    WindowsSearch search;
    if (!PlanWindowsSearch(path, &search)) return nullptr;
    const WStringView last = search.last;
    const bool pattern = search.pattern;
    WString call;
    if (!WindowsCallText(search.target, &call)) return nullptr;
    WIN32_FIND_DATAW data;
    const ScopedFind find(FindFirst(call, &data));
    if (!find.valid()) return nullptr;
    std::vector<DirEntry> entries;
    if (pattern) {
      std::vector<DirEntry> listed;
      ReadSearch(find.get(), &data, &listed);
      for (DirEntry& entry : listed) {
        if (MatchesPattern(last, entry.name)) entries.push_back(std::move(entry));
      }
      if (entries.empty()) return nullptr;
    } else {
      // Only the entry of that very name counts: not one that the system's
      // rules for search names find instead ("a.txt." finds "a.txt"), nor
      // one that the name is the short name of (MakeAbsolute gives the long
      // one).
      if (!EqualText(reinterpret_cast<const char16_t*>(data.cFileName), last, kPathCollation)) {
        return nullptr;
      }
      // The entry the user named is taken for what it leads to.
      DirEntry entry = EntryFromFindData(data);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ClassifyLinkTarget(call, &entry);
      entries.push_back(std::move(entry));
    }
    return std::make_unique<ListedSearch>(std::move(entries));
  }

  // The whole listing is read now and the search closed, so that a deep
  // descent holds no handle per level.
  IoStatus ListDirectory(WStringView directory, std::unique_ptr<DirSearch>* listing) override {
    listing->reset();
    WString path;
    if (!WindowsCallText(directory, &path) || path.empty()) return IoStatus::kNotFound;
    WString pattern = path;
    pattern += IsWindowsSeparator(pattern.back()) ? u"*" : u"\\*";
    WIN32_FIND_DATAW data;
    const ScopedFind find(FindFirst(ForWindowsCall(pattern), &data));
    if (!find.valid()) {
      switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND: {
          // Nothing at all: a directory without even "." and ".." (a drive
          // root) is empty; otherwise the directory is gone.
          const DWORD attributes = ::GetFileAttributesW(Wide(path));
          if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return IoStatus::kNotFound;
          }
          *listing = std::make_unique<ListedSearch>(std::vector<DirEntry>());
          return IoStatus::kOk;
        }
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
          return IoStatus::kNotFound;
        default:
          return IoStatus::kFailed;
      }
    }
    std::vector<DirEntry> entries;
    if (!ReadSearch(find.get(), &data, &entries)) return IoStatus::kFailed;
    *listing = std::make_unique<ListedSearch>(std::move(entries));
    return IoStatus::kOk;
  }

  IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
    file->reset();
    WString name;
    if (!WindowsCallText(path, &name) || name.empty()) return IoStatus::kNotFound;
    ScopedHandle handle(::CreateFileW(Wide(name), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                     error == ERROR_INVALID_NAME
                 ? IoStatus::kNotFound
                 : IoStatus::kFailed;
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return IoStatus::kFailed;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return IoStatus::kFailed;
    }
    FileStamp stamp;
    if (!StampOf(handle.get(), &stamp)) return IoStatus::kFailed;
    *file = std::make_unique<WindowsInputFile>(std::move(handle), stamp, IdOf(info));
    return IoStatus::kOk;
  }

  // The target is made absolute first, so that the new file goes beside it
  // whatever the current directory; names that do not fit kPathLimit reach
  // the system in their "\\?\" form. The new file takes over the target's
  // hidden, system and not-indexed attributes; it gets the access rules of
  // its directory, not those of the file it replaces. A dangling symbolic
  // link is not replaced by a file: that fails.
  bool CanReplace(WStringView path) override {
    WString target;
    if (FullPathName(path, &target) && !IsWindowsSeparator(target.back())) {
      if (target.starts_with(u"\\\\.\\")) return true;
      const ScopedHandle existing = OpenForQuery(ForWindowsCall(target));
      if (existing.valid() && ::GetFileType(existing.get()) != FILE_TYPE_DISK) return true;
    }
    std::unique_ptr<OutputFile> file;
    return OpenForReplace(path, &file) == IoStatus::kOk;
  }

  IoStatus OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) override {
    file->reset();
    WString target;
    if (!FullPathName(path, &target) || IsWindowsSeparator(target.back())) return IoStatus::kFailed;
    // A device named in the device namespace ("NUL" is "\\.\NUL") may refuse
    // the query open below.
    if (target.starts_with(u"\\\\.\\")) {
      ScopedHandle device = OpenNonDiskForWrite(target);
      if (device.valid()) {
        *file = std::make_unique<InPlaceOutputFile>(std::move(device));
        return IoStatus::kOk;
      }
    }
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const ScopedHandle existing = OpenForQuery(ForWindowsCall(target));
    if (existing.valid()) {
      if (::GetFileType(existing.get()) != FILE_TYPE_DISK) {
        ScopedHandle device = OpenNonDiskForWrite(ForWindowsCall(target));
        if (!device.valid()) return IoStatus::kFailed;
        *file = std::make_unique<InPlaceOutputFile>(std::move(device));
        return IoStatus::kOk;
      }
      BY_HANDLE_FILE_INFORMATION info;
      if (!::GetFileInformationByHandle(existing.get(), &info) ||
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return IoStatus::kFailed;
      }
      constexpr DWORD kKept =
          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      if (info.dwFileAttributes & kKept) attributes = info.dwFileAttributes & kKept;
      // A symbolic link stays: the file it leads to is replaced.
      const DWORD own = ::GetFileAttributesW(Wide(ForWindowsCall(target)));
      if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) &&
          !FinalPathName(existing.get(), &target)) {
        return IoStatus::kFailed;
      }
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND ||
               ::GetFileAttributesW(Wide(ForWindowsCall(target))) != INVALID_FILE_ATTRIBUTES) {
      return IoStatus::kFailed;
    }
    const WString directory = target.substr(0, target.find_last_of(u"\\/") + 1);
    WString temp;
    ScopedHandle handle;
    const bool made = TryTempNames([&](WStringView name) {
      temp = ForWindowsCall(directory + WString(name));
      RemoveOnBreak(temp);
      handle.Reset(::CreateFileW(Wide(temp), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 attributes, nullptr));
      if (handle.valid()) return TempAttempt::kMade;
      const DWORD error = ::GetLastError();
      KeepOnBreak();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? TempAttempt::kNameTaken
                                                                         : TempAttempt::kFailed;
    });
    if (!made) return IoStatus::kFailed;
    *file = std::make_unique<ReplacingOutputFile>(std::move(handle), temp, ForWindowsCall(target));
    return IoStatus::kOk;
  }

  // The lock is one byte far beyond any content, so that it never keeps a
  // reader from the (empty) lock file.
  LockStatus LockLog(WStringView path, bool wait, std::unique_ptr<LogLock>* lock) override {
    lock->reset();
    WString target;
    if (!FullPathName(path, &target) || IsWindowsSeparator(target.back())) return LockStatus::kNone;
    if (target.starts_with(u"\\\\.\\")) return LockStatus::kNone;  // a device
    {
      const ScopedHandle existing = OpenForQuery(ForWindowsCall(target));
      if (existing.valid()) {
        if (::GetFileType(existing.get()) != FILE_TYPE_DISK) return LockStatus::kNone;
        const DWORD own = ::GetFileAttributesW(Wide(ForWindowsCall(target)));
        if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) &&
            !FinalPathName(existing.get(), &target)) {
          return LockStatus::kNone;
        }
      }
    }
    ScopedHandle handle(::CreateFileW(Wide(ForWindowsCall(target + u".lock")),
                                      GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) {
      return LockStatus::kNone;
    }
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(handle.get(), flags, 0, 1, 0, &at)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockStatus::kBusy
                                                                        : LockStatus::kNone;
    }
    *lock = std::make_unique<WindowsLogLock>(std::move(handle), IdOf(info));
    return LockStatus::kLocked;
  }

  bool Identify(WStringView path, FileId* id) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!Identify(path, &info)) return false;
    *id = IdOf(info);
    return true;
  }

  void WriteStdout(std::string_view bytes) override { stdout_.Write(bytes); }
  void WriteStderr(std::string_view bytes) override { stderr_.Write(bytes); }

  bool StdoutIsTerminal() override {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

  uint64_t MonotonicMillis() override { return ::GetTickCount64(); }

 private:
  static bool Identify(WStringView path, BY_HANDLE_FILE_INFORMATION* info) {
    WString name;
    if (!WindowsCallText(path, &name) || name.empty()) return false;
    const ScopedHandle handle = OpenForQuery(name);
    return handle.valid() && ::GetFileInformationByHandle(handle.get(), info);
  }

  StdStream stdout_{STD_OUTPUT_HANDLE};
  StdStream stderr_{STD_ERROR_HANDLE};
};

}  // namespace

// A path in the program's own absolute spelling is taken literally (a listed
// name may end in a dot or a blank), while a typed name is read by the
// full-path rules first, as the system's programs read it.
IoStatus Platform::OpenTypedForRead(WStringView typed, std::unique_ptr<InputFile>* file) {
  WString absolute;
  IoStatus status = IoStatus::kNotFound;
  if (MakeAbsolute(typed, &absolute)) status = OpenForRead(absolute, file);
  if (status == IoStatus::kNotFound) status = OpenForRead(typed, file);
  return status;
}

std::unique_ptr<Platform> MakeSystemPlatform() { return std::make_unique<WindowsPlatform>(); }

}  // namespace orvane
