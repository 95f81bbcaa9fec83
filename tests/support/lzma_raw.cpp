// A whole-buffer run of liblzma's raw coders.
#include "tests/support/lzma_raw.h"

#include <stdexcept>

namespace sevenz {

// Makes one liblzma pass and grows the output buffer by doubling until the coder reports the end,
// then trims it to total_out.
Bytes LzmaRawCode(const lzma_filter* filters, bool encode, const Bytes& input, size_t capacity) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if ((encode ? lzma_raw_encoder(&stream, filters) : lzma_raw_decoder(&stream, filters)) != LZMA_OK) {
    throw std::invalid_argument("liblzma refused the filter options");
  }
  // A size of 0 could never grow, since doubling it gives 0 again.
  Bytes out(capacity > 0 ? capacity : 64);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret ret;
  while ((ret = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
    if (stream.avail_out != 0) break;  // room left but no end: the input ran out
    const size_t used = out.size();
    out.resize(used * 2);
    // The resize may have moved the buffer, so the old next_out is no longer usable.
    stream.next_out = out.data() + used;
    stream.avail_out = out.size() - used;
  }
  const size_t produced = static_cast<size_t>(stream.total_out);
  // Released before the check below, so a failed run leaks nothing when it throws.
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("liblzma: the stream did not end properly");
  out.resize(produced);
  return out;
}

}  // namespace sevenz
