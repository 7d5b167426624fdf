// The checker: everything one run knows and does with files, logs and
// comparisons. Its members live in one file per job:
//   hash_collection.cc  set-up, hashing files, directories and trees
//   own_logs.cc         the output log's lock; never hashing the own logs
//   checksum_log.cc     reading the earlier log, writing the new one
//   carry_over.cc       the old rows each argument judges; carrying the rest
//   reports.cc          the comparisons and the four reports
//   moved_files.cc      the report of files that moved
//   run_failure.cc      why a run failed and writes no log
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/exclusions.h"
#include "app/hash_pipeline.h"
#include "app/own_files.h"
#include "app/read_counter.h"
#include "platform/platform.h"
#include "support/digester.h"
#include "support/row_grid.h"

namespace orvane {

// The status column. In the input grid: whether a row lies under one of this
// run's arguments. In the output grid: carried over (unchecked) or hashed in
// this run (checked).
enum FILE_STATUS : int32_t { FS_UNCHECKED = 0, FS_CHECKED = 1 };

// How SetInputFile found the input log.
enum class InputLogState {
  kNotRead,     // no input log named
  kMissing,     // nothing of that name
  kClean,       // every line read (an empty log, or one of the mark alone, too)
  kDamaged,     // some lines are log lines, some are not
  kNotALog,     // bytes without a single log line in them
  kUnreadable,  // it could not be opened or read
};

class COrvane {
 public:
  // Defines the four columns "Path", "Length", "Checksum" and "Status" on
  // both grids. `platform` and `console` must outlive the checker.
  COrvane(Platform& platform, Console& console);
  ~COrvane();
  COrvane(const COrvane&) = delete;
  COrvane& operator=(const COrvane&) = delete;

  // Set from the command line.
  void SetSubdirs(bool subdirs) { subdirs_ = subdirs; }
  void SetOutputFile(std::u16string_view name) { output_file_ = name; }
  // "-exclude=PATTERN" (see Exclusions) and "-onefilesystem": the descent
  // does not enter a folder on another file system than the folder it was
  // found in; the old rows below it are carried over.
  void AddExclusion(std::u16string_view pattern) { exclusions_.Add(pattern); }
  void SetOneFileSystem(bool one) { one_file_system_ = one; }
  // Whether the search or the descent leaves out the entry `name` at `path`.
  bool Excluded(std::u16string_view name, std::u16string_view path) const {
    return !exclusions_.empty() && exclusions_.ExcludesEntry(name, path);
  }
  // Whether a folder that a search or the descent met in `parent` is left
  // out because it lies on another file system (only with
  // "-onefilesystem"); its old rows are then kept.
  bool OnOtherFileSystem(std::u16string_view parent, std::u16string_view directory);

  // Takes the writer's lock of the output log, waiting (and saying so once
  // on standard error) while another run holds it, so that two runs never
  // both read and rewrite one log. Called before the input log is read; the
  // lock is held until the checker is destroyed.
  void LockOutputFile();
  // Threads that read and digest files; 0 means one per online processor.
  void SetWorkers(int workers) { workers_ = workers; }
  // Whether the vector engines may be used where the processor has them.
  void SetVector(bool vector) { vector_ = vector; }

  // Hash collection. GetHashFromFile hashes one file unless this run already
  // has it and appends its row to the output grid; `length` is the size that
  // the directory listing reported. GetHashFromDirectory hashes the files of
  // a directory, and with "-subdirs" those of its whole tree, depth first.
  // Files are digested on worker threads and their rows appended in the
  // order they were met; WaitForHashes appends the rows still in flight.
  void GetHashFromFile(std::u16string_view path, int64_t length);
  void GetHashFromDirectory(std::u16string_view directory);
  void HintSubdirectories(const std::u16string& directory, const std::vector<DirEntry>& entries,
                          std::size_t first, std::size_t last);
  HashPipeline& Pipeline();  // started with the first file or directory hint
  void WaitForHashes();

  // A symbolic link to a directory that a search or a descent met and did
  // not enter: nothing below it was looked at, so its old rows are kept.
  void SkipLinkedDirectory(std::u16string_view path);

  // The checksum log. SetInputFile loads an earlier log into the input grid
  // (emptying it first) and returns its row count, or -1 when it cannot be
  // read. ExportHashes writes the output grid, sorted by path, as the new log;
  // true when it was written, false when the list went to standard output
  // instead (no output file named, or writing failed: see ExportFailed).
  int32_t SetInputFile(std::u16string_view name);
  InputLogState input_log_state() const { return input_log_state_; }
  bool ExportHashes();
  bool ExportFailed() const { return export_failed_; }
  // True when an operation of this run failed in a way that could lose rows
  // (memory ran out, say): the run then writes no log, only the list.
  bool RunFailed() const { return run_failed_; }

