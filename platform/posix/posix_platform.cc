// The POSIX implementation of the operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/listed_search.h"
#include "platform/platform.h"
#include "platform/posix/path_rules.h"
#include "platform/temp_name.h"
#include "platform/transfer.h"
#include "platform/wildcard.h"
#include "support/utf.h"

namespace orvane {
namespace {

// Closes a file descriptor when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether close succeeded.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using ScopedDir = std::unique_ptr<DIR, DirCloser>;

std::string Bytes(WStringView text) { return EncodeUtf8(text); }

bool IsNotFound(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// Writes all `size` bytes or returns false with errno telling why.
bool WriteAll(int fd, const void* data, std::size_t size) {
  return WriteAllWith(data, size, [fd](const char* bytes, std::size_t count) -> int64_t {
    for (;;) {
      const ssize_t n = ::write(fd, bytes, count);
      if (n >= 0 || errno != EINTR) return n;
    }
  });
}

// The named new log that a terminating signal must not leave behind. The
// handler may only read these and call async-signal-safe functions.
char g_cleanup_path[2 * 4096 + 64];
volatile sig_atomic_t g_cleanup_armed = 0;

void RemoveTempAndDie(int signal_number) {
  if (g_cleanup_armed) ::unlink(g_cleanup_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// From now on a SIGINT, SIGTERM or SIGHUP removes `path` before the process
// ends as the signal would end it. Signals that the process ignores stay
// ignored. False when the path is too long to keep.
bool RemoveOnSignal(const std::string& path) {
  static const bool installed = [] {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old_action;
      if (::sigaction(signal_number, nullptr, &old_action) == 0 &&
          old_action.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = RemoveTempAndDie;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
  g_cleanup_armed = 0;
  if (path.size() >= sizeof g_cleanup_path) return false;
  std::memcpy(g_cleanup_path, path.c_str(), path.size() + 1);
  g_cleanup_armed = 1;
  return true;
}

void KeepOnSignal() { g_cleanup_armed = 0; }

// Follows symbolic links from `path` to the file they lead to (which need
// not exist). Fills `st` and sets `exists` for that file. False when a link
// cannot be read or the chain is too long.
bool ResolveLinks(std::string* path, struct stat* st, bool* exists) {
  *exists = false;
  for (int hops = 0;; ++hops) {
    if (::lstat(path->c_str(), st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      return true;
    }
    if (hops == 40) return false;
    std::vector<char> link(static_cast<std::size_t>(st->st_size > 0 ? st->st_size : 255) + 1);
    const ssize_t n = ::readlink(path->c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    std::string next(link.data(), static_cast<std::size_t>(n));
    if (next.empty()) return false;
    if (next.front() != '/') {
      const std::size_t slash = path->rfind('/');
      std::string joined = slash == std::string::npos ? std::string(".") : path->substr(0, slash);
      joined += '/';
      joined += next;
      next = std::move(joined);
    }
    *path = std::move(next);
  }
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// A path as the system calls take it: relative to a directory open as
// `dir()` (AT_FDCWD for a path that fits the system's own limit). The system
// counts PATH_MAX in bytes while the program's limit counts UTF-16 units, so
// a path of many multi-byte characters can fit the one and not the other.
// Such a path is reached a piece at a time: each run of leading components
// shorter than PATH_MAX is opened relative to the one before, and at most two
// of them are open at once, however long the path.
class PathAt {
 public:
  // False, with errno set, when a leading directory cannot be opened.
  bool Resolve(std::string path) {
    dir_.Reset();
    base_ = AT_FDCWD;
    if (path.size() < PATH_MAX) {
      name_ = std::move(path);
      return true;
    }
    std::string_view rest = path;
    if (rest.front() == '/') {
      if (!Descend("/")) return false;
      rest.remove_prefix(1);
    }
    while (rest.size() >= PATH_MAX) {
      const std::size_t cut = rest.rfind('/', PATH_MAX - 1);
      if (cut == std::string_view::npos || cut == 0) {
        errno = ENAMETOOLONG;  // one component longer than the system allows
        return false;
      }
      if (!Descend(std::string(rest.substr(0, cut)))) return false;
      rest.remove_prefix(cut + 1);
    }
    name_ = rest.empty() ? std::string(".") : std::string(rest);
    return true;
  }
  int dir() const { return base_; }
  const char* name() const { return name_.c_str(); }

 private:
  bool Descend(const std::string& piece) {
#ifdef O_PATH
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    const int fd = ::openat(base_, piece.c_str(), kFlags);
    if (fd < 0) return false;
    dir_.Reset(fd);
    base_ = fd;
    return true;
  }

  ScopedFd dir_;
  int base_ = AT_FDCWD;
  std::string name_;
};

// Opens `path` as ::open would, however long it is.
int OpenPath(const std::string& path, int flags) {
  PathAt at;
  if (!at.Resolve(path)) return -1;
  return ::openat(at.dir(), at.name(), flags);
}

// Opens a file of any path to read it: O_NONBLOCK keeps a FIFO from
// blocking the open (it changes nothing for a regular file), and O_NOATIME
// leaves the access time as it was where the caller may ask for it (the
// file's owner), as `no_atime` then says. -1, with errno set, on failure.
int OpenToRead(const std::string& path, bool* no_atime) {
  *no_atime = false;
  PathAt at;
  if (!at.Resolve(path)) return -1;
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::openat(at.dir(), at.name(), kFlags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) {
    *no_atime = fd >= 0;
    return fd;
  }
  return ::openat(at.dir(), at.name(), kFlags);
}

// ::stat for a path of any length.
bool StatPath(const std::string& path, struct stat* st) {
  PathAt at;
  return at.Resolve(path) && ::fstatat(at.dir(), at.name(), st, 0) == 0;
}

// Whether the size of the file open as `fd` may say nothing of its content:
// /proc reports 0 for a file of megabytes, /sys 4096 for one of 23 bytes,
// and a file system in user space may serve its own pseudo files with size
// 0. Such files hold no blocks, so only those are looked at: an empty one
// counts as not knowing its size (an empty file that gains bytes while it is
// read changes its size and times anyway), others when their file system is
// one of pseudo files.
bool HasPseudoSize(int fd, const struct stat& st) {
  if (st.st_blocks != 0) return false;
  if (st.st_size == 0) return true;
#ifdef __linux__
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
      return true;
    default:
      return false;
  }
#else
  (void)fd;
  return false;
#endif
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Classifies an entry of the directory open as `dir_fd`, without following
// a symbolic link except to learn whether it leads to a regular file or a
// directory. `d_type` is the listing's hint (DT_UNKNOWN where the file
// system gives none). A directory or regular-file hint saves the stat call;
// a regular file's size is then left unknown (-1), to be taken when it is
// opened.
void Classify(int dir_fd, const char* name, unsigned char d_type, DirEntry* entry) {
  entry->kind = EntryKind::kOther;
  entry->size = 0;
  if (d_type == DT_DIR) {
    entry->kind = EntryKind::kDirectory;
    return;
  }
  if (d_type == DT_REG) {
    entry->kind = EntryKind::kFile;
    entry->size = -1;
    return;
  }
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return;
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    if (::fstatat(dir_fd, name, &st, 0) != 0) {
      // A target that is there but out of reach is a file that cannot be
      // read (its open fails and says so); a link that leads nowhere names
      // no file.
      if (errno == EACCES) {
        entry->kind = EntryKind::kFile;
        entry->size = -1;
      }
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      entry->kind = EntryKind::kDirectoryLink;
      return;
    }
    if (!S_ISREG(st.st_mode)) return;
  } else if (S_ISDIR(st.st_mode)) {
    entry->kind = EntryKind::kDirectory;
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  entry->kind = EntryKind::kFile;
  entry->size = st.st_size;
}

// A pattern search: the entries of one directory whose names match. It reads
// the directory as it goes and holds the first match ahead, so that a search
// without any match can be refused at its start.
class PatternSearch final : public DirSearch {
 public:
  PatternSearch(ScopedDir dir, WString pattern)
      : dir_(std::move(dir)), pattern_(std::move(pattern)) {
    has_ahead_ = Advance(&ahead_);
  }
  bool HasMatch() const { return has_ahead_; }
  bool Next(DirEntry* entry) override {
    if (!has_ahead_) return false;
    *entry = std::move(ahead_);
    has_ahead_ = Advance(&ahead_);
    return true;
  }

 private:
  bool Advance(DirEntry* entry) {
    while (const dirent* d = ::readdir(dir_.get())) {
      WString name = DecodeUtf8(d->d_name);
      if (!MatchWildcard(pattern_, name)) continue;
      Classify(::dirfd(dir_.get()), d->d_name, d->d_type, entry);
      entry->name = std::move(name);
      return true;
    }
    return false;
  }

  ScopedDir dir_;
  WString pattern_;
  DirEntry ahead_;
  bool has_ahead_ = false;
};

// A file open for reading. Its end is where a read returns nothing: the size
// the file system reported is not trusted for it (a pseudo file's is not its
// length, and a file can grow or shrink while it is read).
class PosixInputFile final : public InputFile {
 public:
  // `opened` is the file's status when it was opened; `size` its size then,
  // or -1 where the file system does not know it.
  PosixInputFile(int fd, const struct stat& opened, int64_t size)
      : fd_(fd), opened_(opened), size_(size) {}
  int64_t Size() const override { return size_; }
  FileId Identity() const override { return IdOf(opened_); }
  int64_t Read(void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, std::min(size, kMaxTransfer));
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }
  bool Unchanged() override {
    struct stat now;
    return ::fstat(fd_.get(), &now) == 0 && now.st_size == opened_.st_size &&
           SameTime(now.st_mtim, opened_.st_mtim) && SameTime(now.st_ctim, opened_.st_ctim);
  }

 private:
  ScopedFd fd_;
  const struct stat opened_;
  const int64_t size_;
};

// The path of a file named `name` in `directory`.
std::string PathIn(const std::string& directory, WStringView name) {
  return directory + "/" + EncodeUtf8(name);
}

// Writes a new file beside the target and renames it over the target once
// every byte is on disk. The file has no name until then where the system
// allows it (`temp_path` empty: it was opened with O_TMPFILE); otherwise it
// is removed when the object goes without a commit, or by a terminating
// signal.
class ReplacingOutputFile final : public OutputFile {
 public:
  ReplacingOutputFile(int fd, std::string temp_path, std::string target_path, std::string directory)
      : fd_(fd),
        temp_path_(std::move(temp_path)),
        target_path_(std::move(target_path)),
        directory_(std::move(directory)) {}
  ~ReplacingOutputFile() override {
    if (!committed_) {
      fd_.Reset();
      if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
      KeepOnSignal();
    }
  }
  bool Write(const void* data, std::size_t size) override {
    if (committed_ || !WriteAll(fd_.get(), data, size)) return false;
    written_ += static_cast<off_t>(size);
#ifdef __linux__
    // Start writing what is written so far out to the disk now, while the
    // rest is produced, so that the sync in Commit waits only for the tail.
    // A hint only: Commit's fsync is what makes the file durable.
    if (written_ - started_ >= kStartWritebackBytes) {
      ::sync_file_range(fd_.get(), started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
      started_ = written_;
    }
#endif
    return true;
  }
  bool Commit() override {
    if (committed_) return false;
    while (::fsync(fd_.get()) != 0) {
      if (errno != EINTR) return false;
    }
    if (temp_path_.empty() && !GiveName()) return false;
    if (!fd_.Close()) return false;
    if (::rename(temp_path_.c_str(), target_path_.c_str()) != 0) return false;
    committed_ = true;
    KeepOnSignal();
    // Make the rename itself durable. The new log is in place already, so a
    // file system that cannot sync a directory is no reason to fail.
    ScopedFd dir(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
  }

 private:
  static constexpr off_t kStartWritebackBytes = 8 << 20;

  // Links the unnamed file under a temporary name, from which it is renamed
  // over the target: a link cannot replace an existing file.
  bool GiveName() {
#ifdef __linux__
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd_.get());
    return TryTempNames([&](WStringView name) {
      std::string temp = PathIn(directory_, name);
      if (!RemoveOnSignal(temp)) return TempAttempt::kFailed;
      if (::linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) ==
              0 ||
          ::linkat(fd_.get(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) {
        temp_path_ = std::move(temp);
        return TempAttempt::kMade;
      }
      KeepOnSignal();
      return errno == EEXIST ? TempAttempt::kNameTaken : TempAttempt::kFailed;
    });
#else
    return false;
#endif
  }

  ScopedFd fd_;
  std::string temp_path_;
  std::string target_path_;
  std::string directory_;
  bool committed_ = false;
  off_t written_ = 0;  // bytes written so far
  off_t started_ = 0;  // bytes whose writeback has been started
};

// Writes straight into an output that is not a regular file, such as a
// device: renaming over it would replace the device node.
class InPlaceOutputFile final : public OutputFile {
 public:
  explicit InPlaceOutputFile(int fd) : fd_(fd) {}
  bool Write(const void* data, std::size_t size) override {
    return fd_.get() >= 0 && WriteAll(fd_.get(), data, size);
  }
  bool Commit() override {
    if (fd_.get() < 0) return false;
    if (::fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) return false;
    return fd_.Close();
  }

 private:
  ScopedFd fd_;
};

// The process's file-creation mask.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The lock on a lock file, released when its descriptor is closed.
class PosixLogLock final : public LogLock {
 public:
  PosixLogLock(int fd, FileId id) : fd_(fd), id_(id) {}
  FileId Identity() const override { return id_; }

 private:
  ScopedFd fd_;
  FileId id_;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixPlatform final : public Platform {
 public:
  // A reader that goes away (a pipe to "head") must not end the run before
  // its log is written: writes to it fail with EPIPE instead of a signal.
  PosixPlatform() { ::signal(SIGPIPE, SIG_IGN); }

  bool MakeAbsolute(WStringView path, WString* absolute) override {
    if (path.empty()) return false;
    WString cwd;
    if (path.front() != u'/') {
      std::vector<char> buffer(4096);
      while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
      }
      cwd = DecodeUtf8(buffer.data());
    }
    return FoldAbsolutePath(cwd.empty() ? WStringView(u"/") : WStringView(cwd), path, kPathLimit,
                            absolute);
  }

  bool MatchesPattern(WStringView pattern, WStringView name) override {
    return MatchWildcard(pattern, name);
  }

  PathParts SplitPath(WStringView path) override { return SplitPosixPath(path); }

  std::unique_ptr<DirSearch> StartSearch(WStringView path) override {
    if (path.empty() || path.back() == u'/') return nullptr;
    const std::size_t slash = path.rfind(u'/');
    const WStringView last = slash == WStringView::npos ? path : path.substr(slash + 1);
    if (HasWildcard(last)) {
      const WString directory(slash == WStringView::npos ? WStringView(u".")
                              : slash == 0               ? WStringView(u"/")
                                                         : path.substr(0, slash));
      ScopedFd fd(OpenPath(Bytes(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.get() < 0) return nullptr;
      ScopedDir dir(::fdopendir(fd.get()));
      if (!dir) return nullptr;
      fd.Release();
      auto search = std::make_unique<PatternSearch>(std::move(dir), WString(last));
      if (!search->HasMatch()) return nullptr;
      return search;
    }
    // A path without wildcards names one entry; a symbolic link that the
    // user typed is taken for what it leads to.
    struct stat st;
    if (!StatPath(Bytes(path), &st)) return nullptr;
    DirEntry entry;
    entry.name = WString(last);
    if (S_ISDIR(st.st_mode)) {
      entry.kind = EntryKind::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      entry.kind = EntryKind::kFile;
      entry.size = st.st_size;
    }
    std::vector<DirEntry> entries;
    entries.push_back(std::move(entry));
    return std::make_unique<ListedSearch>(std::move(entries));
  }

  IoStatus ListDirectory(WStringView directory, std::unique_ptr<DirSearch>* listing) override {
    listing->reset();
    ScopedFd fd(OpenPath(Bytes(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return IsNotFound(errno) ? IoStatus::kNotFound : IoStatus::kFailed;
    // A directory that can be listed but not entered gives names without
    // content; it counts as one that cannot be read.
    if (::faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) return IoStatus::kFailed;
    ScopedDir dir(::fdopendir(fd.get()));
    if (!dir) return IoStatus::kFailed;
    fd.Release();
    // The whole listing is read now and the directory closed, so that a deep
    // descent holds no descriptor per level.
    std::vector<DirEntry> entries;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir.get());
      if (d == nullptr) {
        if (errno != 0) return IoStatus::kFailed;
        break;
      }
      DirEntry entry;
      Classify(::dirfd(dir.get()), d->d_name, d->d_type, &entry);
      entry.name = DecodeUtf8(d->d_name);
      entries.push_back(std::move(entry));
    }
    *listing = std::make_unique<ListedSearch>(std::move(entries));
    return IoStatus::kOk;
  }

  IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
    file->reset();
    bool no_atime = false;
    ScopedFd fd(OpenToRead(Bytes(path), &no_atime));
    if (fd.get() < 0) return IsNotFound(errno) ? IoStatus::kNotFound : IoStatus::kFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return IoStatus::kFailed;
    if (st.st_size > (1 << 20)) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const int64_t size = HasPseudoSize(fd.get(), st) ? -1 : st.st_size;
    *file = std::make_unique<PosixInputFile>(fd.Release(), st, size);
    return IoStatus::kOk;
  }

  // Opens the file as OpenForRead does and asks the system to read its first
  // bytes ahead (at most kHintBytes: the reads that follow keep the rest
  // coming). The open itself fetches the file's metadata. Whether the hint
  // was needed is asked afterwards, with a read of the range's last byte
  // that never waits for the disk (and, opened with O_NOATIME, changes no
  // access time): in memory already, the file needed none. Asked before the
  // hint, that read would start a fetch of its own, and a small file would
  // come in two requests instead of one.
  int64_t HintWillRead(WStringView path) override {
    constexpr off_t kHintBytes = 4 << 20;
    // Without O_NOATIME where the caller may not ask for it, the hint still
    // changes no access time: an open and a hint do not, only reads do.
    bool no_atime = false;
    ScopedFd fd(OpenToRead(Bytes(path), &no_atime));
    if (fd.get() < 0) return 0;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    const off_t length = std::min<off_t>(st.st_size, kHintBytes);
    ::posix_fadvise(fd.get(), 0, length, POSIX_FADV_WILLNEED);
    if (no_atime) {
      char byte;
      iovec vector{&byte, 1};
      if (::preadv2(fd.get(), &vector, 1, length - 1, RWF_NOWAIT) == 1) return 0;
    }
    return length;
  }

  // Reads the directory's entries and lets them go: the system keeps them,
  // and the listing that follows finds them in memory. Where it must be on
  // the parent's device, that is asked first without opening it, which would
  // mount a file system that waits at an automount point.
  void HintWillList(WStringView path, const FileId& parent) override {
    const std::string bytes = Bytes(path);
    struct stat st;
    if (parent.known) {
#ifdef AT_NO_AUTOMOUNT
      constexpr int kNoMount = AT_NO_AUTOMOUNT;
#else
      constexpr int kNoMount = 0;
#endif
      PathAt at;
      if (!at.Resolve(bytes) || ::fstatat(at.dir(), at.name(), &st, kNoMount) != 0 ||
          IdOf(st).device != parent.device) {
        return;
      }
    }
    ScopedFd fd(OpenPath(bytes, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return;
    if (parent.known && (::fstat(fd.get(), &st) != 0 || IdOf(st).device != parent.device)) return;
    ScopedDir dir(::fdopendir(fd.get()));
    if (!dir) return;
    fd.Release();
    while (::readdir(dir.get()) != nullptr) {
    }
  }

  bool CanReplace(WStringView path) override {
    std::string target = Bytes(path);
    struct stat st;
    bool exists = false;
    if (!target.empty() && ResolveLinks(&target, &st, &exists) && exists && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
      return true;
    }
    std::unique_ptr<OutputFile> file;
    return OpenForReplace(path, &file) == IoStatus::kOk;
  }

  IoStatus OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) override {
    file->reset();
    std::string target = Bytes(path);
    if (target.empty()) return IoStatus::kFailed;
    // Follow symbolic links to the file they lead to: that file is replaced,
    // the links stay.
    struct stat st;
    bool exists = false;
    if (!ResolveLinks(&target, &st, &exists)) return IoStatus::kFailed;
    if (exists && S_ISDIR(st.st_mode)) return IoStatus::kFailed;
    if (exists && !S_ISREG(st.st_mode)) {
      ScopedFd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd.get() < 0) return IoStatus::kFailed;
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
      *file = std::make_unique<InPlaceOutputFile>(fd.Release());
      return IoStatus::kOk;
    }
    // A log that nobody may write is kept, as the system keeps it from a
    // process that is not all-powerful.
    if (exists && (st.st_mode & 0222) == 0) return IoStatus::kFailed;
    const std::string directory = DirectoryOf(target);
    // The new file is its owner's alone until it has the replaced log's
    // owner, group and permissions, or those of any new file.
    const auto take_over = [&](int fd) {
      if (!exists) return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0;
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only the group, where the process may set that much.
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
      }
      return ::fchmod(fd, st.st_mode & 07777) == 0;
    };
#ifdef O_TMPFILE
    {
      ScopedFd fd(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      if (fd.get() >= 0) {
        if (!take_over(fd.get())) return IoStatus::kFailed;
        *file = std::make_unique<ReplacingOutputFile>(fd.Release(), std::string(),
                                                      std::move(target), directory);
        return IoStatus::kOk;
      }
      // Other errors (a file system without unnamed files) leave the named
      // way below; a folder that cannot be written fails there too.
    }
#endif
    std::string temp;
    ScopedFd fd;
    const bool made = TryTempNames([&](WStringView name) {
      temp = PathIn(directory, name);
      if (!RemoveOnSignal(temp)) return TempAttempt::kFailed;
      fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
      if (fd.get() >= 0) return TempAttempt::kMade;
      KeepOnSignal();
      return errno == EEXIST ? TempAttempt::kNameTaken : TempAttempt::kFailed;
    });
    if (!made) return IoStatus::kFailed;
    if (!take_over(fd.get())) {
      fd.Reset();
      ::unlink(temp.c_str());
      KeepOnSignal();
      return IoStatus::kFailed;
    }
    *file = std::make_unique<ReplacingOutputFile>(fd.Release(), std::move(temp), std::move(target),
                                                  directory);
    return IoStatus::kOk;
  }

  LockStatus LockLog(WStringView path, bool wait, std::unique_ptr<LogLock>* lock) override {
    lock->reset();
    std::string target = Bytes(path);
    struct stat st;
    bool exists = false;
    if (target.empty() || !ResolveLinks(&target, &st, &exists)) return LockStatus::kNone;
    if (exists && !S_ISREG(st.st_mode)) return LockStatus::kNone;
    // Read access is all that flock needs, so any user who may read the
    // lock file may take the lock.
    const std::string lock_path = target + ".lock";
    ScopedFd fd(
        ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return LockStatus::kNone;
    }
    while (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? LockStatus::kBusy : LockStatus::kNone;
    }
    *lock = std::make_unique<PosixLogLock>(fd.Release(), IdOf(st));
    return LockStatus::kLocked;
  }

  bool Identify(WStringView path, FileId* id) override {
    struct stat st;
    if (::stat(Bytes(path).c_str(), &st) != 0) return false;
    *id = IdOf(st);
    return true;
  }

  // Once the reader of standard output has gone, printing stops; the run
  // goes on.
  void WriteStdout(std::string_view bytes) override {
    if (stdout_closed_) return;
    if (!WriteAll(1, bytes.data(), bytes.size()) && errno == EPIPE) stdout_closed_ = true;
  }
  void WriteStderr(std::string_view bytes) override { WriteAll(2, bytes.data(), bytes.size()); }
  bool StdoutIsTerminal() override { return ::isatty(1) == 1; }

  uint64_t MonotonicMillis() override {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  }

 private:
  bool stdout_closed_ = false;
};

}  // namespace

IoStatus Platform::OpenTypedForRead(WStringView typed, std::unique_ptr<InputFile>* file) {
  return OpenForRead(typed, file);
}

std::unique_ptr<Platform> MakeSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace orvane
