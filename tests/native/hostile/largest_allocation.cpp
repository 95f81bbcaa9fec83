// The malloc hook behind LargestAllocation.
#include "largest_allocation.h"

#include <atomic>

namespace {

std::atomic<size_t> g_largest{0};

void Note(size_t size) {
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECODER_HOSTILE_ASAN 1
#endif
#endif

#ifdef DECODER_HOSTILE_ASAN
#include <sanitizer/allocator_interface.h>

namespace {
void OnMalloc(const volatile void*, size_t size) { Note(size); }
void OnFree(const volatile void*) {}
[[maybe_unused]] const int g_installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace
#else
// The C library's own allocator; malloc defined here takes the place of its malloc
// for the whole program, the decoder's window and every operator new included.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) noexcept {
  Note(size);
  return __libc_malloc(size);
}
#endif

namespace hostile {

void ResetLargestAllocation() { g_largest.store(0); }
size_t LargestAllocation() { return g_largest.load(); }

}  // namespace hostile
