// The LZMA front end: a raw stream of known unpacked size over the shared core.
#include "codec/lzma_decoder.h"

#include <new>

#include "codec/lzma_core.h"

namespace {
constexpr size_t kPropsSize = 5;
constexpr unsigned kMaxLcLp = 8 + 4;  // lc <= 8 and lp <= 4
}  // namespace

struct LzmaDecoder::State {
  LzmaCore core;
  uint64_t outLeft = 0;  // bytes still to produce
  bool sizeUnknown = false;
  bool ready = false;    // Init succeeded
  bool finished = false;
  CodecResult failure = CodecResult::kOk;  // sticky once decoding failed
};

LzmaDecoder::LzmaDecoder() : s_(new (std::nothrow) State) {}

LzmaDecoder::~LzmaDecoder() { delete s_; }

CodecResult LzmaDecoder::Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
  if (!s_) return CodecResult::kOutOfMemory;
  s_->ready = false;
  if (propsSize < kPropsSize) return CodecResult::kUnsupported;
  LzmaCore& core = s_->core;
  const uint32_t dictionary = uint32_t{props[1]} | (uint32_t{props[2]} << 8) |
                              (uint32_t{props[3]} << 16) | (uint32_t{props[4]} << 24);
  if (!core.SetProperties(props[0], kMaxLcLp)) return CodecResult::kUnsupported;
  // The literal model grows 2^(lc + lp) times: allocate it for these properties only.
  const CodecResult r = core.Allocate(dictionary, unpackSize, core.LcLp());
  if (r != CodecResult::kOk) return r;
  core.ResetState();
  s_->outLeft = unpackSize;
  s_->sizeUnknown = unpackSize == kUnknownUnpackSize;
  s_->finished = unpackSize == 0;
  s_->failure = CodecResult::kOk;
  s_->ready = true;
  return CodecResult::kOk;
}

CodecResult LzmaDecoder::Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                                IDecodedSink& sink) {
  *inUsed = 0;
  if (!s_ || !s_->ready) return CodecResult::kUnsupported;
  if (s_->failure != CodecResult::kOk) return s_->failure;
  if (s_->finished) return CodecResult::kOk;
  LzmaCore& core = s_->core;
  CodecResult r = core.Feed(in, inSize, inputEnd, &s_->outLeft, inUsed, sink);
  // The end marker ends a stream of unknown size; before a known size it is damage.
  if (r == CodecResult::kOk && core.SawEndMarker()) {
    if (!s_->sizeUnknown) r = CodecResult::kCorrupt;
    s_->outLeft = 0;
  }
  // A match running past the unpacked size ends with it: the size is what counts.
  if (r == CodecResult::kOk && s_->outLeft == 0) core.DropPendingMatch();
  r = core.FlushAfter(r, sink);
  if (r != CodecResult::kOk) {
    s_->failure = r;
    return r;
  }
  s_->finished = s_->outLeft == 0;
  return CodecResult::kOk;
}

bool LzmaDecoder::IsFinished() const { return s_ && s_->ready && s_->finished; }

uint64_t LzmaDecoder::UnpackedSoFar() const { return s_ ? s_->core.Delivered() : 0; }

int32_t LzmaDecoder::SinkStatus() const { return s_ ? s_->core.SinkStatus() : 0; }
