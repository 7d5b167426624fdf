#include "support/row_grid.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace orvane {
namespace row_grid_internal {
namespace {

// A handle is a chunk number above a 20-bit offset inside the chunk. A
// borrowed chunk keeps the offsets it had in the arena that wrote it, which
// fit since they fitted there; only the chunk number is the borrower's own.
constexpr int kOffsetBits = 20;
constexpr int kChunkBits = 20;
constexpr std::size_t kMaxChunkUnits = std::size_t{1} << kOffsetBits;
constexpr std::size_t kMaxChunks = std::size_t{1} << kChunkBits;
constexpr std::size_t kFirstChunkUnits = 1024;
// Requests above this get a chunk of their own, so that a long text never
// wastes the rest of a shared chunk.
constexpr std::size_t kOwnChunkUnits = kMaxChunkUnits / 4;

constexpr uint64_t kNoKey = std::numeric_limits<uint64_t>::max();

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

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
  if (chunks_.size() >= kMaxChunks) throw std::length_error("CRowGrid: text storage is full");
  Chunk chunk;
  chunk.data = std::make_shared_for_overwrite<char16_t[]>(size);
  chunk.size = size;
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

uint64_t TextArena::Allocate(std::size_t units, char16_t** data) {
  if (units > kOwnChunkUnits) {
    const std::size_t chunk = AddChunk(units);
    *data = chunks_[chunk].data.get();
    return static_cast<uint64_t>(chunk) << kOffsetBits;
  }
  if (!has_current_ || chunks_[current_].size - used_ < units) {
    const std::size_t size = std::max({next_size_, kFirstChunkUnits, units});
    current_ = AddChunk(size);
    has_current_ = true;
    used_ = 0;
    next_size_ = std::min(size * 2, kMaxChunkUnits);
  }
  *data = chunks_[current_].data.get() + used_;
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
  if (source_chunk >= borrow_hints_.size()) borrow_hints_.resize(source_chunk + 1, kNoHint);
  uint32_t& hint = borrow_hints_[source_chunk];
  uint32_t number = 0;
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
    Chunk copy{from.chunks_[source_chunk].data, from.chunks_[source_chunk].size, true};
    number = static_cast<uint32_t>(chunks_.size());
    borrowed_.emplace(key, number);
    chunks_.push_back(std::move(copy));
  }
  last_borrowed_ = key;
  last_borrowed_chunk_ = number;
  hint = number;
  return (static_cast<uint64_t>(number) << kOffsetBits) | offset;
}

char16_t* TextArena::At(uint64_t handle) const {
  return chunks_[handle >> kOffsetBits].data.get() + (handle & (kMaxChunkUnits - 1));
}

bool TextArena::Writable(uint64_t handle) const {
  const Chunk& chunk = chunks_[handle >> kOffsetBits];
  if (chunk.borrowed || chunk.data.use_count() != 1) return false;
  // The last other holder may have let go on another thread: its reads of
  // the chunk happen before the writes that follow.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

void TextArena::Clear() noexcept {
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
  if (count_ == 0) return nullptr;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = Mix(key) & mask;; i = (i + 1) & mask) {
    if (table_[i].key == key) return table_[i].text;
    if (table_[i].key == kNoKey) return nullptr;
  }
}

void IntegerTexts::Grow() {
  std::vector<Entry> old(std::max<std::size_t>(16, table_.size() * 2), Entry{kNoKey, nullptr});
  old.swap(table_);
  const std::size_t mask = table_.size() - 1;
  for (const Entry& entry : old) {
    if (entry.key == kNoKey) continue;
    std::size_t i = Mix(entry.key) & mask;
    while (table_[i].key != kNoKey) i = (i + 1) & mask;
    table_[i] = entry;
  }
}

std::u16string_view IntegerTexts::Add(uint64_t key, int64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t size = static_cast<std::size_t>(end.ptr - digits);
  if ((count_ + 1) * 4 > table_.size() * 3) Grow();
  char16_t* text = nullptr;
  storage_.Allocate(size + 1, &text);
  std::copy(digits, digits + size, text);
  text[size] = u'\0';
  const std::size_t mask = table_.size() - 1;
  std::size_t i = Mix(key) & mask;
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

}  // namespace row_grid_internal

namespace {

using row_grid_internal::Column;
using row_grid_internal::ValueIndex;

constexpr uint32_t kNoRecord = std::numeric_limits<uint32_t>::max();

// A slot of a hash index: the low 32 bits of the value's hash above the
// record. The hash bits tell most other values apart without reading their
// cells, and give an entry's home slot (slot counts stay below 2^32).
constexpr uint64_t kEmptySlot = std::numeric_limits<uint64_t>::max();
uint64_t MakeSlot(uint64_t hash, uint32_t record) { return (hash << 32) | record; }
uint32_t SlotRecord(uint64_t slot) { return static_cast<uint32_t>(slot); }
bool SlotHashIs(uint64_t slot, uint64_t hash) {
  return static_cast<uint32_t>(slot >> 32) == static_cast<uint32_t>(hash);
}
std::size_t SlotHome(uint64_t slot, std::size_t mask) { return (slot >> 32) & mask; }

// A text cell is its arena handle above a 24-bit length; 0 is the empty cell.
constexpr int kLengthBits = 24;
static_assert(row_grid_internal::kChunkBits + row_grid_internal::kOffsetBits + kLengthBits <= 64,
              "a text cell's reference must fit 64 bits");
constexpr std::size_t kMaxCellUnits = (std::size_t{1} << kLengthBits) - 1;

std::size_t RefLength(uint64_t ref) { return static_cast<std::size_t>(ref & kMaxCellUnits); }
uint64_t RefHandle(uint64_t ref) { return ref >> kLengthBits; }
uint64_t MakeRef(uint64_t handle, std::size_t length) {
  return (handle << kLengthBits) | static_cast<uint64_t>(length);
}

// A chain of records holding one value is walked to find the lowest row at
// or after the start only up to this length; a value shared by more rows is
// searched for by binary search or by a scan, which then meets a match early.
constexpr int kChainWalkLimit = 32;

uint64_t HashInteger(int64_t value) {
  return row_grid_internal::Mix(static_cast<uint64_t>(value) ^ 0x9e3779b97f4a7c15ULL);
}

// A code unit as kIgnoreCase compares it: ASCII without the table.
char16_t FoldUnit(char16_t unit) {
  if (unit < 0x80) {
    return static_cast<unsigned>(unit) - u'a' < 26u ? static_cast<char16_t>(unit - 0x20) : unit;
  }
  return UpperCaseUnit(unit);
}

// With kFold, of the texts' upper-case forms, so that texts equal under
// kIgnoreCase hash alike.
template <bool kFold>
uint64_t HashText(std::u16string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char16_t unit : text) {
    if constexpr (kFold) {
      hash ^= FoldUnit(unit);
    } else {
      hash ^= unit;
    }
    hash *= 0x100000001b3ULL;
  }
  return row_grid_internal::Mix(hash ^ text.size());
}

// The exact order, inlined into the grid's sorts and searches.
int CompareUnits(std::u16string_view a, std::u16string_view b) { return CompareUnitsExact(a, b); }

// An optional sign and one or more decimal digits, all of the text, fitting
// 64 bits.
std::optional<int64_t> ParseInteger(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    const uint64_t digit = text[i] - u'0';
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  if (magnitude == limit) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

// True when `text` is exactly how `value` prints.
bool IsDecimalTextOf(std::u16string_view text, int64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t size = static_cast<std::size_t>(end.ptr - digits);
  return text.size() == size && std::equal(text.begin(), text.end(), digits);
}

void CheckOrder(SortOrder order) {
  if (order != SortOrder::kAscending) {
    throw std::invalid_argument("CRowGrid: unknown sort order");
  }
}

// Makes sure one more element fits, so that the push_back that follows
// cannot throw; vectors grow by doubling as usual.
template <typename Vector>
void MakeRoom(Vector& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, v.size() * 2));
}

