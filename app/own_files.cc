/*
 * Wraps another opener: it opens each file first, then checks the opened file's identity against
 * the run's own, so every name that leads to one of them is refused.
 */
#include "app/own_files.h"

#include <algorithm>

namespace orvane {

void OwnFileFilter::Add(const FileId& id) {
  if (id.known && std::find(own_.begin(), own_.end(), id) == own_.end()) own_.push_back(id);
}

IoStatus OwnFileFilter::OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) {
  const IoStatus status = target_.OpenForRead(path, file);
  if (status != IoStatus::kOk || own_.empty()) return status;
  if (std::find(own_.begin(), own_.end(), (*file)->Identity()) == own_.end()) return status;
  // The opened file is dropped so the caller receives none.
  file->reset();
  return IoStatus::kNotFound;
}

}  // namespace orvane
