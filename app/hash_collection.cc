// The checker object itself and hash collection: one file, one directory,
// one tree.
#include <algorithm>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "app/catch_all.h"
#include "app/orvane.h"
#include "app/path_text.h"
#include "support/decimal_text.h"
#include "support/utf.h"

namespace orvane {
namespace {

// Why a log line cannot hold `path`, or null when it can. A line ends at
// the first CR or LF, and a Ctrl-Z ends the data of a log when it is read:
// a path holding one would come back as another path, or end the log, on
// the next run.
const char16_t* WhyNotInLogLine(std::u16string_view path) {
  const std::size_t at = path.find_first_of(u"\r\n\x1a");
  if (at == std::u16string_view::npos) return nullptr;
  return path[at] == u'\x1a' ? u"a log line cannot hold a name with a Ctrl-Z"
                             : u"a log line cannot hold a name with a line break";
}

}  // namespace

COrvane::COrvane(Platform& platform, Console& console) : platform_(platform), console_(console) {
  try {
    subdirs_ = false;
    input_file_.clear();
    output_file_.clear();
    path_column_ = input_grid_.DefineColumn(u"Path", kColumnText);
    length_column_ = input_grid_.DefineColumn(u"Length", kColumnInteger);
    checksum_column_ = input_grid_.DefineColumn(u"Checksum", kColumnText);
    status_column_ = input_grid_.DefineColumn(u"Status", kColumnInteger);
    input_grid_.SetCollation(kPathCollation);
    input_grid_.CopyLayoutTo(output_grid_, false);
    output_grid_.SetCollation(kPathCollation);
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"setting up");
  }
}

COrvane::~COrvane() = default;

// Messages of the enumeration wait for the files met before them, so that
// every message stands where a run hashing one file at a time would print it.
void COrvane::WaitForHashes() {
  try {
    if (pipeline_) pipeline_->Finish();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"hashing files");
  }
}

// A path that does not fit the limit is never hashed under a cut path, which
// could name another file, nor descended; it is named on standard error.
bool COrvane::FitsPathLimit(std::u16string_view path) {
  if (path.size() < kPathLimit) return true;
  WaitForHashes();
  console_.Error(u"Skipped \"" + Console::Printable(path) + u"\": the path is longer than " +
                 DecimalText(kPathLimit - 1) + u" characters");
  return false;
}

void COrvane::ReportUnreadable(std::u16string_view path) {
  ++unreadable_count_;
  console_.Error(u"Unable to read \"" + Console::Printable(path) + u"\"");
}

HashPipeline& COrvane::Pipeline() {
  if (!pipeline_) {
    const int workers =
        workers_ > 0 ? workers_ : static_cast<int>(std::thread::hardware_concurrency());
    // The bytes read are counted only for a progress line to show them,
    // which also moves while one big file is read.
    const bool progress = console_.ShowsProgress();
    pipeline_ = std::make_unique<HashPipeline>(
        progress ? static_cast<FileOpener&>(read_counter_) : own_files_, platform_, workers,
        vector_, [this](HashPipeline::Result& result) { AddHashedRow(result); });
    if (progress) {
      pipeline_->SetWaitTick([this] {
        try {
          console_.Tick(read_counter_.bytes());
        } catch (...) {
          // A line not drawn is no loss.
        }
      });
    }
  }
  return *pipeline_;
}

void COrvane::GetHashFromFile(std::u16string_view path, int64_t length) {
  try {
    const int32_t found = output_grid_.FindRow(0, path_column_, path);
    if (found >= 0 && found < output_grid_.RowCount()) return;
    if (pipeline_ && pipeline_->IsPending(path)) return;
    if (!FitsPathLimit(path)) return;
    if (const char16_t* why = WhyNotInLogLine(path)) {
      WaitForHashes();
      console_.Error(u"Skipped \"" + Console::Printable(path) + u"\": " + why);
      return;
    }
    // A new log that a run could not remove (a crash, a power cut) is no
    // file to guard; the run's own logs are never hashed.
    if (IsOwnTempName(LastComponent(path)) || IsOwnLog(path)) return;
    Pipeline().Submit(std::u16string(path), length);
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"hashing files");
  }
}

// Appends the row of one digested file, in the order the files were met.
void COrvane::AddHashedRow(HashPipeline::Result& result) {
  try {
    if (result.exception) std::rethrow_exception(result.exception);
    if (result.status != IoStatus::kOk) {
      // A file that vanished since it was listed is simply gone; one that
      // is there but cannot be read keeps its old line, and so does one that
      // was written to each time it was read: no digest of it holds.
      if (result.status == IoStatus::kFailed) {
        ReportUnreadable(result.path);
        KeepInputRowsOf(result.path);
      } else if (result.status == IoStatus::kChanged) {
        ++unreadable_count_;
        console_.Error(u"Unable to read \"" + Console::Printable(result.path) +
                       u"\": it changed while being read");
        KeepInputRowsOf(result.path);
      }
      return;
    }
    const int32_t row = output_grid_.InsertRow(-1);
    if (row < 0 || row >= output_grid_.RowCount()) return;
    output_grid_.SetCellText(row, path_column_, result.path);
    output_grid_.SetCellInt64(row, length_column_, result.length);
    output_grid_.SetCellText(row, checksum_column_, result.hex);
    output_grid_.SetCellInt(row, status_column_, FS_CHECKED);
    ++files_hashed_;
    bytes_hashed_ += result.length;
    console_.Counter(output_grid_.RowCount(), read_counter_.bytes());
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"hashing files");
  }
}

