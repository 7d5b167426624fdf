/*
 * Each file the target opens successfully is wrapped in a CountedFile, which adds every positive
 * read result to the counter's shared atomic total.
 */
#include "app/read_counter.h"

#include <utility>

namespace orvane {
namespace {

class CountedFile final : public ForwardingInputFile {
 public:
  CountedFile(std::unique_ptr<InputFile> file, std::atomic<uint64_t>& bytes)
      : ForwardingInputFile(std::move(file)), bytes_(bytes) {}

  int64_t Read(void* buffer, std::size_t size) override {
    const int64_t got = ForwardingInputFile::Read(buffer, size);
    // Zero or negative results add nothing, and relaxed order is used because the total orders no
    // other memory.
    if (got > 0) bytes_.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
    return got;
  }

 private:
  std::atomic<uint64_t>& bytes_;
};

}  // namespace

IoStatus ReadCounter::OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) {
  const IoStatus status = target_.OpenForRead(path, file);
  if (status == IoStatus::kOk) *file = std::make_unique<CountedFile>(std::move(*file), bytes_);
  return status;
}

}  // namespace orvane
