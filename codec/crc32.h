// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;

// Folds [data, data + size) into the raw register `crc` (no inversion on entry or
// exit): start from kCrc32Init, and the final CRC is the register XOR 0xFFFFFFFF.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// The final CRC-32 of one buffer.
inline uint32_t Crc32(const void* data, size_t size) {
  return Crc32Update(kCrc32Init, data, size) ^ 0xFFFFFFFFu;
}
