// Test-side helpers for the in-place filters.
#include "filter_reference.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "tests/support/lzma_raw.h"

// Runs bytes through a filter in two ways, by liblzma and by a given in-place method, so that
// their outputs can be compared. For liblzma the bytes are first wrapped in uncompressed LZMA2
// chunks, which its decoder unpacks before the filter sees them. RunFilter instead hands the
// method its input in pieces, keeps what convert leaves over in pending, and puts the next piece
// behind it.
Bytes StoredLzma2(const Bytes& data) {
  constexpr size_t kChunk = 1 << 16;
  Bytes out;
  out.reserve(data.size() + data.size() / kChunk * 3 + 4);
  for (size_t at = 0; at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    out.push_back(at == 0 ? 0x01 : 0x02);  // the first resets the dictionary
    // The field holds the size less one, high byte first, so 16 bits are enough for a full chunk:
    // 65536 is sent as FF FF.
    out.push_back(static_cast<uint8_t>((n - 1) >> 8));
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  // Empty data yields this end byte alone.
  out.push_back(0x00);
  return out;
}

Bytes LiblzmaFilterDecode(lzma_vli id, void* options, const Bytes& x) {
  lzma_options_lzma lzma2{};
  if (lzma_lzma_preset(&lzma2, 0)) throw std::runtime_error("liblzma preset 0");
  lzma2.dict_size = LZMA_DICT_SIZE_MIN;  // stored chunks need no history
  const lzma_filter chain[] = {{id, options}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  return sevenz::LzmaRawCode(chain, false, StoredLzma2(x), x.size() + 64);
}

Bytes RunFilter(const InPlaceFilterMethod& method, const Bytes& input, const FilterRun& run) {
  InPlaceFilterState state;
  if (method.init(state, run.props, run.propsSize) != CodecResult::kOk)
    throw std::invalid_argument("the filter refused its properties");
  // init sets the position itself, so an explicit start has to come after it.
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
    // The first test guards the second: if done exceeded the size, the unsigned subtraction would
    // wrap.
    if (done > pending.size() || pending.size() - done > kMaxFilterTail)
      throw std::logic_error("convert kept back more than an unfinished instruction");
    // Both sides wrap at 2^32, so a run may cross it: 0xFFFFFF00 plus 0x200 gives 0x100.
    if (state.position != before + static_cast<uint32_t>(done))
      throw std::logic_error("convert did not advance the position by what it converted");
    out.insert(out.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
  }
  out.insert(out.end(), pending.begin(), pending.end());
  return out;
}
