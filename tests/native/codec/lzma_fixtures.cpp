// The LZMA1 encoders with and without end marker, sample data and the LZMA and
// LZMA2 decode entry points.
#include "lzma_fixtures.h"

#include <algorithm>
#include <random>
#include <string>

#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"

// Works on a copy of the options, so a caller can pass the same object here and to the variant
// without a marker and compare the two streams.
Bytes EncodeLzma1(const Bytes& data, const LzmaOptions& options) {
  LzmaOptions marked = options;
  marked.end_marker = true;
  return sevenz::EncodeLzma(data, marked);
}

Bytes EncodeLzma1WithoutMarker(const Bytes& data, const LzmaOptions& options) {
  LzmaOptions unmarked = options;
  unmarked.end_marker = false;
  return sevenz::EncodeLzma(data, unmarked);
}

// The bytes depend only on kind, size and seed, so a failing case can be repeated. Each pass
// appends a whole chunk, and size 0 skips the loop and returns an empty buffer.
Bytes MakeData(DataKind kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  static const char* const kWords[] = {"the ", "decoder ", "window ", "match ", "literal ",
                                       "range ", "of ", "and ", "archive ", "\n", "0x1F, "};
  while (out.size() < size) {
    switch (kind) {
      case DataKind::kText: {
        // The modulus must equal the number of entries in kWords, here and in the mixed case
        // below.
        const char* w = kWords[rng() % 11];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        break;
      }
      case DataKind::kRandom:
        out.push_back(static_cast<uint8_t>(rng()));
        break;
      case DataKind::kRepetitive:
        out.insert(out.end(), 1000, static_cast<uint8_t>("ab"[rng() % 2]));
        break;
      case DataKind::kMixed: {
        // Runs of text, noise and structured binary, with long-distance repeats.
        const unsigned pick = rng() % 4;
        const size_t n = 16 + rng() % 4000;
        // n is at most 4015, so with more than 70000 bytes present the modulus below stays
        // positive and from + n stays inside the data. Until then a pick of 0 falls through to the
        // word initials, as 3 does.
        if (pick == 0 && out.size() > 70000) {
          const size_t from = rng() % (out.size() - n);
          out.insert(out.end(), out.begin() + static_cast<std::ptrdiff_t>(from),
                     out.begin() + static_cast<std::ptrdiff_t>(from + n));
        } else {
          for (size_t i = 0; i < n; ++i) {
            if (pick == 1) out.push_back(static_cast<uint8_t>(rng()));
            else if (pick == 2) out.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 3)));
            else out.push_back(static_cast<uint8_t>(kWords[rng() % 11][0]));
          }
        }
        break;
      }
    }
  }
  // Cuts the last chunk's overshoot: 1500 repetitive bytes are built as 2000 and trimmed.
  out.resize(size);
  return out;
}

DecodeOutcome DecodeLzma(const Bytes& props, const Bytes& stream, uint64_t unpackSize,
                         Feeding feeding) {
  LzmaDecoder decoder;
  const CodecResult init = decoder.Init(props.data(), props.size(), unpackSize);
  // Rejected properties come back in the same result field as decode errors, with no output and
  // the stream unread.
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}

DecodeOutcome DecodeLzma2(uint8_t dictCode, const Bytes& stream, uint64_t unpackSize,
                          Feeding feeding) {
  Lzma2Decoder decoder;
  // The LZMA2 properties are this single byte, hence the length of 1.
  const CodecResult init = decoder.Init(&dictCode, 1, unpackSize);
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}