// Finds the rows whose cell compares equal (0) under `compare`, which orders
// a record against the searched value the way the rows are sorted.
template <typename Compare>
bool FindRun(const std::vector<uint32_t>& order, bool sorted, Compare compare, int32_t* first,
             int32_t* last) {
  *first = -1;
  *last = -1;
  if (sorted) {
    const auto low = std::partition_point(order.begin(), order.end(),
                                          [&](uint32_t record) { return compare(record) < 0; });
    const auto high = std::partition_point(low, order.end(),
                                           [&](uint32_t record) { return compare(record) == 0; });
    if (low == high) return false;
    *first = static_cast<int32_t>(low - order.begin());
    *last = static_cast<int32_t>(high - order.begin()) - 1;
    return true;
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (compare(order[i]) != 0) continue;
    if (*first < 0) *first = static_cast<int32_t>(i);
    *last = static_cast<int32_t>(i);
  }
  return *first >= 0;
}

}  // namespace

// What FindRow looks for: a text, or in an integer column a value.
struct CRowGrid::Probe {
  bool integer = false;
  int64_t value = 0;
  std::u16string_view text;
  uint64_t hash = 0;
};

CRowGrid::CRowGrid() = default;
CRowGrid::~CRowGrid() = default;

CRowGrid::CRowGrid(CRowGrid&& other) noexcept
    : columns_(std::move(other.columns_)),
      order_(std::move(other.order_)),
      records_in_order_(other.records_in_order_),
      positions_(std::move(other.positions_)),
      positions_valid_(other.positions_valid_),
      texts_(std::move(other.texts_)),
      integer_texts_(std::move(other.integer_texts_)),
      sorted_by_(other.sorted_by_),
      remembered_(std::move(other.remembered_)),
      tie_break_(other.tie_break_),
      collation_(other.collation_) {
  other.ResetAll();
  other.collation_ = Collation::kExact;
}

CRowGrid& CRowGrid::operator=(CRowGrid&& other) noexcept {
  if (this != &other) {
    columns_ = std::move(other.columns_);
    order_ = std::move(other.order_);
    records_in_order_ = other.records_in_order_;
    positions_ = std::move(other.positions_);
    positions_valid_ = other.positions_valid_;
    texts_ = std::move(other.texts_);
    integer_texts_ = std::move(other.integer_texts_);
    sorted_by_ = other.sorted_by_;
    remembered_ = std::move(other.remembered_);
    tie_break_ = other.tie_break_;
    collation_ = other.collation_;
    other.ResetAll();
    other.collation_ = Collation::kExact;
  }
  return *this;
}

void CRowGrid::ResetAll() noexcept {
  std::vector<Column>().swap(columns_);
  ClearRows();
  std::vector<std::vector<uint32_t>>().swap(remembered_);
  tie_break_ = -1;
}

void CRowGrid::ClearRows() noexcept {
  for (Column& column : columns_) {
    std::vector<uint64_t>().swap(column.text_refs);
    std::vector<int64_t>().swap(column.values);
    std::vector<bool>().swap(column.present);
    column.index.reset();
  }
  std::vector<uint32_t>().swap(order_);
  records_in_order_ = true;
  std::vector<uint32_t>().swap(positions_);
  positions_valid_ = false;
  texts_.Clear();
  integer_texts_.Clear();
  sorted_by_ = -1;
  ForgetOrders();
}

void CRowGrid::ForgetOrders() noexcept {
  for (std::vector<uint32_t>& order : remembered_) std::vector<uint32_t>().swap(order);
}

void CRowGrid::SetCollation(Collation collation) {
  if (collation == collation_) return;
  collation_ = collation;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    if (column.type != kColumnText) continue;
    column.index.reset();
    std::vector<uint32_t>().swap(remembered_[i]);
    if (sorted_by_ == static_cast<int16_t>(i)) sorted_by_ = -1;
  }
}

int32_t CRowGrid::RowCount() const { return static_cast<int32_t>(order_.size()); }

int16_t CRowGrid::ColumnCount() const { return static_cast<int16_t>(columns_.size()); }

void CRowGrid::CheckRow(int32_t row) const {
  if (row < 0 || row >= RowCount()) throw std::out_of_range("CRowGrid: no such row");
}

void CRowGrid::CheckInsertPosition(int32_t position) const {
  if (position < -1 || position > RowCount()) {
    throw std::out_of_range("CRowGrid::InsertRow: no such position");
  }
}

void CRowGrid::CheckColumn(int16_t col) const {
  if (col < 0 || col >= ColumnCount()) throw std::out_of_range("CRowGrid: no such column");
}

void CRowGrid::CheckLayoutMatches(const CRowGrid& other) const {
  bool same = columns_.size() == other.columns_.size();
  for (std::size_t i = 0; same && i < columns_.size(); ++i) {
    same = columns_[i].type == other.columns_[i].type;
  }
  if (!same) throw std::invalid_argument("CRowGrid: the grids' columns differ");
}

int16_t CRowGrid::DefineColumn(std::u16string_view name, int type, int width, CellAlign align) {
  if (type != kColumnText && type != kColumnInteger) {
    throw std::invalid_argument("CRowGrid: unknown column type");
  }
  if (columns_.size() >= static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) {
    throw std::length_error("CRowGrid: too many columns");
  }
  Column column;
  column.name = name;
  column.type = type;
  column.width = width;
  column.align = align;
  if (type == kColumnText) {
    column.text_refs.assign(order_.size(), 0);
  } else {
    column.values.assign(order_.size(), 0);
    column.present.assign(order_.size(), false);
  }
  remembered_.reserve(columns_.size() + 1);
  columns_.push_back(std::move(column));
  remembered_.emplace_back();
  integer_texts_.Clear();
  return static_cast<int16_t>(columns_.size() - 1);
}

void CRowGrid::CopyLayoutTo(CRowGrid& dest, bool with_rows) const {
  if (&dest == this) {
    if (!with_rows) dest.ClearRows();
    return;
  }
  dest.ResetAll();
  dest.columns_.reserve(columns_.size());
  for (const Column& column : columns_) {
    Column copy;
    copy.name = column.name;
    copy.type = column.type;
    copy.width = column.width;
    copy.align = column.align;
    dest.columns_.push_back(std::move(copy));
  }
  dest.remembered_.resize(columns_.size());
  if (!with_rows) return;
  for (Column& column : dest.columns_) {
    if (column.type == kColumnText) {
      column.text_refs.reserve(order_.size());
    } else {
      column.values.reserve(order_.size());
      column.present.reserve(order_.size());
    }
  }
  dest.order_.reserve(order_.size());
  for (const uint32_t record : order_) dest.CopyRecord(*this, record, -1);
  // Rows sorted by text under another collation need not be in order under
  // dest's.
  if (sorted_by_ >= 0 && (dest.collation_ == collation_ ||
                          columns_[static_cast<std::size_t>(sorted_by_)].type != kColumnText)) {
    dest.sorted_by_ = sorted_by_;
  }
}

