// Reads and digests files on worker threads while the caller goes on
// enumerating them. Results come back on the caller's thread, in the order
// the files were submitted, so a run with many workers produces exactly the
// rows, counter and messages of a run with one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "support/file_digester.h"
#include "support/file_source.h"
#include "support/thread_starter.h"

namespace orvane {

class HashPipeline {
 public:
  struct Result {
    std::u16string path;
    // As listed until the file is digested, then the number of bytes
    // digested (when status is kOk).
    int64_t length = 0;
    IoStatus status = IoStatus::kFailed;
    std::u16string hex;            // the digest, when status is kOk
    std::exception_ptr exception;  // what digesting threw, if anything
  };
  using Delivery = std::function<void(Result&)>;

  // `opener` (shared by the workers) must be safe to call from several
  // threads and must outlive the pipeline, as must `threads`, which starts
  // the workers. `workers` below 1 counts as 1. With `vector`, each worker
  // may digest several files at once where the processor allows (see
  // MakeFileDigester). When fewer threads can be started than asked for, the
  // pipeline runs with those it got; with none, Submit digests each file on
  // the caller's thread, one at a time. With more than one worker, hint
  // threads tell the system of the files queued next (see kHintsAhead), so
  // that storage has many reads to serve at once while the workers read
  // and digest.
  HashPipeline(FileOpener& opener, ThreadStarter& threads, int workers, bool vector,
               Delivery deliver);
  ~HashPipeline();  // stops the workers; results still in flight are dropped
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;

  // Queues a file; `length` is the size that its listing reported (-1 when
  // not known), a hint of the work only. While the window of files in flight is full this waits,
  // delivering the oldest results. Finished results at the head of the
  // window are delivered before it returns.
  void Submit(std::u16string path, int64_t length);

  // Tells the hint threads of directories that the caller will list soon
  // (those met in the listing of the directory it has just entered, in the
  // order it will descend into them), so that their entries are fetched
  // beside other reads: a walk over a cold disk would otherwise wait for
  // every listing in turn. `parent` is the identity of the directory they
  // were met in when the walk keeps to its file system (see
  // FileOpener::HintWillList), else unknown. Directories are hinted before
  // files, the latest given first: a descent enters the directories it met
  // last before it comes back to those met earlier. At most
  // kDirectoryHintsQueued wait; the oldest give way. Nothing is done without
  // hint threads, or while files need no hints.
  void HintDirectories(const std::vector<std::u16string>& paths, const FileId& parent);
  static constexpr std::size_t kDirectoryHintsQueued = 4096;

  // True while `path` is submitted and not yet delivered.
  bool IsPending(std::u16string_view path) const;

  // Delivers every result still in flight.
  void Finish();

  // Has `tick` called on the caller's thread about every kTickMillis while
  // the caller waits for a result (a big file being digested), so that it
  // can show progress. None by default.
  void SetWaitTick(std::function<void()> tick) { wait_tick_ = std::move(tick); }
  static constexpr int kTickMillis = 100;

  // Files in flight at most: enough to keep every worker busy while the
  // caller delivers, and to let the hints below run far enough ahead of the
  // reads on a cold disk; small enough that memory does not grow with the
  // tree (a path and a result each).
  static constexpr std::size_t kWindowPerWorker = 2048;

  // How many queued files, from the oldest that no worker has taken yet, are
  // hinted to the system (FileOpener::HintWillRead) ahead of their reads, and
  // by how many threads at once: the reads a cold disk is asked for beside
  // the workers' own. What the hints ask for and no worker has begun to read
  // stays within kHintBytesAhead and one hint per hint thread (at most 4 MiB
  // each, see HintWillRead), whatever the sizes of the files.
  // A hint thread wakes for kHintBatch files at once, so that a run whose
  // files are in memory already (where a hint costs a few system calls) does
  // not pay a wake-up for every file.
  static constexpr uint64_t kHintsAhead = 2048;
  static constexpr int64_t kHintBytesAhead = 64 << 20;
  static constexpr int kHintThreads = 16;
  static constexpr uint64_t kHintBatch = 8;
  // After this many files in a row that needed no hint (their bytes were in
  // memory), only one batch in kSampledBatches is hinted, until a file needs
  // one again: files in memory cost no hints, a tree that turns cold is
  // noticed.
  static constexpr uint64_t kNeedlessHints = 256;
  static constexpr uint64_t kSampledBatches = 128;

 private:
  struct Slot {
    Result result;
    bool done = false;
    int64_t hinted_bytes = 0;  // asked for by its hint, while queued
  };

  void Work();
  void Hint();
  bool HintDue() const;     // with mutex_ held: a batch of files waits for hints
  bool HintWanted() const;  // with mutex_ held: and it is to be hinted
  void MarkDone(uint64_t job);
  void DeliverHead();

  FileOpener& opener_;
  const bool vector_;
  Delivery deliver_;
  std::function<void()> wait_tick_;
  std::vector<Slot> slots_;  // a ring: [head_, tail_) in flight
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  std::deque<uint64_t> queue_;  // submitted, not yet taken by a worker
  // The paths submitted and not yet delivered, as PendingKey gives them: two
  // spellings of one path are one entry.
  static std::u16string PendingKey(std::u16string path);
  std::unordered_set<std::u16string> pending_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable slot_done_;
  bool stopping_ = false;
  // Who sleeps, so that nobody is woken in vain (each wake is a system call).
  int idle_workers_ = 0;
  bool caller_waiting_ = false;
  uint64_t awaited_job_ = 0;  // the job the caller waits for, while it waits
  std::vector<std::thread> workers_;
  std::vector<std::thread> hinters_;
  std::condition_variable hint_ready_;
  struct DirectoryHint {
    std::u16string path;
    FileId parent;
  };
  std::deque<DirectoryHint> directory_hints_;  // the next to hint first
  uint64_t hinted_ = 0;                        // jobs before it are hinted or taken
  int64_t hinted_bytes_ = 0;                   // asked for by hints of files still queued
  uint64_t needless_hints_ = 0;                // files in a row whose hint was not needed
  bool sample_due_ = false;                    // a batch is to be hinted although none was needed
  int idle_hinters_ = 0;
  std::unique_ptr<FileDigester> own_digester_;  // the caller's, when no worker started
};

}  // namespace orvane
