// A search whose entries were all read at its start and are held in memory,
// so that no directory stays open while the caller works through them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace orvane {

class ListedSearch final : public DirSearch {
 public:
  explicit ListedSearch(std::vector<DirEntry> entries) : entries_(std::move(entries)) {}
  bool Next(DirEntry* entry) override {
    if (next_ >= entries_.size()) return false;
    *entry = std::move(entries_[next_++]);
    return true;
  }

 private:
  std::vector<DirEntry> entries_;
  std::size_t next_ = 0;
};

}  // namespace orvane