uint32_t CRowGrid::AddRecord() {
  if (order_.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("CRowGrid: too many rows");
  }
  // Every vector gets its room first, so that nothing changes unless all of
  // them can grow.
  MakeRoom(order_);
  if (positions_valid_) MakeRoom(positions_);
  for (Column& column : columns_) {
    if (column.type == kColumnText) {
      MakeRoom(column.text_refs);
    } else {
      MakeRoom(column.values);
      MakeRoom(column.present);
    }
    if (column.index && column.index->linked) {
      MakeRoom(column.index->next);
      MakeRoom(column.index->prev);
    }
  }
  const uint32_t record = static_cast<uint32_t>(order_.size());
  for (Column& column : columns_) {
    if (column.type == kColumnText) {
      column.text_refs.push_back(0);
    } else {
      column.values.push_back(0);
      column.present.push_back(false);
    }
    if (column.index && column.index->linked) {
      column.index->next.push_back(kNoRecord);
      column.index->prev.push_back(kNoRecord);
    }
  }
  return record;
}

int32_t CRowGrid::PlaceRecord(uint32_t record, int32_t position) {
  const int32_t rows = RowCount();
  if (position == -1 || position == rows) {
    // Records are numbered in the order they are added, so an appended row
    // keeps row i at record i.
    order_.push_back(record);
    if (positions_valid_) positions_.push_back(static_cast<uint32_t>(rows));
    return rows;
  }
  order_.insert(order_.begin() + position, record);
  records_in_order_ = false;
  if (positions_valid_) {
    positions_.push_back(0);
    for (std::size_t i = static_cast<std::size_t>(position); i < order_.size(); ++i) {
      positions_[order_[i]] = static_cast<uint32_t>(i);
    }
  }
  return position;
}

int32_t CRowGrid::InsertRow(int32_t position) {
  CheckInsertPosition(position);
  const int32_t row = PlaceRecord(AddRecord(), position);
  sorted_by_ = -1;
  ForgetOrders();
  integer_texts_.Clear();
  return row;
}

std::u16string_view CRowGrid::TextOf(const Column& column, uint32_t record) const {
  const uint64_t ref = column.text_refs[record];
  if (ref == 0) return std::u16string_view(u"");
  return std::u16string_view(texts_.At(RefHandle(ref)), RefLength(ref));
}

bool CRowGrid::IsEmpty(const Column& column, uint32_t record) const {
  if (column.type == kColumnText) return column.text_refs[record] == 0;
  return !column.present[record];
}

void CRowGrid::CellChanged(int16_t col) {
  if (sorted_by_ == col) sorted_by_ = -1;
  std::vector<uint32_t>& remembered = remembered_[static_cast<std::size_t>(col)];
  if (!remembered.empty()) std::vector<uint32_t>().swap(remembered);
}

void CRowGrid::StoreText(int16_t col, uint32_t record, std::u16string_view text) {
  Column& column = columns_[col];
  if (text.size() > kMaxCellUnits) throw std::length_error("CRowGrid: cell text too long");
  const uint64_t old = column.text_refs[record];
  // The new place is found (and allocated) before anything changes. A text
  // no longer than the old one takes the old one's place, unless that place
  // is shared with another grid or another cell.
  uint64_t handle = 0;
  char16_t* data = nullptr;
  if (!text.empty()) {
    if (old != 0 && text.size() <= RefLength(old) && texts_.Writable(RefHandle(old))) {
      handle = RefHandle(old);
      data = texts_.At(handle);
    } else {
      handle = texts_.Allocate(text.size() + 1, &data);
    }
  }
  IndexRemove(column, record);
  if (!text.empty()) {
    // `text` may be a view of this very cell.
    std::memmove(data, text.data(), text.size() * sizeof(char16_t));
    data[text.size()] = u'\0';
  }
  column.text_refs[record] = text.empty() ? 0 : MakeRef(handle, text.size());
  IndexAdd(column, record);
  CellChanged(col);
}

void CRowGrid::StoreInteger(int16_t col, uint32_t record, std::optional<int64_t> value) {
  Column& column = columns_[col];
  IndexRemove(column, record);
  column.values[record] = value.value_or(0);
  column.present[record] = value.has_value();
  IndexAdd(column, record);
  CellChanged(col);
}

void CRowGrid::SetCellText(int32_t row, int16_t col, std::u16string_view text) {
  CheckRow(row);
  CheckColumn(col);
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (columns_[col].type == kColumnText) {
    StoreText(col, record, text);
  } else if (text.empty()) {
    StoreInteger(col, record, std::nullopt);
  } else {
    const std::optional<int64_t> value = ParseInteger(text);
    if (!value) throw std::invalid_argument("CRowGrid: not a number for an integer column");
    StoreInteger(col, record, value);
  }
  // Only now: `text` may have been a view of an integer cell's text.
  integer_texts_.Clear();
}

void CRowGrid::SetCellInt(int32_t row, int16_t col, int32_t value) {
  SetCellInt64(row, col, value);
}

void CRowGrid::SetCellInt64(int32_t row, int16_t col, int64_t value) {
  CheckRow(row);
  CheckColumn(col);
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (columns_[col].type == kColumnText) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    char16_t text[24];
    const std::size_t size = static_cast<std::size_t>(end.ptr - digits);
    std::copy(digits, end.ptr, text);
    StoreText(col, record, std::u16string_view(text, size));
  } else {
    StoreInteger(col, record, value);
  }
  integer_texts_.Clear();
}

std::u16string_view CRowGrid::ViewOf(int32_t row, int16_t col) const {
  CheckRow(row);
  CheckColumn(col);
  const Column& column = columns_[col];
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (column.type == kColumnText) return TextOf(column, record);
  if (!column.present[record]) return std::u16string_view(u"");
  const uint64_t key = (static_cast<uint64_t>(record) << 16) | static_cast<uint16_t>(col);
  if (const char16_t* text = integer_texts_.Find(key)) return std::u16string_view(text);
  return integer_texts_.Add(key, column.values[record]);
}

const char16_t* CRowGrid::CellText(int32_t row, int16_t col) const {
  return ViewOf(row, col).data();
}

std::u16string_view CRowGrid::CellView(int32_t row, int16_t col) const { return ViewOf(row, col); }

int64_t CRowGrid::CellInt64(int32_t row, int16_t col) const {
  CheckRow(row);
  CheckColumn(col);
  const Column& column = columns_[col];
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (column.type == kColumnInteger) return column.values[record];
  return ParseInteger(TextOf(column, record)).value_or(0);
}

void CRowGrid::PrefetchCells(int32_t row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= order_.size()) return;
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  for (const Column& column : columns_) {
    if (column.type == kColumnText) {
      __builtin_prefetch(&column.text_refs[record]);
    } else {
      __builtin_prefetch(&column.values[record]);
    }
  }
}

int CRowGrid::CompareTexts(std::u16string_view a, std::u16string_view b) const {
  if (collation_ == Collation::kExact) return CompareUnits(a, b);
  return CompareText(a, b, Collation::kIgnoreCase);
}

