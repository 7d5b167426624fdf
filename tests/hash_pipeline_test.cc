// The hints of the hash pipeline: how many files they reach, and what they
// may ask the system to bring in before any worker reads it.
#include "app/hash_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/thread_starter.h"

namespace orvane {
namespace {

// Files that are never there, opened slowly enough that submitted files
// queue up for the hints; every hint counted, and answered with `hint_bytes`.
class CountingOpener final : public FileOpener {
 public:
  explicit CountingOpener(int64_t hint_bytes) : hint_bytes_(hint_bytes) {}

  IoStatus OpenForRead(std::u16string_view /*path*/, std::unique_ptr<InputFile>* file) override {
    {
      std::unique_lock lock(mutex_);
      gate_open_.wait(lock, [this] { return open_; });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(30));
    file->reset();
    return IoStatus::kNotFound;
  }
  int64_t HintWillRead(std::u16string_view /*path*/) override {
    ++hints;
    return hint_bytes_;
  }

  // While shut, every open waits.
  void Shut() {
    const std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    gate_open_.notify_all();
  }

  std::atomic<int> hints{0};

 private:
  const int64_t hint_bytes_;
  std::mutex mutex_;
  std::condition_variable gate_open_;
  bool open_ = true;
};

std::u16string PathOf(int i) {
  std::u16string path = u"/f";
  for (const char digit : std::to_string(i)) path += static_cast<char16_t>(digit);
  return path;
}

// The hint count once the hint threads have stopped for want of work.
int SettledHints(const CountingOpener& opener) {
  int before = -1;
  while (opener.hints != before) {
    before = opener.hints;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return before;
}

// Files whose bytes are in memory need no hint: after a short run of them,
// only a sample is hinted, so that a cached tree pays next to nothing.
TEST(HashPipelineTest, HintsNobodyNeedsStopSoon) {
  constexpr int kFiles = 20000;
  CountingOpener opener(/*hint_bytes=*/0);
  ThreadStarter threads;
  int delivered = 0;
  {
    HashPipeline pipeline(opener, threads, 2, /*vector=*/false,
                          [&](HashPipeline::Result&) { ++delivered; });
    for (int i = 0; i < kFiles; ++i) pipeline.Submit(PathOf(i), 1);
    pipeline.Finish();
  }
  EXPECT_EQ(delivered, kFiles);
  EXPECT_GT(opener.hints, 0);
  // The first kNeedlessHints files, the batches under way when hinting
  // turned to sampling, and one batch in kSampledBatches.
  const int bound = static_cast<int>(
      HashPipeline::kNeedlessHints + HashPipeline::kHintThreads * HashPipeline::kHintBatch +
      kFiles / HashPipeline::kSampledBatches + HashPipeline::kHintBatch);
  EXPECT_LE(opener.hints, bound);
}

// However large the files, what the hints ask for while no worker reads
// stays within its bound; the hints go on as the workers take the files.
TEST(HashPipelineTest, HintedBytesStayBounded) {
  constexpr int64_t kHintBytes = 4 << 20;
  CountingOpener opener(kHintBytes);
  ThreadStarter threads;
  int delivered = 0;
  {
    HashPipeline pipeline(opener, threads, 2, /*vector=*/false,
                          [&](HashPipeline::Result&) { ++delivered; });
    opener.Shut();
    for (int i = 0; i < 3000; ++i) pipeline.Submit(PathOf(i), 1);
    const int while_shut = SettledHints(opener);
    EXPECT_GT(while_shut, 0);
    EXPECT_LE(while_shut,
              HashPipeline::kHintBytesAhead / kHintBytes + HashPipeline::kHintThreads + 2);
    opener.Open();
    pipeline.Finish();
    EXPECT_GT(opener.hints, while_shut);
  }
  EXPECT_EQ(delivered, 3000);
}

}  // namespace
}  // namespace orvane
