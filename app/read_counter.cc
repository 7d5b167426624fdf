#include "app/read_counter.h"

#include <utility>

namespace orvane {
namespace {

class CountedFile final : public InputFile {
 public:
  CountedFile(std::unique_ptr<InputFile> file, std::atomic<uint64_t>& bytes)
      : file_(std::move(file)), bytes_(bytes) {}

  int64_t Read(void* buffer, std::size_t size) override {
    const int64_t got = file_->Read(buffer, size);
    if (got > 0) bytes_.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
    return got;
  }
  int64_t Size() const override { return file_->Size(); }
  FileId Identity() const override { return file_->Identity(); }
  bool Unchanged() override { return file_->Unchanged(); }

 private:
  std::unique_ptr<InputFile> file_;
  std::atomic<uint64_t>& bytes_;
};

}  // namespace

IoStatus ReadCounter::OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) {
  const IoStatus status = target_.OpenForRead(path, file);
  if (status == IoStatus::kOk) *file = std::make_unique<CountedFile>(std::move(*file), bytes_);
  return status;
}

}  // namespace orvane