int CRowGrid::CompareRecords(const Column& column, uint32_t a, uint32_t b) const {
  if (column.type == kColumnInteger) {
    const int64_t x = column.values[a];
    const int64_t y = column.values[b];
    return (x > y) - (x < y);
  }
  return CompareTexts(TextOf(column, a), TextOf(column, b));
}

// --- Sorting ----------------------------------------------------------------

namespace {

// An entry of a remembered order whose cell equals the one of the entry
// before; the rest of the entry is the record.
constexpr uint32_t kSameAsBefore = uint32_t{1} << 31;

// Rows in a group this small are sorted by comparing whole texts.
constexpr std::size_t kSmallGroup = 16;
// Ascending runs at least this long are kept as they are and merged.
constexpr std::size_t kLongRun = 64;
// With more runs than this to merge, sorting everything costs less.
constexpr std::size_t kMaxMergedRuns = 64;

// The key of a text at `depth`: its next units, then how many of them the
// text has, so that keys order as the texts' rest does, a shorter text first.
// Equal keys mean equal texts when the count is below the full width, and
// equal units so far otherwise. Byte keys hold 7 units below 256 and fail on
// a larger one; unit keys hold 3 units of any value. With kFold the units
// are their upper-case forms (which may be 256 or above for a unit below,
// and the other way round), so that keys order as kIgnoreCase does.
constexpr std::size_t kByteKeyUnits = 7;
constexpr std::size_t kUnitKeyUnits = 3;

template <bool kFold>
bool ByteKey(std::u16string_view text, std::size_t depth, uint64_t* key) {
  const std::size_t take = std::min(text.size() - depth, kByteKeyUnits);
  const char16_t* units = text.data() + depth;
  uint64_t packed = 0;
  unsigned all = 0;
  for (std::size_t i = 0; i < take; ++i) {
    const char16_t unit = kFold ? FoldUnit(units[i]) : units[i];
    all |= unit;
    packed |= static_cast<uint64_t>(unit) << (56 - 8 * i);
  }
  *key = packed | take;
  return all < 256;
}

template <bool kFold>
bool SameUnit(char16_t a, char16_t b) {
  return kFold ? FoldUnit(a) == FoldUnit(b) : a == b;
}

template <bool kFold>
uint64_t UnitKey(std::u16string_view text, std::size_t depth) {
  const std::size_t take = std::min(text.size() - depth, kUnitKeyUnits);
  const char16_t* units = text.data() + depth;
  uint64_t packed = 0;
  for (std::size_t i = 0; i < take; ++i) {
    const char16_t unit = kFold ? FoldUnit(units[i]) : units[i];
    packed |= static_cast<uint64_t>(unit) << (48 - 16 * i);
  }
  return packed | take;
}

// Merges two adjacent sorted ranges into `out`, the first range's records
// first among equals. When one range is far shorter, its records are placed
// by binary search, so that a few rows merged into many cost about as many
// comparisons as they have rows times the logarithm, plus the copying.
template <typename Less>
void MergeRuns(const uint32_t* a, std::size_t a_size, const uint32_t* b, std::size_t b_size,
               uint32_t* out, Less less) {
  const uint32_t* const a_end = a + a_size;
  const uint32_t* const b_end = b + b_size;
  if (a_size * 16 < b_size) {
    for (; a != a_end; ++a) {
      const uint32_t* const place =
          std::partition_point(b, b_end, [&](uint32_t y) { return less(y, *a); });
      out = std::copy(b, place, out);
      b = place;
      *out++ = *a;
    }
  } else if (b_size * 16 < a_size) {
    for (; b != b_end; ++b) {
      const uint32_t* const place =
          std::partition_point(a, a_end, [&](uint32_t x) { return !less(*b, x); });
      out = std::copy(a, place, out);
      a = place;
      *out++ = *b;
    }
  } else {
    out = std::merge(a, a_end, b, b_end, out, less);
    return;
  }
  out = std::copy(a, a_end, out);
  std::copy(b, b_end, out);
}

}  // namespace

