// Moving a buffer through system calls that take a limited count and may
// move fewer bytes than asked: the loop that both platform layers share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvane {

// The most bytes handed to one read or write call of the system; a larger
// count goes in pieces (a Windows call takes a 32-bit count).
inline constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Writes all `size` bytes of `data` by calls of `write_some(bytes, count)`,
// each with a count of at most kMaxTransfer, which writes some of the bytes
// and returns how many: 1 or more, or anything less for a failure (whatever
// the call leaves to tell the cause, such as errno, stays as it is). True
// once every byte is written; false at the first failure.
template <typename WriteSome>
bool WriteAllWith(const void* data, std::size_t size, WriteSome&& write_some) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const int64_t written = write_some(bytes, std::min(size, kMaxTransfer));
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace orvane
