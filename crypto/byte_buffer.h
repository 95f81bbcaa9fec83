// An owned byte buffer whose allocation failures raise CNewException.
#pragma once
#include <cstddef>
#include <cstdint>

class CByteBuffer {
 public:
  CByteBuffer() = default;
  CByteBuffer(const CByteBuffer& other) { Assign(other.data_, other.size_); }
  CByteBuffer(CByteBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  CByteBuffer& operator=(const CByteBuffer& other);
  CByteBuffer& operator=(CByteBuffer&& other) noexcept;
  ~CByteBuffer();

  // Replaces the contents with a copy of [data, data + size). The old contents stay
  // when the allocation fails.
  void Assign(const uint8_t* data, size_t size);
  // Replaces the contents with `size` bytes of unspecified value.
  void Allocate(size_t size);

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool operator==(const CByteBuffer& other) const;

 private:
  void Replace(const uint8_t* copyFrom, size_t size);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
