// Bounds-checked reading of raw header bytes: every read past the end raises
// CInArchiveException, so the grammar above it never sees a short buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/exceptions.h"

// Raises CInArchiveException unless `condition` holds.
inline void CheckHeader(bool condition) {
  if (!condition) throw CInArchiveException();
}

class CHeaderBytes {
 public:
  CHeaderBytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
  const uint8_t* Position() const { return p_; }

  uint8_t ReadByte();
  uint32_t ReadUInt32();  // 4 bytes little-endian
  uint64_t ReadUInt64();  // 8 bytes little-endian
  uint64_t ReadNumber();  // the 7z variable-length number
  // A number that must not exceed `limit` (a bound derived from the bytes left).
  uint64_t ReadNumberUpTo(uint64_t limit);
  // Passes over `size` bytes and returns where they start.
  const uint8_t* Take(uint64_t size);
  // The next `size` bytes as a reader of their own.
  CHeaderBytes TakeRecord(uint64_t size);
  // `count` flags packed most significant bit first.
  std::vector<bool> ReadBits(size_t count);
  // AllAreDefined byte, then (when 0) `count` flags.
  std::vector<bool> ReadDefined(size_t count);
  // Requires the next byte to be `id`.
  void Expect(uint8_t id);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};