bool COrvane::OnOtherFileSystem(std::u16string_view parent, std::u16string_view directory) {
  if (!one_file_system_) return false;
  FileId outer;
  FileId inner;
  if (!platform_.Identify(parent, &outer) || !platform_.Identify(directory, &inner) ||
      outer.device == inner.device) {
    return false;
  }
  KeepInputRowsBelow(directory);
  return true;
}

void COrvane::SkipLinkedDirectory(std::u16string_view path) {
  try {
    KeepInputRowsBelow(path);
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"hashing files");
  }
}

// The subdirectories that the walk will enter among the entries [first,
// last) of a directory it has listed, in the order it will enter them,
// hinted to the system so that their listings are read beside the files'
// reads. Those the walk leaves out (excluded, or on another file system when
// it keeps to one) are never touched.
void COrvane::HintSubdirectories(const std::u16string& directory,
                                 const std::vector<DirEntry>& entries, std::size_t first,
                                 std::size_t last) {
  if (!subdirs_) return;
  std::vector<std::u16string> paths;
  for (std::size_t i = first; i < last; ++i) {
    const DirEntry& entry = entries[i];
    if (entry.kind != EntryKind::kDirectory || IsDotName(entry.name)) continue;
    std::u16string path = JoinPath(directory, entry.name);
    if (path.size() >= kPathLimit || Excluded(entry.name, path)) continue;
    paths.push_back(std::move(path));
  }
  if (paths.empty()) return;
  FileId parent;
  if (one_file_system_ && !platform_.Identify(directory, &parent)) return;
  Pipeline().HintDirectories(paths, parent);
}

// The descent keeps its own stack of levels instead of recursing, so that a
// tree as deep as the path limit allows cannot exhaust the call stack. Each
// level holds the listing of one directory, read whole when the level begins;
// entries are taken in the listing's order and a sub-directory is walked as
// soon as it is met, depth first. Paths are always built from the absolute
// directory text; the process's current directory is never changed.
void COrvane::GetHashFromDirectory(std::u16string_view directory) {
  try {
    struct Level {
      std::u16string directory;
      std::vector<DirEntry> entries;
      std::size_t next = 0;    // the entry to take next
      std::size_t hinted = 0;  // the subdirectories before it are hinted
    };
    // The subdirectories among the next kHintedEntries entries of each
    // listing are hinted: enough for the hints to run ahead of the descent,
    // few enough that a tree in memory, where the hints soon stop, pays for
    // next to none.
    constexpr std::size_t kHintedEntries = 256;
    const auto hint_ahead = [&](Level& level) {
      const std::size_t until = std::min(level.entries.size(), level.next + kHintedEntries);
      // In steps, so that a step is one wake-up of the hint threads.
      if (level.hinted >= until ||
          (until - level.hinted < kHintedEntries / 4 && until != level.entries.size())) {
        return;
      }
      HintSubdirectories(level.directory, level.entries, level.hinted, until);
      level.hinted = until;
    };
    std::vector<Level> levels;
    auto enter = [&](std::u16string path) {
      if (!FitsPathLimit(path)) return;
      std::unique_ptr<DirSearch> listing;
      const IoStatus status = platform_.ListDirectory(path, &listing);
      if (status == IoStatus::kOk) {
        Level level{std::move(path), {}, 0, 0};
        DirEntry entry;
        while (listing->Next(&entry)) level.entries.push_back(std::move(entry));
        hint_ahead(level);
        levels.push_back(std::move(level));
      } else if (status == IoStatus::kFailed) {
        WaitForHashes();
        ReportUnreadable(path);
        KeepInputRowsBelow(path);
      }
    };
    enter(std::u16string(directory));
    DirEntry entry;
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.next == level.entries.size()) {
        levels.pop_back();
        continue;
      }
      hint_ahead(level);
      entry = std::move(level.entries[level.next++]);
      if (entry.kind == EntryKind::kOther) continue;
      if (entry.kind != EntryKind::kFile && (!subdirs_ || IsDotName(entry.name))) continue;
      std::u16string path = JoinPath(levels.back().directory, entry.name);
      if (Excluded(entry.name, path)) continue;
      if (entry.kind == EntryKind::kFile) {
        GetHashFromFile(path, entry.size);
      } else if (entry.kind == EntryKind::kDirectoryLink) {
        SkipLinkedDirectory(path);
      } else if (!OnOtherFileSystem(levels.back().directory, path)) {
        enter(std::move(path));
      }
    }
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"hashing files");
  }
}

}  // namespace orvane
