#include "app/hash_pipeline.h"

#include <set>
#include <utility>

#include "platform/platform.h"
#include "support/digester.h"
#include "support/keccak_avx512.h"
#include "support/lane_digester.h"

namespace orvane {

HashPipeline::HashPipeline(FileOpener& opener, ThreadStarter& threads, int workers, bool vector,
                           Delivery deliver)
    : opener_(opener), lanes_(vector && CpuHasAvx512()), deliver_(std::move(deliver)) {
  const int count = workers < 1 ? 1 : workers;
  slots_.resize(static_cast<std::size_t>(count) * kWindowPerWorker);
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::thread worker;
    if (!threads.StartThread([this] { Work(); }, &worker)) break;
    workers_.push_back(std::move(worker));
  }
  if (workers_.empty()) own_digester_ = std::make_unique<CDigester>(opener_);
}

HashPipeline::~HashPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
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

// A worker that keeps up to eight files in vector lanes at once: it waits for
// work only when all its lanes are idle.
void HashPipeline::WorkInLanes() {
  LaneDigester digester(opener_);
  std::set<uint64_t> in_lanes;  // taken and not yet done
  const auto next = [&](bool wait, LaneDigester::Job* job) {
    std::unique_lock lock(mutex_);
    if (wait) {
      ++idle_workers_;
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
    }
    if (stopping_ || queue_.empty()) return false;
    const uint64_t id = queue_.front();
    queue_.pop_front();
    const Result& result = slots_[id % slots_.size()].result;
    job->path = result.path;
    job->size = result.length;
    job->tag = id;
    in_lanes.insert(id);
    return true;
  };
  const auto done = [&](uint64_t id, IoStatus status, std::u16string hex, int64_t length) {
    Result& result = slots_[id % slots_.size()].result;
    result.status = status;
    result.hex = std::move(hex);
    result.length = length;
    in_lanes.erase(id);
    MarkDone(id);
  };
  try {
    digester.Run(next, done);
  } catch (...) {
    // Whatever this worker held fails with the exception, so that nobody
    // waits for it.
    for (const uint64_t id : in_lanes) {
      Result& result = slots_[id % slots_.size()].result;
      result.status = IoStatus::kFailed;
      result.exception = std::current_exception();
      MarkDone(id);
    }
  }
}

void HashPipeline::Work() {
  if (lanes_) {
    WorkInLanes();
    return;
  }
  // Each worker has its own digester and read buffer, reused for every file.
  CDigester digester(opener_);
  for (;;) {
    uint64_t job = 0;
    {
      std::unique_lock lock(mutex_);
      ++idle_workers_;
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    // The slot belongs to this worker until it is marked done.
    DigestOne(digester, slots_[job % slots_.size()].result);
    MarkDone(job);
  }
}

void HashPipeline::DigestOne(CDigester& digester, Result& result) {
  try {
    int64_t length = -1;
    result.status = digester.DigestFileToHex(result.path, &result.hex, &length);
    result.length = length;
  } catch (...) {
    result.status = IoStatus::kFailed;
    result.exception = std::current_exception();
  }
}

void HashPipeline::DeliverHead() {
  Slot& slot = slots_[head_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    caller_waiting_ = true;
    awaited_job_ = head_;
    slot_done_.wait(lock, [&slot] { return slot.done; });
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
    DigestOne(*own_digester_, slot.result);
    slot.done = true;
    ++tail_;
    DeliverHead();
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(tail_++);
    wake = idle_workers_ > 0;
  }
  if (wake) work_ready_.notify_one();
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
