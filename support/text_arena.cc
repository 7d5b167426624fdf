/*
 * Implements a chunked UTF-16 arena and a cache of decimal integer texts built on it. Allocate
 * fills a current chunk and opens a bigger one when it runs out. Share takes reference-counted
 * chunks from another arena and gives them new chunk numbers here, keyed by storage address so
 * that a source chunk is borrowed only once per arena. IntegerTexts keeps its texts in its own
 * arena and indexes them in a linear-probing table, so clearing the table and clearing the arena
 * go together.
 */
#include "support/text_arena.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

#include "support/hash_mix.h"

namespace orvane {
namespace {

// Marks a free slot in the IntegerTexts table, so this value can never be stored as a key.
constexpr uint64_t kNoKey = std::numeric_limits<uint64_t>::max();

}  // namespace

TextArena::TextArena(TextArena&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      current_(other.current_),
      has_current_(other.has_current_),
      used_(other.used_),
      next_size_(other.next_size_),
      borrowed_(std::move(other.borrowed_)),
      borrow_hints_(std::move(other.borrow_hints_)),
      last_borrowed_(other.last_borrowed_),
      last_borrowed_chunk_(other.last_borrowed_chunk_) {
  // Leaves the source as a fresh, empty arena that can be used again.
  other.Clear();
}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
  if (this != &other) {
    chunks_ = std::move(other.chunks_);
    current_ = other.current_;
    has_current_ = other.has_current_;
    used_ = other.used_;
    next_size_ = other.next_size_;
    borrowed_ = std::move(other.borrowed_);
    borrow_hints_ = std::move(other.borrow_hints_);
    last_borrowed_ = other.last_borrowed_;
    last_borrowed_chunk_ = other.last_borrowed_chunk_;
    other.Clear();
  }
  return *this;
}

std::size_t TextArena::AddChunk(std::size_t size) {
  // A chunk number must fit the 20 chunk bits of a handle, which allows at most 2^20 chunks.
  if (chunks_.size() >= kMaxChunks) throw std::length_error("CRowGrid: text storage is full");
  Chunk chunk;
  chunk.data = std::make_shared_for_overwrite<char16_t[]>(size);
  chunk.size = size;
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

uint64_t TextArena::Allocate(std::size_t units, char16_t** data) {
  // A long request gets an exact-size chunk at offset 0. The current chunk and its growth schedule
  // are left alone, so later small requests keep filling it.
  if (units > kOwnChunkUnits) {
    const std::size_t chunk = AddChunk(units);
    *data = chunks_[chunk].data.get();
    return static_cast<uint64_t>(chunk) << kOffsetBits;
  }
  // A new chunk is opened when none is open or the space left is too small; the unused remainder
  // of the old chunk is abandoned.
  if (!has_current_ || chunks_[current_].size - used_ < units) {
    // Chunk sizes run 1024, 2048, 4096 and so on, capped at 2^20 units. On the first call
    // next_size_ is 0, so the chunk gets 1024 units and next_size_ becomes 2048.
    const std::size_t size = std::max({next_size_, kFirstChunkUnits, units});
    current_ = AddChunk(size);
    has_current_ = true;
    used_ = 0;
    next_size_ = std::min(size * 2, kMaxChunkUnits);
  }
  *data = chunks_[current_].data.get() + used_;
  // For example, chunk 3 at offset 100 gives (3 << 20) | 100 = 3145828.
  const uint64_t handle = (static_cast<uint64_t>(current_) << kOffsetBits) | used_;
  used_ += units;
  return handle;
}

uint64_t TextArena::Share(const TextArena& from, uint64_t handle) {
  const std::size_t source_chunk = static_cast<std::size_t>(handle >> kOffsetBits);
  const uint64_t offset = handle & (kMaxChunkUnits - 1);
  const Chunk& chunk = from.chunks_[source_chunk];
  // A chunk this arena already borrowed is used as it is; one it wrote
  // itself is borrowed too, under a second number, so that its first user
  // can no longer overwrite the text in place.
  if (&from == this && chunk.borrowed) return handle;
  const char16_t* const key = chunk.data.get();
  // Hints are indexed by the source's chunk number and grow on demand; new entries are filled with
  // kNoHint.
  if (source_chunk >= borrow_hints_.size()) borrow_hints_.resize(source_chunk + 1, kNoHint);
  // A hint is used only after checking that it still names a borrowed chunk with the same storage,
  // since it may be stale.
  uint32_t& hint = borrow_hints_[source_chunk];
  uint32_t number = 0;
  // Fast path: consecutive shares from the same source chunk reuse the last number without
  // hashing.
  if (key == last_borrowed_) {
    number = last_borrowed_chunk_;
  } else if (hint < chunks_.size() && chunks_[hint].borrowed && chunks_[hint].data.get() == key) {
    number = hint;
  } else if (const auto found = borrowed_.find(key); found != borrowed_.end()) {
    number = found->second;
  } else {
    if (chunks_.size() >= kMaxChunks) throw std::length_error("CRowGrid: text storage is full");
    // Room first, so that the table entry and the map entry come together:
    // `chunk` may be an element of chunks_ itself.
    if (chunks_.size() == chunks_.capacity()) {
      chunks_.reserve(std::max<std::size_t>(16, chunks_.size() * 2));
    }
    // Reads from.chunks_ again instead of `chunk`, because when `from` is this arena the reserve
    // above may have moved the element `chunk` refers to.
    Chunk copy{from.chunks_[source_chunk].data, from.chunks_[source_chunk].size, true};
    number = static_cast<uint32_t>(chunks_.size());
    borrowed_.emplace(key, number);
    // Room was made above, so this push_back does not reallocate.
    chunks_.push_back(std::move(copy));
  }
  // Both caches now point at this number for the next share.
  last_borrowed_ = key;
  last_borrowed_chunk_ = number;
  hint = number;
  return (static_cast<uint64_t>(number) << kOffsetBits) | offset;
}

void TextArena::Clear() noexcept {
  // Swapping with empty containers releases their memory, which clear() alone would keep.
  std::vector<Chunk>().swap(chunks_);
  current_ = 0;
  has_current_ = false;
  used_ = 0;
  next_size_ = 0;
  std::unordered_map<const char16_t*, uint32_t>().swap(borrowed_);
  std::vector<uint32_t>().swap(borrow_hints_);
  last_borrowed_ = nullptr;
  last_borrowed_chunk_ = 0;
}

std::size_t TextArena::MemoryUsage() const {
  // Every Chunk record is counted, borrowed or not, but only chunks written here add their code
  // units.
  std::size_t bytes = chunks_.capacity() * sizeof(Chunk);
  for (const Chunk& chunk : chunks_) {
    if (!chunk.borrowed) bytes += chunk.size * sizeof(char16_t);
  }
  // A node holds the pair and a link; every bucket is one pointer.
  bytes += borrowed_.size() * (sizeof(std::pair<const char16_t* const, uint32_t>) + sizeof(void*)) +
           borrowed_.bucket_count() * sizeof(void*);
  bytes += borrow_hints_.capacity() * sizeof(uint32_t);
  return bytes;
}

IntegerTexts::IntegerTexts(IntegerTexts&& other) noexcept
    : table_(std::move(other.table_)), count_(other.count_), storage_(std::move(other.storage_)) {
  other.Clear();
}

IntegerTexts& IntegerTexts::operator=(IntegerTexts&& other) noexcept {
  if (this != &other) {
    table_ = std::move(other.table_);
    count_ = other.count_;
    storage_ = std::move(other.storage_);
    other.Clear();
  }
  return *this;
}

const char16_t* IntegerTexts::Find(uint64_t key) const {
  // A zero count also covers a zero-size table, where the mask below would wrap around.
  if (count_ == 0) return nullptr;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = MixBits(key) & mask;; i = (i + 1) & mask) {
    if (table_[i].key == key) return table_[i].text;
    // The load limit in Add always leaves a free slot, so this probe ends.
    if (table_[i].key == kNoKey) return nullptr;
  }
}

void IntegerTexts::Grow() {
  // Table sizes stay powers of two from 16, so masking works. The swap leaves the old entries in
  // `old` to be reinserted.
  std::vector<Entry> old(std::max<std::size_t>(16, table_.size() * 2), Entry{kNoKey, nullptr});
  old.swap(table_);
  const std::size_t mask = table_.size() - 1;
  for (const Entry& entry : old) {
    if (entry.key == kNoKey) continue;
    std::size_t i = MixBits(entry.key) & mask;
    while (table_[i].key != kNoKey) i = (i + 1) & mask;
    table_[i] = entry;
  }
}

std::u16string_view IntegerTexts::Add(uint64_t key, int64_t value) {
  // Twenty characters hold any int64_t, sign included.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t size = static_cast<std::size_t>(end.ptr - digits);
  // The load stays at or below three quarters. An empty table grows to 16 slots. A 16-slot table
  // holds 12 keys, and the 13th (52 > 48) doubles it to 32.
  if ((count_ + 1) * 4 > table_.size() * 3) Grow();
  char16_t* text = nullptr;
  // One extra unit holds a terminating zero, so the pointer Find returns reads as a C string.
  storage_.Allocate(size + 1, &text);
  std::copy(digits, digits + size, text);
  text[size] = u'\0';
  const std::size_t mask = table_.size() - 1;
  std::size_t i = MixBits(key) & mask;
  while (table_[i].key != kNoKey) i = (i + 1) & mask;
  table_[i] = Entry{key, text};
  ++count_;
  return std::u16string_view(text, size);
}

std::size_t IntegerTexts::MemoryUsage() const {
  return table_.capacity() * sizeof(Entry) + storage_.MemoryUsage();
}

void IntegerTexts::Clear() noexcept {
  if (count_ == 0) return;  // nothing stored, and the table is all free
  // A small table is kept for the next reads; a big one goes back to the
  // system, since it only served one pass over many cells.
  if (table_.size() <= 64) {
    std::fill(table_.begin(), table_.end(), Entry{kNoKey, nullptr});
  } else {
    std::vector<Entry>().swap(table_);
  }
  count_ = 0;
  storage_.Clear();
}

}  // namespace orvane