// Stable sorts of runs of records by one column, which also tell which
// records end up equal to the one before them (same[i] for records[i]).
struct CRowGrid::Sorter {
  // A record with its sort key and its place before the sort, which makes
  // any sort of these stable.
  struct Keyed {
    uint64_t key;
    uint32_t record;
    uint32_t seq;
  };
  struct KeyLess {
    bool operator()(const Keyed& x, const Keyed& y) const {
      return x.key != y.key ? x.key < y.key : x.seq < y.seq;
    }
  };
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;  // code units all of the group's texts share (under the collation)
  };

  explicit Sorter(const CRowGrid& grid) : grid(grid) {}

  void SortColumn(const Column& column, uint32_t* records, std::size_t n, uint8_t* same) {
    if (n == 0) return;
    if (column.type == kColumnText) {
      SortTexts(column, records, n, same);
    } else {
      SortIntegers(column, records, n, same);
    }
  }

  // By `primary`, ties by `tie` when given; same[] tells equality in primary.
  void SortBoth(const Column& primary, const Column* tie, uint32_t* records, std::size_t n,
                uint8_t* same) {
    SortColumn(primary, records, n, same);
    if (tie == nullptr) return;
    std::vector<uint8_t> tie_same;
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && same[end]) ++end;
      if (end - begin > 1) {
        tie_same.resize(end - begin);
        SortColumn(*tie, records + begin, end - begin, tie_same.data());
      }
      begin = end;
    }
  }

  void SortTexts(const Column& column, uint32_t* records, std::size_t n, uint8_t* same) {
    const bool fold = grid.collation_ == Collation::kIgnoreCase;
    keyed.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      keyed[i] = Keyed{0, records[i], static_cast<uint32_t>(i)};
      same[i] = 0;
    }
    std::vector<Group> groups{Group{0, n, 0}};
    std::vector<Group> small;
    while (!groups.empty()) {
      const Group group = groups.back();
      groups.pop_back();
      if (group.end - group.begin <= kSmallGroup) {
        small.push_back(group);
        continue;
      }
      std::size_t common = 0;
      const bool bytes =
          fold ? MakeKeys<true>(column, group, &common) : MakeKeys<false>(column, group, &common);
      const std::size_t width = bytes ? kByteKeyUnits : kUnitKeyUnits;
      if (common >= kByteKeyUnits) {
        // All the texts go on alike for a while: no key tells them apart
        // before the units where they part.
        groups.push_back(Group{group.begin, group.end, group.depth + common});
        continue;
      }
      const uint64_t count_mask = bytes ? 0xff : 0xffff;
      Keyed* const first = keyed.data() + group.begin;
      Keyed* const last = keyed.data() + group.end;
      // Keys already ascending are in order, as the group is in seq order.
      if (!std::is_sorted(first, last,
                          [](const Keyed& x, const Keyed& y) { return x.key < y.key; })) {
        SortKeys(first, last);
      }
      for (std::size_t begin = group.begin; begin < group.end;) {
        std::size_t end = begin + 1;
        while (end < group.end && keyed[end].key == keyed[begin].key) ++end;
        if (end - begin > 1) {
          if ((keyed[begin].key & count_mask) < width) {
            std::fill(same + begin + 1, same + end, 1);
          } else {
            groups.push_back(Group{begin, end, group.depth + width});
          }
        }
        begin = end;
      }
    }
    SortSmallGroups(column, small, same);
    for (std::size_t i = 0; i < n; ++i) records[i] = keyed[i].record;
  }

  // Sorts by key, stably. Large groups go by the key's bytes, least
  // significant first, skipping the bytes that all keys share: paths under
  // a few folders differ in a few of them.
  static constexpr std::size_t kRadixGroup = 512;
  void SortKeys(Keyed* first, Keyed* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < kRadixGroup) {
      std::sort(first, last, KeyLess());
      return;
    }
    constexpr int kDigits = 8;
    std::array<std::array<uint32_t, 256>, kDigits> counts{};
    for (const Keyed* k = first; k != last; ++k) {
      for (int d = 0; d < kDigits; ++d) ++counts[d][(k->key >> (8 * d)) & 0xff];
    }
    radix_buffer.resize(std::max(radix_buffer.size(), n));
    Keyed* from = first;
    Keyed* to = radix_buffer.data();
    for (int d = 0; d < kDigits; ++d) {
      std::array<uint32_t, 256>& count = counts[d];
      if (count[(first->key >> (8 * d)) & 0xff] == n) continue;
      uint32_t start = 0;
      for (uint32_t& c : count) start += std::exchange(c, start);
      for (const Keyed* k = from; k != from + n; ++k) to[count[(k->key >> (8 * d)) & 0xff]++] = *k;
      std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
  }

  // Sets the keys of a group's records: byte keys when all of them fit,
  // which it returns, and unit keys otherwise. Sets *common to how many
  // units after the group's depth all its texts share when that is at least
  // a byte key's width (looking no further than kCommonUnits), and to 0
  // otherwise.
  template <bool kFold>
  bool MakeKeys(const Column& column, const Group& group, std::size_t* common) {
    constexpr std::size_t kCommonUnits = 32;
    const std::u16string_view first = grid.TextOf(column, keyed[group.begin].record);
    const std::size_t most = std::min(first.size() - group.depth, kCommonUnits);
    std::size_t shared = most;
    // Narrows `shared` to what `text` has in common with the first text;
    // once it is below a key's width, the keys will tell.
    const auto narrow = [&](std::u16string_view text) {
      if (shared < kByteKeyUnits) return;
      const std::size_t limit = std::min(shared, text.size() - group.depth);
      std::size_t k = 0;
      while (k < limit && SameUnit<kFold>(text[group.depth + k], first[group.depth + k])) ++k;
      shared = k;
    };
    bool bytes = true;
    for (std::size_t i = group.begin; bytes && i < group.end; ++i) {
      Prefetch(column, i, group.end);
      const std::u16string_view text = grid.TextOf(column, keyed[i].record);
      bytes = ByteKey<kFold>(text, group.depth, &keyed[i].key);
      narrow(text);
    }
    if (!bytes) {
      shared = most;
      for (std::size_t i = group.begin; i < group.end; ++i) {
        Prefetch(column, i, group.end);
        const std::u16string_view text = grid.TextOf(column, keyed[i].record);
        keyed[i].key = UnitKey<kFold>(text, group.depth);
        narrow(text);
      }
    }
    *common = shared >= kByteKeyUnits ? shared : 0;
    return bytes;
  }

  // The texts of records in no particular order are mostly cache misses:
  // their cell references are fetched well ahead, their units a little less.
  static constexpr std::size_t kRefsAhead = 64;
  static constexpr std::size_t kTextAhead = 32;
  void Prefetch(const Column& column, std::size_t i, std::size_t end) const {
    if (i + kRefsAhead < end) __builtin_prefetch(&column.text_refs[keyed[i + kRefsAhead].record]);
    if (i + kTextAhead < end) PrefetchTextOf(column, i + kTextAhead);
  }
  void PrefetchTextOf(const Column& column, std::size_t i) const {
    const uint64_t ref = column.text_refs[keyed[i].record];
    if (ref != 0) __builtin_prefetch(grid.texts_.At(RefHandle(ref)));
  }

  // The small groups, in the order of their places, so that the texts of
  // the groups ahead are asked for while one is sorted.
  void SortSmallGroups(const Column& column, std::vector<Group>& small, uint8_t* same) {
    std::sort(small.begin(), small.end(),
              [](const Group& x, const Group& y) { return x.begin < y.begin; });
    std::size_t refs_at = 0;
    std::size_t text_at = 0;
    for (const Group& group : small) {
      const std::size_t end = std::min(keyed.size(), group.end + kTextAhead);
      for (refs_at = std::max(refs_at, group.begin);
           refs_at < std::min(keyed.size(), group.end + kRefsAhead); ++refs_at) {
        __builtin_prefetch(&column.text_refs[keyed[refs_at].record]);
      }
      for (text_at = std::max(text_at, group.begin); text_at < end; ++text_at) {
        PrefetchTextOf(column, text_at);
      }
      SortSmallGroup(column, group, same);
    }
  }

  // Insertion sort of the texts' rest after the group's common units; the
  // group is in seq order, so moving only past greater texts keeps it stable.
  void SortSmallGroup(const Column& column, const Group& group, uint8_t* same) {
    const auto rest = [&](std::size_t i) {
      return grid.TextOf(column, keyed[i].record).substr(group.depth);
    };
    for (std::size_t i = group.begin + 1; i < group.end; ++i) {
      const Keyed moving = keyed[i];
      const std::u16string_view text = grid.TextOf(column, moving.record).substr(group.depth);
      std::size_t j = i;
      for (; j > group.begin && grid.CompareTexts(rest(j - 1), text) > 0; --j) {
        keyed[j] = keyed[j - 1];
      }
      keyed[j] = moving;
    }
    for (std::size_t i = group.begin + 1; i < group.end; ++i) {
      same[i] = grid.CompareTexts(rest(i - 1), rest(i)) == 0;
    }
  }

  void SortIntegers(const Column& column, uint32_t* records, std::size_t n, uint8_t* same) {
    const std::vector<int64_t>& values = column.values;
    int64_t low = values[records[0]];
    int64_t high = low;
    for (std::size_t i = 1; i < n; ++i) {
      low = std::min(low, values[records[i]]);
      high = std::max(high, values[records[i]]);
    }
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (span < n) {
      // Few distinct values: counted out, stably.
      std::vector<uint32_t> starts(static_cast<std::size_t>(span) + 2, 0);
      const auto slot = [&](uint32_t record) {
        return static_cast<std::size_t>(static_cast<uint64_t>(values[record]) -
                                        static_cast<uint64_t>(low));
      };
      for (std::size_t i = 0; i < n; ++i) ++starts[slot(records[i]) + 1];
      for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
      scratch.resize(n);
      for (std::size_t i = 0; i < n; ++i) scratch[starts[slot(records[i])]++] = records[i];
      std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), records);
    } else {
      keyed.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const uint64_t key = static_cast<uint64_t>(values[records[i]]) ^ (uint64_t{1} << 63);
        keyed[i] = Keyed{key, records[i], static_cast<uint32_t>(i)};
      }
      SortKeys(keyed.data(), keyed.data() + n);
      for (std::size_t i = 0; i < n; ++i) records[i] = keyed[i].record;
    }
    same[0] = 0;
    for (std::size_t i = 1; i < n; ++i) same[i] = values[records[i - 1]] == values[records[i]];
  }

  const CRowGrid& grid;
  std::vector<Keyed> keyed;
  std::vector<Keyed> radix_buffer;
  std::vector<uint32_t> scratch;
};

