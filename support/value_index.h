// The hash index behind CRowGrid::FindRow: which records of one column hold
// a given value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "support/case_fold.h"
#include "support/hash_mix.h"

namespace orvane {

// The index of one column's values. Records are numbered from 0; the index
// knows them only by number and a 64-bit hash of their value, and asks its
// caller whether two records hold the same value. Every distinct value has
// one slot, which names the first record of a doubly linked chain of the
// records holding that value. Empty cells are not indexed.
//
// The chain links exist only once two records share a value: until then
// every chain is a single record, and a column of distinct values (paths,
// usually) needs 8 bytes a slot (the record and bits of its value's hash)
// and nothing per record.
//
// Values that are equal must hash alike; the caller passes, for a record, the
// hash of the value the record is indexed under, and takes a record out
// while its cell still holds that value.
class ValueIndex {
 public:
  static constexpr uint32_t kNoRecord = std::numeric_limits<uint32_t>::max();

  // Adds `record`, whose value hashes to `hash`. `same(other)` tells whether
  // indexed record `other` holds the record's value. When the value is met
  // a second time the chain links are made for `records` records (the
  // column's count), with room for `capacity`. May throw std::bad_alloc,
  // when the slots must grow or the links be made; the index stays whole.
  template <typename Same>
  void Insert(uint32_t record, uint64_t hash, const Same& same, std::size_t records,
              std::size_t capacity) {
    if ((distinct_ + 1) * 10 > slots_.size() * 7) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i] != kEmptySlot; i = (i + 1) & mask) {
      if (!SlotHashIs(slots_[i], hash)) continue;
      const uint32_t head = SlotRecord(slots_[i]);
      if (!same(head)) continue;
      if (!linked_) Link(records, capacity);
      next_[record] = head;
      prev_[record] = kNoRecord;
      prev_[head] = record;
      slots_[i] = MakeSlot(hash, record);
      return;
    }
    slots_[i] = MakeSlot(hash, record);
    if (linked_) {
      next_[record] = kNoRecord;
      prev_[record] = kNoRecord;
    }
    ++distinct_;
  }

  // Takes an indexed `record` out. `hash()` gives the hash it was indexed
  // under; it is called only when the record heads its chain.
  template <typename Hash>
  void Remove(uint32_t record, const Hash& hash) {
    uint32_t next = kNoRecord;
    uint32_t prev = kNoRecord;
    if (linked_) {
      next = next_[record];
      prev = prev_[record];
      next_[record] = kNoRecord;
      prev_[record] = kNoRecord;
      if (next != kNoRecord) prev_[next] = prev;
      if (prev != kNoRecord) {
        next_[prev] = next;
        return;
      }
    }
    RemoveHead(record, hash(), next);
  }

  // A record holding the value that hashes to `hash` and satisfies
  // `matches(record)` (which tells the value apart from others of like
  // hash), or kNoRecord. The record heads its chain: Next walks the rest.
  template <typename Matches>
  uint32_t Find(uint64_t hash, const Matches& matches) const {
    if (slots_.empty()) return kNoRecord;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i] != kEmptySlot; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (SlotHashIs(slot, hash) && matches(SlotRecord(slot))) return SlotRecord(slot);
    }
    return kNoRecord;
  }

  // The record after `record` in its value's chain, or kNoRecord.
  uint32_t Next(uint32_t record) const { return linked_ ? next_[record] : kNoRecord; }

  // A record added to the column: first room for its links (may throw
  // std::bad_alloc, changing nothing), then its links (does not throw).
  void ReserveRecord() {
    if (!linked_) return;
    MakeRoom(next_);
    MakeRoom(prev_);
  }
  void AddRecord() noexcept {
    if (!linked_) return;
    next_.push_back(kNoRecord);
    prev_.push_back(kNoRecord);
  }

  // Heap bytes of the slots and links, and of the index itself.
  std::size_t MemoryUsage() const {
    return sizeof(ValueIndex) + slots_.capacity() * sizeof(uint64_t) +
           (next_.capacity() + prev_.capacity()) * sizeof(uint32_t);
  }

 private:
  // A slot: the low 32 bits of the value's hash above the record. The hash
  // bits tell most other values apart without reading their cells, and give
  // an entry's home slot (slot counts stay below 2^32).
  static constexpr uint64_t kEmptySlot = std::numeric_limits<uint64_t>::max();
  static uint64_t MakeSlot(uint64_t hash, uint32_t record) { return (hash << 32) | record; }
  static uint32_t SlotRecord(uint64_t slot) { return static_cast<uint32_t>(slot); }
  static bool SlotHashIs(uint64_t slot, uint64_t hash) {
    return static_cast<uint32_t>(slot >> 32) == static_cast<uint32_t>(hash);
  }
  static std::size_t SlotHome(uint64_t slot, std::size_t mask) { return (slot >> 32) & mask; }

  // Makes sure one more element fits, so that the push_back that follows
  // cannot throw; vectors grow by doubling as usual.
  static void MakeRoom(std::vector<uint32_t>& v) {
    if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, v.size() * 2));
  }

  void Grow();
  void Link(std::size_t records, std::size_t capacity);
  void RemoveHead(uint32_t record, uint64_t hash, uint32_t next);

  std::vector<uint64_t> slots_;  // open addressing, linear probing
  std::vector<uint32_t> next_;   // per record, when linked_
  std::vector<uint32_t> prev_;   // per record, when linked_
  bool linked_ = false;
  std::size_t distinct_ = 0;
};

// The hashes the grid indexes values under. With kFold, of the texts'
// upper-case forms, so that texts equal under kIgnoreCase hash alike.
inline uint64_t HashIntegerValue(int64_t value) {
  return MixBits(static_cast<uint64_t>(value) ^ 0x9e3779b97f4a7c15ULL);
}

template <bool kFold>
uint64_t HashTextValue(std::u16string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char16_t unit : text) {
    if constexpr (kFold) {
      hash ^= FoldUnit(unit);
    } else {
      hash ^= unit;
    }
    hash *= 0x100000001b3ULL;
  }
  return MixBits(hash ^ text.size());
}

}  // namespace orvane
