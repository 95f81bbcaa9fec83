// CRC-32: the slicing-by-8 path and the one-time choice of the fastest update routine.
#include "codec/crc32.h"

#include <atomic>
#include <cstring>

#include "base/cpu_features.h"
#include "codec/crc32_paths.h"
#include "codec/crc32_table.h"

constexpr Crc32Table kCrc32Table = MakeCrc32Table();

namespace {

inline uint32_t LoadLe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

using Crc32Fn = uint32_t (*)(uint32_t, const void*, size_t);

Crc32Fn Choose() {
#ifdef DECODER_HAVE_CRC32_PCLMUL
  const CpuFeatures& f = GetCpuFeatures();
  if (f.pclmul && f.sse41) return Crc32UpdatePclmul;
#endif
  return Crc32UpdatePortable;
}

uint32_t Resolve(uint32_t crc, const void* data, size_t size);

// Starts at Resolve, which is constant-initialised, so a call made before dynamic
// initialisation still works; the first call stores the chosen routine.
std::atomic<Crc32Fn> g_update{Resolve};

uint32_t Resolve(uint32_t crc, const void* data, size_t size) {
  const Crc32Fn fn = Choose();
  g_update.store(fn, std::memory_order_relaxed);
  return fn(crc, data, size);
}

// Chooses at load, so the hot path never sees Resolve in practice.
const bool g_chosen_at_load = (Resolve(0, nullptr, 0), true);

}  // namespace

uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = kCrc32Table.t;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t a = LoadLe32(p) ^ crc;
    const uint32_t b = LoadLe32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; size > 0; --size, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  (void)g_chosen_at_load;
  return g_update.load(std::memory_order_relaxed)(crc, data, size);
}
