#include "support/value_index.h"

namespace orvane {

void ValueIndex::Grow() {
  std::vector<uint64_t> slots(std::max<std::size_t>(16, slots_.size() * 2), kEmptySlot);
  const std::size_t mask = slots.size() - 1;
  for (const uint64_t slot : slots_) {
    if (slot == kEmptySlot) continue;
    std::size_t i = SlotHome(slot, mask);
    while (slots[i] != kEmptySlot) i = (i + 1) & mask;
    slots[i] = slot;
  }
  slots_.swap(slots);
}

// Gives the index its chain links, when a value is first met twice. Every
// chain so far is a single record, so all links start out empty. May throw
// std::bad_alloc, before any change.
void ValueIndex::Link(std::size_t records, std::size_t capacity) {
  std::vector<uint32_t> next;
  std::vector<uint32_t> prev;
  next.reserve(capacity);
  prev.reserve(capacity);
  next.assign(records, kNoRecord);
  prev.assign(records, kNoRecord);
  next_.swap(next);
  prev_.swap(prev);
  linked_ = true;
}

// The record heads its chain: its slot passes to the next record, or, for
// the last one, is emptied by moving later entries of the probe run back.
void ValueIndex::RemoveHead(uint32_t record, uint64_t hash, uint32_t next) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (SlotRecord(slots_[i]) != record) i = (i + 1) & mask;
  if (next != kNoRecord) {
    slots_[i] = MakeSlot(hash, next);
    return;
  }
  --distinct_;
  for (std::size_t j = (i + 1) & mask; slots_[j] != kEmptySlot; j = (j + 1) & mask) {
    const std::size_t home = SlotHome(slots_[j], mask);
    const bool stays = i < j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i] = kEmptySlot;
}

}  // namespace orvane
