// The CRC of the bzip2 format: CRC-32 with the polynomial 0x04C11DB7 taken
// most significant bit first (not the reflected CRC-32 of 7z), and the rule that
// folds the block CRCs into the stream CRC.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kBzip2CrcInit = 0xFFFFFFFFu;

// Continues `crc` (start from kBzip2CrcInit) over [data, data + size).
uint32_t Bzip2CrcUpdate(uint32_t crc, const uint8_t* data, size_t size);

// The CRC of a block from its running value.
inline uint32_t Bzip2CrcFinish(uint32_t crc) { return ~crc; }

// The stream CRC after one more block: the previous value rotated left by one bit,
// with the block's CRC added. A stream without blocks has CRC 0.
inline uint32_t Bzip2CombineCrc(uint32_t stream, uint32_t block) {
  return ((stream << 1) | (stream >> 31)) ^ block;
}
