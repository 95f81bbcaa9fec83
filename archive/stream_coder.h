// CStreamCoder: the one coder that drives every pure stream decoder of the LZMA
// decoder's shape (Init, Decode, IsFinished, UnpackedSoFar, SinkStatus), and the
// factory a method row names for it: CreateStreamCoder<XDecoder>.
#pragma once
#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "archive/folder_coder.h"
#include "archive/stream_helpers.h"
#include "codec/codec_result.h"

namespace stream_coder_detail {

// Input is pulled in blocks of this size.
constexpr size_t kInputBlock = 1u << 16;

// Decoders that can use threads of their own offer SetThreads(uint32_t).
template <class Decoder, class = void>
struct TakesThreads : std::false_type {};
template <class Decoder>
struct TakesThreads<Decoder, decltype(std::declval<Decoder&>().SetThreads(1u), void())>
    : std::true_type {};

inline HRESULT StatusOf(CodecResult result) {
  switch (result) {
    case CodecResult::kOk: return S_OK;
    case CodecResult::kOutOfMemory: return E_OUTOFMEMORY;
    default: return S_FALSE;
  }
}

}  // namespace stream_coder_detail

template <class Decoder>
class CStreamCoder final : public CFolderCoder {
 public:
  HRESULT Init(const CoderSetup& setup) {
    if constexpr (stream_coder_detail::TakesThreads<Decoder>::value) decoder_.SetThreads(setup.numThreads);
    unpackSize_ = setup.unpackSize;
    return stream_coder_detail::StatusOf(decoder_.Init(setup.properties, setup.propertiesSize, unpackSize_));
  }

  HRESULT Code(IInputStream* const* ins, IOutputStream* out, IProgressSink* progress) override {
    IInputStream* const in = ins[0];
    std::vector<uint8_t> buffer(stream_coder_detail::kInputBlock);
    CCoderOutput output(out, progress);
    // Bytes [pos, lim) of the buffer are input not yet consumed.
    size_t pos = 0, lim = 0;
    bool inputEnd = false, stalled = false;
    while (!decoder_.IsFinished()) {
      if (!inputEnd && (pos == lim || stalled)) {
        std::memmove(buffer.data(), buffer.data() + pos, lim - pos);
        lim -= pos;
        pos = 0;
        if (lim == buffer.size()) return S_FALSE;  // a full buffer the decoder cannot use
        uint32_t got = 0;
        RETURN_IF_FAILED(in->Read(buffer.data() + lim, static_cast<uint32_t>(buffer.size() - lim), &got));
        inputEnd = got == 0;
        lim += std::min<size_t>(got, buffer.size() - lim);
      }
      size_t used = 0;
      const uint64_t before = decoder_.UnpackedSoFar();
      const CodecResult result = decoder_.Decode(buffer.data() + pos, lim - pos, &used, inputEnd, output);
      pos += used;
      if (result == CodecResult::kSinkFailed) return decoder_.SinkStatus();
      RETURN_IF_FAILED(stream_coder_detail::StatusOf(result));
      // Neither input taken nor output given: more input is the only way on.
      stalled = used == 0 && decoder_.UnpackedSoFar() == before;
      if (stalled && inputEnd && !decoder_.IsFinished()) return S_FALSE;
    }
    return decoder_.UnpackedSoFar() == unpackSize_ ? S_OK : S_FALSE;
  }

 private:
  Decoder decoder_;
  uint64_t unpackSize_ = 0;
};

// The factory of a method row for a stream decoder.
template <class Decoder>
HRESULT CreateStreamCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder) {
  std::unique_ptr<CStreamCoder<Decoder>> created(new CStreamCoder<Decoder>());
  RETURN_IF_FAILED(created->Init(setup));
  coder = std::move(created);
  return S_OK;
}
