// Archives that would make InitExtraction or a folder derive many AES keys, shared
// by the fixture recipes (natively) and the Wine test that opens them. Password
// "secret".
#pragma once
#include <cstddef>
#include <cstdint>

namespace hostile {

struct KeyChainCase {
  const char* fixture;
  int headerLevels;  // the header encoded this many times, one AES coder a level
  int headerCoders;  // else: AES coders chained in the one encoded header's folder
  int dataCoders;    // AES coders chained in the data folder
  bool slow;         // the chained coders store 2^24 rounds
  int32_t init, extract;  // -1: not called
};

constexpr KeyChainCase kKeyChains[] = {
    {"keys_header_one_level.7z", 1, 0, 0, false, 0, 0},
    {"keys_header_two_levels.7z", 2, 0, 0, false, 0, 0},
    {"keys_header_three_levels.7z", 3, 0, 0, false, 2, -1},
    {"keys_header_two_coders.7z", 0, 2, 0, false, 2, -1},
    {"keys_header_63_slow_coders.7z", 0, 63, 0, true, 2, -1},
    {"keys_data_one_coder.7z", 0, 0, 1, false, 0, 0},
    {"keys_data_two_coders.7z", 0, 0, 2, false, 0, 3},
    {"keys_data_63_slow_coders.7z", 0, 0, 63, true, 0, 3},
};
constexpr size_t kKeyChainCount = sizeof kKeyChains / sizeof kKeyChains[0];

}  // namespace hostile
