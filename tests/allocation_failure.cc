/*
 * Replaces the global operator new and delete with malloc and free wrappers that, on the calling
 * thread only, can be made to throw std::bad_alloc from a chosen allocation on. FailAllocations
 * arms the thread-local counter when built and disarms it when destroyed, Allocate checks that
 * counter on each request, and refused reports whether a request was turned down.
 */
#include "tests/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool g_armed = false;
thread_local long g_left = 0;  // allocations that still succeed
thread_local bool g_refused = false;

void* Allocate(std::size_t size) {
  if (g_armed) {
    // Once the count reaches zero it stays there, so every later request fails too.
    if (g_left <= 0) {
      g_refused = true;
      throw std::bad_alloc();
    }
    --g_left;
  }
  // Asking for at least one byte gives a zero-size new a real block instead of a possible null.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms too (std::stable_sort's temporary buffer uses them), so
// that every block the deletes below free came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // A refusal here becomes nullptr, as the nothrow forms require.
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace orvane::testing {

FailAllocations::FailAllocations(long first) {
  // For example, first = 3 leaves 2 successes, and the third request finds zero and throws.
  g_left = first - 1;
  g_refused = false;
  g_armed = true;
}

FailAllocations::~FailAllocations() { g_armed = false; }

bool FailAllocations::refused() const { return g_refused; }

}  // namespace orvane::testing