bool CRowGrid::RestoreOrder(int16_t col, int16_t tie) {
  std::vector<uint32_t>& remembered = remembered_[static_cast<std::size_t>(col)];
  if (remembered.size() != order_.size() || order_.empty()) return false;
  std::vector<uint32_t> restored(remembered.size());
  bool groups = false;
  for (std::size_t i = 0; i < remembered.size(); ++i) {
    restored[i] = remembered[i] & ~kSameAsBefore;
    groups = groups || (remembered[i] & kSameAsBefore) != 0;
  }
  if (groups) {
    // Rows with equal cells take the order they have now: a counting sort of
    // the current order by group. Then the tie-break's, if any.
    std::vector<uint32_t> group_of(order_.size());
    std::vector<uint32_t> next_slot;
    for (std::size_t i = 0; i < remembered.size(); ++i) {
      if ((remembered[i] & kSameAsBefore) == 0) next_slot.push_back(static_cast<uint32_t>(i));
      group_of[restored[i]] = static_cast<uint32_t>(next_slot.size() - 1);
    }
    for (const uint32_t record : order_) restored[next_slot[group_of[record]]++] = record;
    const Column* const tie_column = tie >= 0 ? &columns_[static_cast<std::size_t>(tie)] : nullptr;
    for (std::size_t begin = 0; begin < restored.size();) {
      std::size_t end = begin + 1;
      while (end < restored.size() && (remembered[end] & kSameAsBefore) != 0) ++end;
      if (end - begin > 1 && tie_column != nullptr) {
        std::stable_sort(
            restored.begin() + static_cast<std::ptrdiff_t>(begin),
            restored.begin() + static_cast<std::ptrdiff_t>(end),
            [&](uint32_t a, uint32_t b) { return CompareRecords(*tie_column, a, b) < 0; });
      }
      for (std::size_t i = begin; i < end; ++i) {
        remembered[i] = restored[i] | (i > begin ? kSameAsBefore : 0);
      }
      begin = end;
    }
  }
  order_.swap(restored);
  return true;
}

void CRowGrid::SortAnew(int16_t col, int16_t tie) {
  const Column& primary = columns_[static_cast<std::size_t>(col)];
  const Column* const tie_column = tie >= 0 ? &columns_[static_cast<std::size_t>(tie)] : nullptr;
  const std::size_t n = order_.size();
  std::vector<uint32_t> sorted(order_);
  std::vector<uint8_t> same(n, 0);
  // The ascending runs, and which rows equal the row before.
  std::vector<std::size_t> runs{0};
  const bool text = primary.type == kColumnText;
  for (std::size_t i = 1; i < n; ++i) {
    // Rows in path order need not be records in order: fetch ahead.
    if (text && i + 64 < n) __builtin_prefetch(&primary.text_refs[sorted[i + 64]]);
    if (text && i + 32 < n) {
      const uint64_t ref = primary.text_refs[sorted[i + 32]];
      if (ref != 0) __builtin_prefetch(texts_.At(RefHandle(ref)));
    }
    int result = CompareRecords(primary, sorted[i - 1], sorted[i]);
    same[i] = result == 0;
    if (result == 0 && tie_column != nullptr) {
      result = CompareRecords(*tie_column, sorted[i - 1], sorted[i]);
    }
    if (result > 0) runs.push_back(i);
  }
  runs.push_back(n);
  Sorter sorter(*this);
  if (runs.size() > 2) {
    // Long runs stay as they are; each stretch of short runs between them is
    // sorted on its own, and then all are merged. A segment is either.
    std::vector<std::size_t> segments;
    std::vector<bool> unsorted;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      const bool short_run = runs[i + 1] - runs[i] < kLongRun;
      if (short_run && !unsorted.empty() && unsorted.back()) continue;
      segments.push_back(runs[i]);
      unsorted.push_back(short_run);
    }
    segments.push_back(n);
    if (segments.size() - 1 > kMaxMergedRuns) {
      segments = {0, n};
      unsorted = {true};
    }
    for (std::size_t s = 0; s < unsorted.size(); ++s) {
      if (!unsorted[s]) continue;
      sorter.SortBoth(primary, tie_column, sorted.data() + segments[s],
                      segments[s + 1] - segments[s], same.data() + segments[s]);
    }
    if (segments.size() > 2) {
      // Neighbours within a segment stay neighbours unless a row of another
      // segment comes between them, so whether they are equal is known:
      // only the seams of the merge are compared again.
      std::vector<uint32_t> before(n, kNoRecord);
      for (std::size_t s = 0; s + 1 < segments.size(); ++s) {
        for (std::size_t i = segments[s] + 1; i < segments[s + 1]; ++i) {
          before[sorted[i]] = sorted[i - 1] | (same[i] ? kSameAsBefore : 0);
        }
      }
      const auto less = [&](uint32_t a, uint32_t b) {
        const int result = CompareRecords(primary, a, b);
        if (result != 0 || tie_column == nullptr) return result < 0;
        return CompareRecords(*tie_column, a, b) < 0;
      };
      std::vector<uint32_t> buffer(n);
      while (segments.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t s = 0; s + 1 < segments.size(); s += 2) {
          const std::size_t begin = segments[s];
          const std::size_t middle = segments[s + 1];
          const std::size_t end = s + 2 < segments.size() ? segments[s + 2] : middle;
          MergeRuns(sorted.data() + begin, middle - begin, sorted.data() + middle, end - middle,
                    buffer.data() + begin, less);
          next.push_back(end);
        }
        sorted.swap(buffer);
        segments.swap(next);
      }
      for (std::size_t i = 1; i < n; ++i) {
        const uint32_t known = before[sorted[i]];
        if (known != kNoRecord && (known & ~kSameAsBefore) == sorted[i - 1]) {
          same[i] = (known & kSameAsBefore) != 0;
        } else {
          same[i] = CompareRecords(primary, sorted[i - 1], sorted[i]) == 0;
        }
      }
    }
  }
  std::vector<uint32_t> remembered(n);
  for (std::size_t i = 0; i < n; ++i) remembered[i] = sorted[i] | (same[i] ? kSameAsBefore : 0);
  order_.swap(sorted);
  remembered_[static_cast<std::size_t>(col)].swap(remembered);
}

void CRowGrid::SortRows(int16_t col, SortOrder order) {
  CheckColumn(col);
  CheckOrder(order);
  integer_texts_.Clear();
  // A tie-break by the sorted column itself breaks no ties.
  const int16_t tie = tie_break_ == col ? int16_t{-1} : tie_break_;
  if (sorted_by_ == col && tie < 0) {
    tie_break_ = -1;
    return;
  }
  if (!RestoreOrder(col, tie)) SortAnew(col, tie);
  tie_break_ = -1;
  sorted_by_ = col;
  positions_valid_ = false;
  records_in_order_ = true;
  for (std::size_t i = 0; records_in_order_ && i < order_.size(); ++i) {
    records_in_order_ = order_[i] == i;
  }
  if (records_in_order_) std::vector<uint32_t>().swap(positions_);
}

void CRowGrid::SetSortKey(int16_t col, SortOrder order) {
  CheckColumn(col);
  CheckOrder(order);
  tie_break_ = col;
  integer_texts_.Clear();
}

// --- The hash index -------------------------------------------------------

