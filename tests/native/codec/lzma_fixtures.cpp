// liblzma-backed encoders, sample data and the piecewise decode driver.
#include "lzma_fixtures.h"

#include <lzma.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"

namespace {

Bytes RawEncode(const Bytes& data, lzma_vli filterId, const LzmaOptions& o) {
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, o.preset)) throw std::runtime_error("preset");
  opt.lc = o.lc;
  opt.lp = o.lp;
  opt.pb = o.pb;
  opt.dict_size = o.dictionary;
  lzma_filter filters[2] = {{filterId, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("raw encoder");
  Bytes out(data.size() + data.size() / 2 + 4096);
  strm.next_in = data.data();
  strm.avail_in = data.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("encode " + std::to_string(ret));
  out.resize(strm.total_out);
  lzma_end(&strm);
  return out;
}

class VectorSink : public IDecodedSink {
 public:
  explicit VectorSink(Bytes* out) : out_(out) {}
  int32_t Put(const uint8_t* data, size_t size) override {
    out_->insert(out_->end(), data, data + size);
    return 0;
  }

 private:
  Bytes* out_;
};

template <typename Decoder>
DecodeOutcome Drive(Decoder& decoder, const Bytes& stream, Feeding feeding) {
  DecodeOutcome outcome;
  VectorSink sink(&outcome.output);
  std::mt19937 rng(feeding.seed);
  size_t pos = 0;
  // Bounded: every call either takes input or ends with the stream's end.
  for (size_t calls = 0; calls <= stream.size() + 2; ++calls) {
    size_t piece = stream.size() - pos;
    if (feeding.maxPiece == 1) piece = std::min<size_t>(piece, 1);
    if (feeding.maxPiece > 1) piece = std::min<size_t>(piece, 1 + rng() % feeding.maxPiece);
    const bool end = pos + piece == stream.size();
    size_t used = 0;
    outcome.result = decoder.Decode(stream.data() + pos, piece, &used, end, sink);
    if (used > piece) throw std::runtime_error("used more than given");
    // Whatever a piece leaves unused comes again at the front of the next one.
    pos += used;
    if (outcome.result != CodecResult::kOk || decoder.IsFinished() || end) break;
  }
  outcome.finished = decoder.IsFinished();
  outcome.unpackedSoFar = decoder.UnpackedSoFar();
  return outcome;
}

}  // namespace

Bytes EncodeLzma1(const Bytes& data, const LzmaOptions& options) {
  return RawEncode(data, LZMA_FILTER_LZMA1, options);
}

Bytes EncodeLzma2(const Bytes& data, const LzmaOptions& options) {
  return RawEncode(data, LZMA_FILTER_LZMA2, options);
}

Bytes LzmaProps(const LzmaOptions& o) {
  const uint32_t d = o.dictionary;
  return {static_cast<uint8_t>((o.pb * 5 + o.lp) * 9 + o.lc), static_cast<uint8_t>(d),
          static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
}

Bytes EncodeLzma1WithoutMarker(const Bytes& data, const LzmaOptions& options) {
  const Bytes lzma2 = EncodeLzma2(data, options);
  // One LZMA chunk with every reset: control, 2 bytes unpacked, 2 packed, props.
  if (lzma2.size() < 7 || lzma2[0] < 0xE0) return {};
  const size_t packed = ((size_t{lzma2[3]} << 8) | lzma2[4]) + 1;
  if (lzma2.size() != 6 + packed + 1 || lzma2.back() != 0) return {};
  return Bytes(lzma2.begin() + 6, lzma2.begin() + 6 + static_cast<std::ptrdiff_t>(packed));
}

Bytes MakeData(DataKind kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  static const char* const kWords[] = {"the ", "decoder ", "window ", "match ", "literal ",
                                       "range ", "of ", "and ", "archive ", "\n", "0x1F, "};
  while (out.size() < size) {
    switch (kind) {
      case DataKind::kText: {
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
  out.resize(size);
  return out;
}

DecodeOutcome DecodeLzma(const Bytes& props, const Bytes& stream, uint64_t unpackSize,
                         Feeding feeding) {
  LzmaDecoder decoder;
  const CodecResult init = decoder.Init(props.data(), props.size(), unpackSize);
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return Drive(decoder, stream, feeding);
}

DecodeOutcome DecodeLzma2(uint8_t dictCode, const Bytes& stream, uint64_t unpackSize,
                          Feeding feeding) {
  Lzma2Decoder decoder;
  const CodecResult init = decoder.Init(&dictCode, 1, unpackSize);
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return Drive(decoder, stream, feeding);
}

uint8_t Lzma2DictCode(uint32_t dictionary) {
  for (uint8_t code = 0; code < 40; ++code) {
    const uint64_t size = uint64_t{2u | (code & 1u)} << (code / 2 + 11);
    if (size >= dictionary) return code;
  }
  return 40;
}
