#include "app/hash_pipeline.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/platform.h"

namespace orvane {
namespace {

// Called inside a worker's catch block: a copy of the exception in flight
// that belongs to the slot alone. The caller's thread reads and frees it
// later, while the worker may still be ending its own handling of the
// original; so no exception object is ever shared between two threads. The
// copy keeps what the caller distinguishes: no memory, or the message.
std::exception_ptr CopyForCaller() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return std::make_exception_ptr(std::bad_alloc());
    } catch (const std::exception& error) {
      return std::make_exception_ptr(std::runtime_error(error.what()));
    } catch (...) {
      return std::make_exception_ptr(std::runtime_error(""));
    }
  } catch (...) {
    // No memory for the copy's message.
    return std::make_exception_ptr(std::bad_alloc());
  }
}

}  // namespace

HashPipeline::HashPipeline(FileOpener& opener, ThreadStarter& threads, int workers, bool vector,
                           Delivery deliver)
    : opener_(opener), vector_(vector), deliver_(std::move(deliver)) {
  const int count = workers < 1 ? 1 : workers;
  slots_.resize(static_cast<std::size_t>(count) * kWindowPerWorker);
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::thread worker;
    if (!threads.StartThread([this] { Work(); }, &worker)) break;
    workers_.push_back(std::move(worker));
  }
  if (workers_.empty()) own_digester_ = MakeFileDigester(opener_, /*side_by_side=*/false);
  // One worker reads one file at a time, from start to end: no reads beside
  // its own.
  if (workers_.size() < 2) return;
  hinters_.reserve(kHintThreads);
  for (int i = 0; i < kHintThreads; ++i) {
    std::thread hinter;
    if (!threads.StartThread([this] { Hint(); }, &hinter)) break;
    hinters_.push_back(std::move(hinter));
  }
}

HashPipeline::~HashPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    directory_hints_.clear();
  }
  work_ready_.notify_all();
  hint_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  for (std::thread& hinter : hinters_) hinter.join();
}

// Whether kHintBatch queued files wait for their hints. Jobs a worker has
// taken need none; the hints stay within kHintsAhead of the oldest job
// still queued, and within kHintBytesAhead of what its reads will take.
bool HashPipeline::HintDue() const {
  const uint64_t oldest = queue_.empty() ? tail_ : queue_.front();
  const uint64_t next = std::max(hinted_, oldest);
  return next + kHintBatch <= std::min(tail_, oldest + kHintsAhead) &&
         hinted_bytes_ < kHintBytesAhead;
}

// Whether the next batch is to be hinted at all: always while files need
// hints, one batch in kSampledBatches while they do not.
bool HashPipeline::HintWanted() const { return needless_hints_ < kNeedlessHints || sample_due_; }

// A hint thread: takes the next file to hint, in the order submitted, and
// tells the system. The path is copied while the job is still queued, so
// that its slot cannot be delivered and reused meanwhile.
void HashPipeline::Hint() {
  std::vector<std::u16string> paths;
  for (;;) {
    paths.clear();
    uint64_t first = 0;
    {
      std::unique_lock lock(mutex_);
      ++idle_hinters_;
      hint_ready_.wait(lock, [this] {
        return stopping_ || !directory_hints_.empty() || (HintDue() && HintWanted());
      });
      --idle_hinters_;
      if (stopping_) return;
      if (!directory_hints_.empty()) {
        // The walk waits for its listings: directories come first.
        const DirectoryHint hint = std::move(directory_hints_.front());
        directory_hints_.pop_front();
        lock.unlock();
        try {
          opener_.HintWillList(hint.path, hint.parent);
        } catch (...) {
          // A hint is only a hint: see below.
        }
        continue;
      }
      sample_due_ = false;
      const uint64_t oldest = queue_.empty() ? tail_ : queue_.front();
      first = std::max(hinted_, oldest);
      hinted_ = first + kHintBatch;
      try {
        for (uint64_t id = first; id < hinted_; ++id) {
          paths.push_back(slots_[id % slots_.size()].result.path);
        }
      } catch (...) {
        // No memory for a copy: the hints not copied are left out.
      }
    }
    bool needed = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      int64_t asked = 0;
      try {
        asked = opener_.HintWillRead(paths[i]);
      } catch (...) {
        // No memory for the hint's own copy of the path: a hint is only a
        // hint, and an exception must not leave this thread.
      }
      if (asked <= 0) continue;
      needed = true;
      std::lock_guard lock(mutex_);
      // A file a worker has taken meanwhile is being read already: only
      // files still queued count against the bound.
      const uint64_t oldest = queue_.empty() ? tail_ : queue_.front();
      const uint64_t id = first + i;
      if (id >= oldest) {
        slots_[id % slots_.size()].hinted_bytes = asked;
        hinted_bytes_ += asked;
      }
      // The rest of the batch goes unhinted once the bound is reached.
      if (hinted_bytes_ >= kHintBytesAhead) break;
    }
    std::lock_guard lock(mutex_);
    needless_hints_ = needed ? 0 : needless_hints_ + paths.size();
  }
}

void HashPipeline::HintDirectories(const std::vector<std::u16string>& paths, const FileId& parent) {
  if (hinters_.empty() || paths.empty()) return;
  try {
    std::lock_guard lock(mutex_);
    if (needless_hints_ >= kNeedlessHints) return;
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
      directory_hints_.push_front(DirectoryHint{*path, parent});
    }
    while (directory_hints_.size() > kDirectoryHintsQueued) directory_hints_.pop_back();
  } catch (...) {
    // No memory for a hint: the walk lists the directory anyway.
  }
  hint_ready_.notify_all();
}