uint64_t CRowGrid::HashOfText(std::u16string_view text) const {
  return collation_ == Collation::kExact ? HashText<false>(text) : HashText<true>(text);
}

uint64_t CRowGrid::HashRecord(const Column& column, uint32_t record) const {
  if (column.type == kColumnInteger) return HashInteger(column.values[record]);
  return HashOfText(TextOf(column, record));
}

void CRowGrid::IndexGrow(ValueIndex& index) const {
  std::vector<uint64_t> slots(std::max<std::size_t>(16, index.slots.size() * 2), kEmptySlot);
  const std::size_t mask = slots.size() - 1;
  for (const uint64_t slot : index.slots) {
    if (slot == kEmptySlot) continue;
    std::size_t i = SlotHome(slot, mask);
    while (slots[i] != kEmptySlot) i = (i + 1) & mask;
    slots[i] = slot;
  }
  index.slots.swap(slots);
}

// Gives the index its chain links, when a value is first met twice. Every
// chain so far is a single record, so all links start out empty. May throw
// std::bad_alloc, before any change.
void CRowGrid::IndexLink(const Column& column, ValueIndex& index) const {
  const bool text = column.type == kColumnText;
  const std::size_t records = text ? column.text_refs.size() : column.values.size();
  const std::size_t capacity = text ? column.text_refs.capacity() : column.values.capacity();
  std::vector<uint32_t> next;
  std::vector<uint32_t> prev;
  next.reserve(capacity);
  prev.reserve(capacity);
  next.assign(records, kNoRecord);
  prev.assign(records, kNoRecord);
  index.next.swap(next);
  index.prev.swap(prev);
  index.linked = true;
}

// Adds a record with a non-empty cell. May throw std::bad_alloc when the
// slots must grow or the links be made; the index stays whole then.
void CRowGrid::IndexInsert(const Column& column, ValueIndex& index, uint32_t record) const {
  if ((index.distinct + 1) * 10 > index.slots.size() * 7) IndexGrow(index);
  const std::size_t mask = index.slots.size() - 1;
  const uint64_t hash = HashRecord(column, record);
  std::size_t i = hash & mask;
  for (; index.slots[i] != kEmptySlot; i = (i + 1) & mask) {
    if (!SlotHashIs(index.slots[i], hash)) continue;
    const uint32_t head = SlotRecord(index.slots[i]);
    if (CompareRecords(column, head, record) != 0) continue;
    if (!index.linked) IndexLink(column, index);
    index.next[record] = head;
    index.prev[record] = kNoRecord;
    index.prev[head] = record;
    index.slots[i] = MakeSlot(hash, record);
    return;
  }
  index.slots[i] = MakeSlot(hash, record);
  if (index.linked) {
    index.next[record] = kNoRecord;
    index.prev[record] = kNoRecord;
  }
  ++index.distinct;
}

void CRowGrid::ReleaseIndexes() {
  for (Column& column : columns_) column.index.reset();
}

void CRowGrid::ReserveRows(int32_t rows) {
  if (rows <= 0) return;
  const std::size_t n = static_cast<std::size_t>(rows);
  order_.reserve(n);
  if (positions_valid_) positions_.reserve(n);
  for (Column& column : columns_) {
    if (column.type == kColumnText) {
      column.text_refs.reserve(n);
    } else {
      column.values.reserve(n);
      column.present.reserve(n);
    }
  }
}

void CRowGrid::IndexAdd(const Column& column, uint32_t record) {
  if (!column.index || IsEmpty(column, record)) return;
  try {
    IndexInsert(column, *column.index, record);
  } catch (const std::bad_alloc&) {
    // An index that cannot follow is dropped; FindRow builds it anew.
    column.index.reset();
  }
}

// Takes a record out of the index while its cell still holds the value it
// was indexed under.
void CRowGrid::IndexRemove(const Column& column, uint32_t record) {
  if (!column.index || IsEmpty(column, record)) return;
  ValueIndex& index = *column.index;
  uint32_t next = kNoRecord;
  uint32_t prev = kNoRecord;
  if (index.linked) {
    next = index.next[record];
    prev = index.prev[record];
    index.next[record] = kNoRecord;
    index.prev[record] = kNoRecord;
    if (next != kNoRecord) index.prev[next] = prev;
    if (prev != kNoRecord) {
      index.next[prev] = next;
      return;
    }
  }
  // The record heads its chain: its slot passes to the next record, or, for
  // the last one, is emptied by moving later entries of the probe run back.
  const std::size_t mask = index.slots.size() - 1;
  const uint64_t hash = HashRecord(column, record);
  std::size_t i = hash & mask;
  while (SlotRecord(index.slots[i]) != record) i = (i + 1) & mask;
  if (next != kNoRecord) {
    index.slots[i] = MakeSlot(hash, next);
    return;
  }
  --index.distinct;
  for (std::size_t j = (i + 1) & mask; index.slots[j] != kEmptySlot; j = (j + 1) & mask) {
    const std::size_t home = SlotHome(index.slots[j], mask);
    const bool stays = i < j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    index.slots[i] = index.slots[j];
    i = j;
  }
  index.slots[i] = kEmptySlot;
}

const ValueIndex& CRowGrid::EnsureIndex(const Column& column) const {
  if (!column.index) {
    auto index = std::make_unique<ValueIndex>();
    for (uint32_t record = 0; record < order_.size(); ++record) {
      if (!IsEmpty(column, record)) IndexInsert(column, *index, record);
    }
    column.index = std::move(index);
  }
  return *column.index;
}

void CRowGrid::EnsurePositions() const {
  if (records_in_order_ || positions_valid_) return;
  positions_.resize(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) positions_[order_[i]] = static_cast<uint32_t>(i);
  positions_valid_ = true;
}

uint32_t CRowGrid::RowOf(uint32_t record) const {
  return records_in_order_ ? record : positions_[record];
}

uint32_t CRowGrid::IndexFind(const Column& column, const ValueIndex& index,
                             const Probe& probe) const {
  if (index.slots.empty()) return kNoRecord;
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = probe.hash & mask; index.slots[i] != kEmptySlot; i = (i + 1) & mask) {
    const uint64_t slot = index.slots[i];
    if (SlotHashIs(slot, probe.hash) && MatchesProbe(column, SlotRecord(slot), probe)) {
      return SlotRecord(slot);
    }
  }
  return kNoRecord;
}

int CRowGrid::CompareToProbe(const Column& column, uint32_t record, const Probe& probe) const {
  if (probe.integer) {
    const int64_t value = column.values[record];
    return (value > probe.value) - (value < probe.value);
  }
  return CompareTexts(TextOf(column, record), probe.text);
}

bool CRowGrid::MatchesProbe(const Column& column, uint32_t record, const Probe& probe) const {
  if (probe.integer) return column.present[record] && column.values[record] == probe.value;
  if (collation_ == Collation::kExact) return TextOf(column, record) == probe.text;
  return EqualText(TextOf(column, record), probe.text, Collation::kIgnoreCase);
}

