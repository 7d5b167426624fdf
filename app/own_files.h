// The run's own files: its input and output logs and the log's lock file.
// A run never hashes them, whatever name leads to them (a link, another
// spelling of the path, a hard link): a log kept inside the scanned tree
// would otherwise be reported as changed on every run.
#pragma once

#include <memory>
#include <vector>

#include "support/file_source.h"

namespace orvane {

// Opens files through another opener and turns away the run's own files
// as if they were not there. The set must be complete before the first file
// is opened; from then on it is only read, from any thread.
class OwnFileFilter final : public FileOpener {
 public:
  // `target` must outlive the filter.
  explicit OwnFileFilter(FileOpener& target) : target_(target) {}

  void Add(const FileId& id);

  // As the target opens it, but kNotFound for one of the run's own files.
  IoStatus OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) override;
  void PauseBeforeReread(int attempt) override { target_.PauseBeforeReread(attempt); }
  int64_t HintWillRead(std::u16string_view path) override { return target_.HintWillRead(path); }
  void HintWillList(std::u16string_view path, const FileId& parent) override {
    target_.HintWillList(path, parent);
  }

 private:
  FileOpener& target_;
  std::vector<FileId> own_;
};

}  // namespace orvane