void HashPipeline::MarkDone(uint64_t job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    slots_[job % slots_.size()].done = true;
    wake = caller_waiting_ && job == awaited_job_;
  }
  if (wake) slot_done_.notify_all();
}

// Each worker has its own digester and read buffers, reused for every file.
// It asks for work without waiting while it still holds files (a digester
// with several files in hand goes on with those), and waits when it holds
// none.
void HashPipeline::Work() {
  const std::unique_ptr<FileDigester> digester = MakeFileDigester(opener_, vector_);
  std::vector<uint64_t> taken;  // by the digester and not yet done
  const auto next = [&](bool wait, DigestJob* job) {
    bool wake_hinter = false;
    std::unique_lock lock(mutex_);
    if (wait) {
      ++idle_workers_;
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
    }
    if (stopping_ || queue_.empty()) return false;
    const uint64_t id = queue_.front();
    // Noted as taken before it leaves the queue: a job is never in neither,
    // even when there is no memory to note it (then it stays queued).
    taken.push_back(id);
    queue_.pop_front();
    // The slot belongs to this worker until it is marked done.
    Slot& slot = slots_[id % slots_.size()];
    if (slot.hinted_bytes != 0) {
      // Its bytes are the worker's to read now: room for further hints.
      wake_hinter = hinted_bytes_ >= kHintBytesAhead && idle_hinters_ > 0;
      hinted_bytes_ -= slot.hinted_bytes;
      slot.hinted_bytes = 0;
      wake_hinter = wake_hinter && hinted_bytes_ < kHintBytesAhead;
    }
    const Result& result = slot.result;
    job->path = result.path;
    job->size = result.length;
    job->tag = id;
    lock.unlock();
    if (wake_hinter) hint_ready_.notify_one();
    return true;
  };
  const auto done = [&](uint64_t id, IoStatus status, std::u16string hex, int64_t length) {
    Result& result = slots_[id % slots_.size()].result;
    result.status = status;
    result.hex = std::move(hex);
    result.length = length;
    taken.erase(std::find(taken.begin(), taken.end(), id));
    MarkDone(id);
  };
  for (;;) {
    try {
      digester->Run(next, done);
      return;
    } catch (...) {
      // Whatever the digester held fails with the exception, so that nobody
      // waits for it; the worker goes on with the next files.
      for (const uint64_t id : taken) {
        Result& result = slots_[id % slots_.size()].result;
        result.status = IoStatus::kFailed;
        result.hex.clear();
        result.exception = CopyForCaller();
        MarkDone(id);
      }
      taken.clear();
    }
  }
}

void HashPipeline::DeliverHead() {
  Slot& slot = slots_[head_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    caller_waiting_ = true;
    awaited_job_ = head_;
    const auto done = [&slot] { return slot.done; };
    if (!wait_tick_) {
      slot_done_.wait(lock, done);
    } else {
      while (!slot_done_.wait_for(lock, std::chrono::milliseconds(kTickMillis), done)) {
        lock.unlock();
        wait_tick_();
        lock.lock();
      }
    }
    caller_waiting_ = false;
  }
  Result result = std::move(slot.result);
  slot.result = Result();
  slot.done = false;
  ++head_;
  if constexpr (kPathCollation == Collation::kExact) {
    pending_.erase(result.path);
  } else {
    pending_.erase(PendingKey(result.path));
  }
  deliver_(result);
}

void HashPipeline::Submit(std::u16string path, int64_t length) {
  while (tail_ - head_ == slots_.size()) DeliverHead();
  Slot& slot = slots_[tail_ % slots_.size()];
  slot.result.path = path;
  slot.result.length = length;
  pending_.insert(PendingKey(std::move(path)));
  if (workers_.empty()) {
    // No thread could be started: the file is digested here and now.
    Result& result = slot.result;
    try {
      int64_t digested = -1;
      result.status = own_digester_->DigestFile(result.path, result.length, &result.hex, &digested);
      result.length = digested;
    } catch (...) {
      result.status = IoStatus::kFailed;
      result.hex.clear();
      result.exception = std::current_exception();
    }
    slot.done = true;
    ++tail_;
    DeliverHead();
    return;
  }
  bool wake = false;
  bool wake_hinter = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(tail_++);
    wake = idle_workers_ > 0;
    // While files need no hints, a hint thread is woken only now and then,
    // to notice when they do again.
    if (needless_hints_ >= kNeedlessHints && tail_ % (kHintBatch * kSampledBatches) == 0) {
      sample_due_ = true;
    }
    wake_hinter = idle_hinters_ > 0 && HintDue() && HintWanted();
  }
  if (wake) work_ready_.notify_one();
  if (wake_hinter) hint_ready_.notify_one();
  // Hand over what is already finished, so the counter keeps moving.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (head_ == tail_ || !slots_[head_ % slots_.size()].done) break;
    }
    DeliverHead();
  }
}

std::u16string HashPipeline::PendingKey(std::u16string path) {
  if constexpr (kPathCollation == Collation::kIgnoreCase) {
    for (char16_t& unit : path) unit = UpperCaseUnit(unit);
  }
  return path;
}

bool HashPipeline::IsPending(std::u16string_view path) const {
  return !pending_.empty() && pending_.count(PendingKey(std::u16string(path))) != 0;
}

void HashPipeline::Finish() {
  while (head_ != tail_) DeliverHead();
}

}  // namespace orvane
