// Counts the bytes read from every file opened through it, for the progress
// line on a terminal: the workers add to the count while the main thread
// shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "support/file_source.h"

namespace orvane {

class ReadCounter final : public FileOpener {
 public:
  // `target` opens the files and must outlive the counter.
  explicit ReadCounter(FileOpener& target) : target_(target) {}

  // As the target opens it; the file's reads are counted.
  IoStatus OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) override;
  void PauseBeforeReread(int attempt) override { target_.PauseBeforeReread(attempt); }
  int64_t HintWillRead(std::u16string_view path) override { return target_.HintWillRead(path); }
  void HintWillList(std::u16string_view path, const FileId& parent) override {
    target_.HintWillList(path, parent);
  }

  // Bytes read so far, from any thread. A file read again counts again.
  uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

 private:
  FileOpener& target_;
  std::atomic<uint64_t> bytes_{0};
};

}  // namespace orvane
