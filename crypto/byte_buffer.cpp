// The owned byte buffer.
#include "crypto/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/exceptions.h"

// Copy assignment, Assign and Allocate all go through Replace, which obtains the new block before
// freeing the old one, and an empty buffer holds a null pointer.
CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
  if (this != &other) Assign(other.data_, other.size_);
  return *this;
}

// The old block passes to `other` and is freed only when `other` lets it go.
CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

CByteBuffer::~CByteBuffer() { std::free(data_); }

void CByteBuffer::Allocate(size_t size) { Replace(nullptr, size); }

void CByteBuffer::Assign(const uint8_t* data, size_t size) { Replace(data, size); }

// The copy is made before the old contents go, so `data` may point into them.
void CByteBuffer::Replace(const uint8_t* copyFrom, size_t size) {
  uint8_t* fresh = size ? static_cast<uint8_t*>(AllocOrThrow(size)) : nullptr;
  if (copyFrom && size) std::memcpy(fresh, copyFrom, size);
  std::free(data_);
  data_ = fresh;
  size_ = size;
}

bool CByteBuffer::operator==(const CByteBuffer& other) const {
  // Empty buffers hold null, which memcmp must not receive even for zero bytes.
  return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}