int32_t CRowGrid::FindRow(int32_t start, int16_t col, std::u16string_view text) const {
  CheckColumn(col);
  const int32_t rows = RowCount();
  if (start < 0 || start > rows) throw std::out_of_range("CRowGrid::FindRow: no such start row");
  const Column& column = columns_[col];
  if (text.empty()) {
    for (int32_t row = start; row < rows; ++row) {
      if (IsEmpty(column, order_[static_cast<std::size_t>(row)])) return row;
    }
    return -1;
  }
  if (start == rows) return -1;
  Probe probe;
  if (column.type == kColumnInteger) {
    const std::optional<int64_t> value = ParseInteger(text);
    // Only a number's own decimal text can equal a cell's text.
    if (!value || !IsDecimalTextOf(text, *value)) return -1;
    probe.integer = true;
    probe.value = *value;
    probe.hash = HashInteger(*value);
  } else {
    probe.text = text;
    probe.hash = HashOfText(text);
  }
  const ValueIndex& index = EnsureIndex(column);
  const uint32_t head = IndexFind(column, index, probe);
  if (head == kNoRecord) return -1;
  EnsurePositions();
  uint32_t best = kNoRecord;
  int walked = 0;
  uint32_t record = head;
  for (; record != kNoRecord && walked < kChainWalkLimit; ++walked) {
    const uint32_t row = RowOf(record);
    record = index.linked ? index.next[record] : kNoRecord;
    if (row >= static_cast<uint32_t>(start) && row < best) best = row;
  }
  if (record == kNoRecord) return best == kNoRecord ? -1 : static_cast<int32_t>(best);
  // A value shared by many rows.
  if (sorted_by_ == col) {
    // Empty integer cells sort among the zeros but do not match "0".
    for (auto match = std::partition_point(
             order_.begin() + start, order_.end(),
             [&](uint32_t candidate) { return CompareToProbe(column, candidate, probe) < 0; });
         match != order_.end() && CompareToProbe(column, *match, probe) == 0; ++match) {
      if (MatchesProbe(column, *match, probe)) return static_cast<int32_t>(match - order_.begin());
    }
    return -1;
  }
  for (int32_t row = start; row < rows; ++row) {
    if (MatchesProbe(column, order_[static_cast<std::size_t>(row)], probe)) return row;
  }
  return -1;
}

bool CRowGrid::FindRange(int32_t* first, int32_t* last, int key_count, int16_t col,
                         std::u16string_view value) const {
  if (key_count != 1) throw std::invalid_argument("CRowGrid::FindRange: key_count must be 1");
  if (first == nullptr || last == nullptr) {
    throw std::invalid_argument("CRowGrid::FindRange: null result");
  }
  CheckColumn(col);
  const Column& column = columns_[col];
  const bool sorted = sorted_by_ == col;
  if (column.type == kColumnInteger) {
    const int64_t wanted = ParseInteger(value).value_or(0);
    return FindRun(
        order_, sorted,
        [&](uint32_t record) {
          const int64_t cell = column.values[record];
          return (cell > wanted) - (cell < wanted);
        },
        first, last);
  }
  if (collation_ == Collation::kExact) {
    return FindRun(
        order_, sorted,
        [&](uint32_t record) { return CompareUnits(TextOf(column, record), value); }, first, last);
  }
  return FindRun(
      order_, sorted,
      [&](uint32_t record) {
        return CompareText(TextOf(column, record), value, Collation::kIgnoreCase);
      },
      first, last);
}

bool CRowGrid::FindPrefixRange(int32_t* first, int32_t* last, int32_t n, int key_count, int16_t col,
                               std::u16string_view value) const {
  if (key_count != 1) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: key_count must be 1");
  }
  if (first == nullptr || last == nullptr) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: null result");
  }
  CheckColumn(col);
  if (n < 0 || static_cast<std::size_t>(n) > value.size()) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: prefix longer than the value");
  }
  const Column& column = columns_[col];
  if (column.type != kColumnText) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: not a text column");
  }
  const std::u16string_view prefix = value.substr(0, static_cast<std::size_t>(n));
  // A cell cut to the prefix's length orders against the prefix as the whole
  // cell does, except that every cell beginning with it compares equal. Both
  // collations compare unit by unit, so the cut is the same for both.
  if (collation_ == Collation::kExact) {
    return FindRun(
        order_, sorted_by_ == col,
        [&](uint32_t record) {
          return CompareUnits(TextOf(column, record).substr(0, prefix.size()), prefix);
        },
        first, last);
  }
  return FindRun(
      order_, sorted_by_ == col,
      [&](uint32_t record) {
        return CompareText(TextOf(column, record).substr(0, prefix.size()), prefix,
                           Collation::kIgnoreCase);
      },
      first, last);
}

void CRowGrid::ShareTexts(const CRowGrid& source, uint32_t source_record, uint64_t* refs) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& from = source.columns_[i];
    refs[i] = 0;
    if (from.type != kColumnText) continue;
    const uint64_t ref = from.text_refs[source_record];
    if (ref == 0) continue;
    refs[i] = MakeRef(texts_.Share(source.texts_, RefHandle(ref)), RefLength(ref));
  }
}

void CRowGrid::FillCopy(const CRowGrid& source, uint32_t source_record, uint32_t record,
                        const uint64_t* refs) noexcept {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const int16_t col = static_cast<int16_t>(i);
    Column& column = columns_[i];
    const Column& from = source.columns_[i];
    IndexRemove(column, record);
    if (column.type == kColumnText) {
      column.text_refs[record] = refs[i];
    } else {
      column.values[record] = from.values[source_record];
      column.present[record] = from.present[source_record];
    }
    IndexAdd(column, record);
    CellChanged(col);
  }
}

void CRowGrid::CopyRecord(const CRowGrid& source, uint32_t source_record, int32_t position) {
  // One reference per column; on the stack for the usual few columns.
  constexpr std::size_t kInlineColumns = 16;
  uint64_t inline_refs[kInlineColumns];
  std::unique_ptr<uint64_t[]> heap_refs;
  uint64_t* refs = inline_refs;
  if (columns_.size() > kInlineColumns) {
    heap_refs = std::make_unique_for_overwrite<uint64_t[]>(columns_.size());
    refs = heap_refs.get();
  }
  ShareTexts(source, source_record, refs);
  const int32_t placed = InsertRow(position);
  FillCopy(source, source_record, order_[static_cast<std::size_t>(placed)], refs);
}

void CRowGrid::CopyRowTo(int32_t row, CRowGrid& dest, int32_t dest_row) const {
  CheckRow(row);
  CheckLayoutMatches(dest);
  dest.CheckInsertPosition(dest_row);
  dest.CopyRecord(*this, order_[static_cast<std::size_t>(row)], dest_row);
}

std::size_t CRowGrid::MemoryUsage() const {
  std::size_t bytes = columns_.capacity() * sizeof(Column);
  for (const Column& column : columns_) {
    bytes += column.text_refs.capacity() * sizeof(uint64_t) +
             column.values.capacity() * sizeof(int64_t) + column.present.capacity() / 8;
    if (column.index) {
      bytes += sizeof(ValueIndex) + column.index->slots.capacity() * sizeof(uint64_t) +
               (column.index->next.capacity() + column.index->prev.capacity()) * sizeof(uint32_t);
    }
  }
  bytes += (order_.capacity() + positions_.capacity()) * sizeof(uint32_t);
  bytes += remembered_.capacity() * sizeof(std::vector<uint32_t>);
  for (const std::vector<uint32_t>& order : remembered_)
    bytes += order.capacity() * sizeof(uint32_t);
  return bytes + texts_.MemoryUsage() + integer_texts_.MemoryUsage();
}

}  // namespace orvane
