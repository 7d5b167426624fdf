// Text storage of the row grid: UTF-16 code units in chunks that never move,
// shared between grids without copying, and named by 64-bit handles.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// Append-only storage for UTF-16 code units in chunks that never move, so a
// pointer into it stays valid until Clear. Chunks start small and double up
// to a limit, which keeps both tiny grids and huge ones economical and avoids
// the copy (and the doubled peak) of one ever-growing buffer. A handle of 40
// bits names a place in the storage: a chunk number of this arena (20 bits)
// and an offset in that chunk (20 bits).
//
// Chunks are reference-counted. Share makes a chunk of another arena (or of
// this one) a chunk of this arena too, without copying; such a borrowed chunk
// stays alive while any arena holds it, whatever becomes of the arena that
// wrote it. Code units once handed out by Allocate are written by their
// owner and then only read, unless Writable says that nobody else can see
// them.
//
// An arena is used from one thread at a time; arenas that share chunks may
// each be used on their own thread.
class TextArena {
 public:
  // A handle is a chunk number above a 20-bit offset inside the chunk. A
  // borrowed chunk keeps the offsets it had in the arena that wrote it,
  // which fit since they fitted there; only the chunk number is the
  // borrower's own.
  static constexpr int kOffsetBits = 20;
  static constexpr int kChunkBits = 20;
  static constexpr int kHandleBits = kOffsetBits + kChunkBits;

  TextArena() = default;
  TextArena(TextArena&& other) noexcept;
  TextArena& operator=(TextArena&& other) noexcept;

  // Reserves `units` (at least 1) contiguous code units. Returns their handle
  // and sets *data to the first of them. Throws std::length_error when the
  // arena cannot address any more chunks, std::bad_alloc when memory is out.
  uint64_t Allocate(std::size_t units, char16_t** data);
  // Returns a handle in this arena for the code units at `handle` in `from`
  // (which may be this arena), borrowing their chunk when this arena does not
  // hold it yet. Throws as Allocate does, and then changes nothing.
  uint64_t Share(const TextArena& from, uint64_t handle);
  // The code units at `handle`. Inline: every read of a text cell comes here.
  char16_t* At(uint64_t handle) const {
    return chunks_[handle >> kOffsetBits].data.get() + (handle & (kMaxChunkUnits - 1));
  }
  // True when the code units at `handle` may be overwritten in place: their
  // chunk was written by this arena and no other arena, nor a second handle
  // of this one through Share, holds it.
  bool Writable(uint64_t handle) const {
    const Chunk& chunk = chunks_[handle >> kOffsetBits];
    if (chunk.borrowed || chunk.data.use_count() != 1) return false;
    // The last other holder may have let go on another thread: its reads of
    // the chunk happen before the writes that follow.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }
  // Drops every chunk; all handles and pointers become invalid, except that
  // chunks still held by other arenas live on there.
  void Clear() noexcept;
  bool empty() const { return chunks_.empty(); }
  // Heap bytes of the chunks this arena wrote and still holds, and of its
  // tables; borrowed chunks are not counted.
  std::size_t MemoryUsage() const;

 private:
  static constexpr std::size_t kMaxChunkUnits = std::size_t{1} << kOffsetBits;
  static constexpr std::size_t kMaxChunks = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kFirstChunkUnits = 1024;
  // Requests above this get a chunk of their own, so that a long text never
  // wastes the rest of a shared chunk.
  static constexpr std::size_t kOwnChunkUnits = kMaxChunkUnits / 4;

  struct Chunk {
    std::shared_ptr<char16_t[]> data;
    std::size_t size = 0;
    bool borrowed = false;  // written by another arena, or shared within this one
  };
  std::size_t AddChunk(std::size_t size);

  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;  // the chunk being filled, valid when has_current_
  bool has_current_ = false;
  std::size_t used_ = 0;  // units taken from the current chunk
  std::size_t next_size_ = 0;
  // The borrowed chunks by their storage, and the last one looked up, which
  // serves most of a run of copied rows.
  std::unordered_map<const char16_t*, uint32_t> borrowed_;
  // By a source chunk's number, the number of this arena's chunk that last
  // borrowed a chunk of that number (kNoHint if none): checked against the
  // storage before use, it spares most lookups in borrowed_.
  static constexpr uint32_t kNoHint = UINT32_MAX;
  std::vector<uint32_t> borrow_hints_;
  const char16_t* last_borrowed_ = nullptr;
  uint32_t last_borrowed_chunk_ = 0;
};

// A text kept in an arena, as one 64-bit word: its handle above its length
// in code units (24 bits). 0 is the empty text, which takes no place.
inline constexpr int kTextRefLengthBits = 24;
static_assert(TextArena::kHandleBits + kTextRefLengthBits <= 64,
              "a text reference must fit 64 bits");
inline constexpr std::size_t kMaxTextRefUnits = (std::size_t{1} << kTextRefLengthBits) - 1;

inline std::size_t TextRefLength(uint64_t ref) {
  return static_cast<std::size_t>(ref & kMaxTextRefUnits);
}
inline uint64_t TextRefHandle(uint64_t ref) { return ref >> kTextRefLengthBits; }
inline uint64_t MakeTextRef(uint64_t handle, std::size_t length) {
  return (handle << kTextRefLengthBits) | static_cast<uint64_t>(length);
}
// The text `ref` names in `arena`: u"" for 0.
inline std::u16string_view TextOfRef(const TextArena& arena, uint64_t ref) {
  if (ref == 0) return std::u16string_view(u"");
  return std::u16string_view(arena.At(TextRefHandle(ref)), TextRefLength(ref));
}

// Decimal texts of integer cells that CellText or CellView handed out, kept
// until the grid next changes. Each cell's text is made once, so repeated
// reads of the same cell cost no more memory.
class IntegerTexts {
 public:
  IntegerTexts() = default;
  IntegerTexts(IntegerTexts&& other) noexcept;
  IntegerTexts& operator=(IntegerTexts&& other) noexcept;

  // The text remembered under `key`, or null.
  const char16_t* Find(uint64_t key) const;
  // Stores the decimal text of `value` under `key` (not yet present).
  std::u16string_view Add(uint64_t key, int64_t value);
  void Clear() noexcept;
  std::size_t MemoryUsage() const;

 private:
  struct Entry {
    uint64_t key;
    const char16_t* text;
  };
  void Grow();

  std::vector<Entry> table_;
  std::size_t count_ = 0;
  TextArena storage_;
};

}  // namespace orvane
