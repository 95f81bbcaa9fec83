// The two exceptions the design allows, and where they are raised.
#pragma once
#include <cstddef>

// A failed allocation. Raised by `NewOrThrow` and by `operator new` failures that
// the boundaries translate; caught at the exports, in ReadDatabase and in workers.
struct CNewException {};

// A malformed archive header; ReadDatabase turns it into S_FALSE.
struct CInArchiveException {};

// Allocates `size` bytes or raises CNewException. Memory comes from malloc, so
// callers free it with std::free.
void* AllocOrThrow(size_t size);

// Base of counted objects whose `new` raises CNewException instead of std::bad_alloc.
struct CThrowingNew {
  static void* operator new(size_t size) { return AllocOrThrow(size); }
  static void operator delete(void* p);
};
