// Allocation helper that reports failure the way the rest of the system expects.
#include "base/exceptions.h"

#include <cstdlib>

void* AllocOrThrow(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw CNewException();
  return p;
}

void CThrowingNew::operator delete(void* p) { std::free(p); }
