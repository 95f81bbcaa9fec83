// How the PPMd fuzzer reads its input, shared with the seed writer:
//   [order byte] [memory code] [unpack size, 3 bytes LE, below 256 KiB] [cut seed] [stream]
// The memory is 2 KiB << (code % 14), up to the 16 MiB bsdtar writes, or 4 GiB - 1
// for codes from 250 on (refused before anything is allocated).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kPpmdHeader = 6;
constexpr uint8_t kBsdtarMemoryCode = 13;  // 16 MiB

inline uint32_t PpmdMemory(uint8_t code) {
  return code >= 250 ? 0xFFFFFFFFu : (uint32_t{1} << 11) << (code % 14);
}

inline uint32_t PpmdUnpackSize(const uint8_t* p) {
  return (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16)) & 0x3FFFFu;
}
