// Makes memory run out on demand: while a FailAllocations object lives,
// operator new fails with std::bad_alloc on the thread that made it, from a
// chosen allocation on. The test program replaces the global operator new
// and delete for this (with malloc and free beneath); other threads and
// other times allocate as usual.
#pragma once

namespace orvane::testing {

class FailAllocations {
 public:
  // The `first`-th allocation from now on (counting from 1) and every one
  // after it fail.
  explicit FailAllocations(long first);
  ~FailAllocations();
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;

  // Whether an allocation was refused.
  bool refused() const;
};

}  // namespace orvane::testing