  // Scope marking and carry-over.
  void SetInputFileStatusses(std::u16string_view path);
  int32_t CopyFromInputToOuput();

  // Comparisons fill `result` (given the output grid's layout) and return its
  // row count, or -1 after an exception. The Show operations print them.
  int32_t Compare_GetChangedFiles(CRowGrid& result);
  int32_t Compare_GetDeletedFiles(CRowGrid& result);
  int32_t Compare_GetNewFiles(CRowGrid& result);
  int32_t Compare_GetDoubleFiles(CRowGrid& result);
  // Each returns the number of files it listed, or -1 after an exception.
  int32_t ShowChangedFiles();
  int32_t ShowDeletedFiles();
  int32_t ShowNewFiles();
  int32_t ShowDoubleFiles();
  // Files that moved: pairs of a deleted and a new file with equal length
  // and checksum (ignoring letter case), empty files never; where several
  // share one, paired in path order. `old_rows` and `new_rows` receive the
  // pairs' rows side by side, in order of new path; returns the count, or -1
  // after an exception.
  int32_t Compare_GetMovedFiles(CRowGrid& old_rows, CRowGrid& new_rows);
  int32_t ShowMovedFiles();

  // What the run met so far: files hashed and their bytes, and files,
  // folders and logs named as unable to be read.
  int64_t files_hashed() const { return files_hashed_; }
  int64_t bytes_hashed() const { return bytes_hashed_; }
  int32_t unreadable_count() const { return unreadable_count_; }

  // For tests and reports.
  const CRowGrid& input_grid() const { return input_grid_; }
  const CRowGrid& output_grid() const { return output_grid_; }
  int16_t path_column() const { return path_column_; }
  int16_t length_column() const { return length_column_; }
  int16_t checksum_column() const { return checksum_column_; }
  int16_t status_column() const { return status_column_; }

 private:
  void AddHashedRow(HashPipeline::Result& result);
  bool FitsPathLimit(std::u16string_view path);
  void ReportUnreadable(std::u16string_view path);
  // Called in a catch block: notes the exception being handled, with what
  // the run was doing, as the reason that no log is written.
  void NoteFailure(const char16_t* activity);
  void KeepInputRowsOf(std::u16string_view path);
  void KeepInputRowsBelow(std::u16string_view directory);
  bool IsOwnLog(std::u16string_view path);
  bool ReplacesUnreadableInput();
  bool WriteLogFile();
  void PrintList();
  void ReportUnwritable(std::u16string_view reason);
  void RowsWithRepeatedChecksum(std::vector<int32_t>* rows,
                                std::vector<std::size_t>* group_ends = nullptr);
  void KeepGroups(std::vector<int32_t>* rows, std::size_t first,
                  std::vector<std::size_t>* group_ends);
  // Prints a report that lists one path a row.
  int32_t PrintPathReport(std::u16string_view title, int32_t (COrvane::*compare)(CRowGrid&));

  Platform& platform_;
  Console& console_;
  OwnFileFilter own_files_{platform_};    // how the workers open files
  ReadCounter read_counter_{own_files_};  // the same, counting bytes for the progress line
  std::unique_ptr<LogLock> lock_;
  bool subdirs_ = false;
  Exclusions exclusions_{platform_};
  bool one_file_system_ = false;
  CRowGrid input_grid_;
  CRowGrid output_grid_;
  int16_t checksum_column_ = -1;
  int16_t length_column_ = -1;
  int16_t path_column_ = -1;
  int16_t status_column_ = -1;
  int workers_ = 0;
  bool vector_ = true;
  std::unique_ptr<HashPipeline> pipeline_;  // see Pipeline()
  std::u16string input_file_;
  std::u16string output_file_;
  bool export_failed_ = false;
  bool run_failed_ = false;
  // Why, as NoteFailure found it: kept in words that need no memory, since
  // memory may be what ran out.
  const char16_t* failure_activity_ = nullptr;
  bool failure_out_of_memory_ = false;
  std::u16string failure_detail_;  // the exception's message, where there was room
  std::u16string FailureText() const;
  bool input_unreadable_ = false;  // the input log exists but was not read whole
  // Rows in scope left unmarked: unreadable, excluded, on another file system.
  bool kept_rows_ = false;
  InputLogState input_log_state_ = InputLogState::kNotRead;
  int64_t files_hashed_ = 0;
  int64_t bytes_hashed_ = 0;
  int32_t unreadable_count_ = 0;
  bool own_logs_known_ = false;
  std::vector<std::u16string> own_logs_;  // absolute paths of the input and output logs
};

}  // namespace orvane
