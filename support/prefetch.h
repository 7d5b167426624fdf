// Hints that bring text into the processor's caches ahead of its use. Rows
// carried from an old log keep their text where the old log put it, so a walk
// in another order than the log's waits for memory at every row; asking for
// the text of a row a few rows ahead hides that wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

// How many rows ahead a walk asks for text, and for the cells that say
// where the text is.
inline constexpr int32_t kPrefetchRows = 16;
inline constexpr int32_t kPrefetchCellRows = 2 * kPrefetchRows;

// The same for the sorts, which go through records faster than a walk that
// prints or writes them: how many records ahead they ask for the text
// references, and for the text.
inline constexpr std::size_t kSortPrefetchRefs = 64;
inline constexpr std::size_t kSortPrefetchText = 32;

// Asks for the 64-byte line that holds `address`. Only a hint.
inline void PrefetchLine(const void* address) { __builtin_prefetch(address); }

// Asks for every 64-byte line of `text`. Only a hint: it changes no result.
inline void PrefetchText(std::u16string_view text) {
  const char* bytes = reinterpret_cast<const char*>(text.data());
  const std::size_t size = 2 * text.size();
  for (std::size_t at = 0; at < size; at += 64) PrefetchLine(bytes + at);
}

}  // namespace orvane
