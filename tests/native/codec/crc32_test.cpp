// CRC-32 against zlib over many lengths and alignments, on every update path.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_paths.h"
#include "codec/crc32_table.h"

namespace {

using Crc32Fn = uint32_t (*)(uint32_t, const void*, size_t);

struct NamedPath {
  const char* name;
  Crc32Fn fn;
};

// The pclmul entry is added only when it was built in and the CPU has both features, as calling it
// elsewhere would hit an illegal instruction.
std::vector<NamedPath> Paths() {
  std::vector<NamedPath> paths = {{"dispatch", Crc32Update}, {"portable", Crc32UpdatePortable}};
#ifdef DECODER_HAVE_CRC32_PCLMUL
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
    paths.push_back({"pclmul", Crc32UpdatePclmul});
#endif
  return paths;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// zlib's crc32 does the initial and final inversion itself, while the update functions work on the
// raw register. Hence the tests start from kCrc32Init and XOR with 0xFFFFFFFF.
uint32_t ZlibCrc(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

TEST(Crc32, TableMatchesBitwiseConstruction) {
  for (uint32_t b = 0; b < 256; ++b) {
    // Byte b followed by k zero bytes, one bit at a time.
    uint32_t r = b;
    // r carries over from one k to the next, adding one zero byte per round. For b = 0x80, seven
    // shifts leave 1 and the eighth gives 0xEDB88320, the expected t[0][0x80].
    for (int k = 0; k < 8; ++k) {
      for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      ASSERT_EQ(kCrc32Table.t[k][b], r) << "k=" << k << " b=" << b;
    }
  }
}

TEST(Crc32, KnownValue) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(Crc32, EveryPathMatchesZlibOverLengthsAndAlignments) {
  const std::vector<uint8_t> data = RandomBytes(70000, 1);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 4095u, 4096u, 4097u, 65536u, 69000u}) lengths.push_back(n);
  for (const NamedPath& path : Paths()) {
    // Sixteen offsets cover each alignment within 16 bytes. The longest read ends at 15 + 69000,
    // inside the 70000 bytes.
    for (size_t offset = 0; offset < 16; ++offset) {
      for (size_t n : lengths) {
        const uint8_t* p = data.data() + offset;
        ASSERT_EQ(path.fn(kCrc32Init, p, n) ^ 0xFFFFFFFFu, ZlibCrc(p, n))
            << path.name << " offset=" << offset << " n=" << n;
      }
    }
  }
}

TEST(Crc32, IncrementalUpdateEqualsOneShot) {
  const std::vector<uint8_t> data = RandomBytes(300000, 2);
  std::mt19937 rng(3);
  for (const NamedPath& path : Paths()) {
    uint32_t reg = kCrc32Init;
    size_t pos = 0;
    while (pos < data.size()) {
      // n can be 0, so empty updates in mid-stream are covered as well.
      const size_t n = std::min<size_t>(data.size() - pos, rng() % 5000);
      reg = path.fn(reg, data.data() + pos, n);
      pos += n;
    }
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, ZlibCrc(data.data(), data.size())) << path.name;
  }
}

}  // namespace
