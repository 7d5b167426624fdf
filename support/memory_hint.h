// A hint for large blocks of memory that are read in no particular order.
#pragma once

#include <cstddef>

namespace orvane {

// Asks the system to back the whole 2 MiB pages inside `data` .. `data` +
// `bytes` with huge pages where it can, before they are first touched: a
// million rows read in another order than they were stored then cost far
// fewer address-translation misses and page faults. Only a hint; does
// nothing where the system has no such request.
void AdviseHugePages(void* data, std::size_t bytes);

}  // namespace orvane
