// Test-side helpers for the in-place filters.
#include "filter_reference.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tests/support/lzma_raw.h"

namespace {

lzma_options_lzma Lzma2Options(uint32_t preset) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset)) throw std::runtime_error("liblzma preset");
  return options;
}

}  // namespace

Bytes StoredLzma2(const Bytes& data) {
  constexpr size_t kChunk = 1 << 16;
  Bytes out;
  out.reserve(data.size() + data.size() / kChunk * 3 + 4);
  for (size_t at = 0; at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    out.push_back(at == 0 ? 0x01 : 0x02);  // the first resets the dictionary
    out.push_back(static_cast<uint8_t>((n - 1) >> 8));
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0x00);
  return out;
}

Bytes LiblzmaFilterDecode(lzma_vli id, void* options, const Bytes& x) {
  lzma_options_lzma lzma2 = Lzma2Options(0);
  lzma2.dict_size = LZMA_DICT_SIZE_MIN;
  const lzma_filter chain[] = {{id, options}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  return sevenz::LzmaRawCode(chain, false, StoredLzma2(x), x.size() + 64);
}

Bytes LiblzmaFilterEncode(lzma_vli id, void* options, const Bytes& x) {
  lzma_options_lzma lzma2 = Lzma2Options(0);
  const lzma_filter chain[] = {{id, options}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_filter alone[] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  const Bytes packed = sevenz::LzmaRawCode(chain, true, x, x.size() / 2 + 64);
  return sevenz::LzmaRawCode(alone, false, packed, x.size() + 64);
}

Bytes MachineCode(size_t size) {
  // Large, stable libraries of the build machine's base system and toolchain.
  static const char* const kLibraries[] = {
      "/usr/lib/x86_64-linux-gnu/libcrypto.so.3", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
      "/usr/lib/x86_64-linux-gnu/libc.so.6",      "/usr/lib/x86_64-linux-gnu/libm.so.6",
      "/usr/lib/x86_64-linux-gnu/libssl.so.3",    "/usr/lib/x86_64-linux-gnu/liblzma.so.5"};
  Bytes out;
  for (const char* path : kLibraries) {
    if (out.size() >= size) break;
    std::ifstream f(path, std::ios::binary);
    if (!f) continue;
    Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    out.insert(out.end(), file.begin(), file.end());
  }
  if (out.size() < size) throw std::runtime_error("too little machine code under /usr/lib");
  out.resize(size);
  return out;
}

Bytes RunFilter(const InPlaceFilterMethod& method, const Bytes& input, const FilterRun& run) {
  InPlaceFilterState state;
  if (method.init(state, run.props, run.propsSize) != CodecResult::kOk)
    throw std::invalid_argument("the filter refused its properties");
  if (run.setPosition) state.position = run.position;
  std::mt19937 random(run.seed);
  Bytes out, pending;
  out.reserve(input.size());
  size_t read = 0;
  while (read < input.size()) {
    size_t piece = input.size() - read;
    if (run.maxPiece != 0) piece = std::min<size_t>(piece, 1 + random() % run.maxPiece);
    pending.insert(pending.end(), input.begin() + static_cast<std::ptrdiff_t>(read),
                   input.begin() + static_cast<std::ptrdiff_t>(read + piece));
    read += piece;
    const uint32_t before = state.position;
    const size_t done = method.convert(state, pending.data(), pending.size());
    if (done > pending.size() || pending.size() - done > kMaxFilterTail)
      throw std::logic_error("convert kept back more than an unfinished instruction");
    if (state.position != before + static_cast<uint32_t>(done))
      throw std::logic_error("convert did not advance the position by what it converted");
    out.insert(out.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
  }
  out.insert(out.end(), pending.begin(), pending.end());
  return out;
}
