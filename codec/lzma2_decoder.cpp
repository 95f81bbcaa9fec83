// The LZMA2 front end: chunk headers, stored chunks and resets over the LZMA core.
#include "codec/lzma2_decoder.h"

#include <algorithm>
#include <new>

#include "codec/lzma_core.h"

namespace {

constexpr unsigned kMaxLcLp = 4;  // LZMA2 limits lc + lp to 4

constexpr uint8_t kControlEnd = 0x00;
constexpr uint8_t kControlRawReset = 0x01;
constexpr uint8_t kControlRaw = 0x02;
constexpr uint8_t kControlLzma = 0x80;
// Bits 5-6 of an LZMA chunk's control byte: what it resets.
constexpr unsigned kResetState = 1, kResetStateProps = 2, kResetAll = 3;

enum class Phase { kControl, kHeader, kRaw, kLzma, kDone };

}  // namespace

uint32_t Lzma2DictionarySize(uint8_t code) {
  if (code == kLzma2MaxDictionaryCode) return 0xFFFFFFFFu;
  return (2u | (code & 1u)) << (code / 2 + 11);
}

struct Lzma2Decoder::State {
  LzmaCore core;
  Phase phase = Phase::kControl;
  uint8_t control = 0;
  uint8_t header[5] = {};
  size_t headerLen = 0, headerNeed = 0;
  uint64_t totalLeft = 0;    // bytes the whole stream may still produce
  uint64_t chunkLeft = 0;    // unpacked bytes left in this chunk
  size_t packedLeft = 0;     // packed bytes left in this LZMA chunk
  bool needDictReset = true;
  bool needProps = true;
  bool moreFollows = false;  // a block of a longer stream: nothing is held
  bool ready = false;
  CodecResult failure = CodecResult::kOk;

  // The stream's last byte waits for the stream's end to be read: a stream that is
  // damaged after its output then never completes its last file, however its
  // input was cut.
  size_t Held() const { return !moreFollows && totalLeft == 0 && phase != Phase::kDone ? 1 : 0; }
  CodecResult StartChunk();
  CodecResult Step(const uint8_t* in, size_t size, size_t* used, IDecodedSink& sink);
};

// The header of the chunk in `control` is complete: check it and apply its resets.
CodecResult Lzma2Decoder::State::StartChunk() {
  const uint64_t unpacked = control >= kControlLzma
                                ? ((uint64_t{control & 0x1Fu} << 16) | (uint64_t{header[0]} << 8) | header[1]) + 1
                                : ((uint64_t{header[0]} << 8) | header[1]) + 1;
  if (unpacked > totalLeft) return CodecResult::kCorrupt;
  chunkLeft = unpacked;
  if (control < kControlLzma) {
    if (control == kControlRawReset) {
      core.ResetDictionary();
      needDictReset = false;
    } else if (needDictReset) {
      return CodecResult::kCorrupt;
    }
    phase = Phase::kRaw;
    return CodecResult::kOk;
  }
  const unsigned reset = (control >> 5) & 3;
  if (reset == kResetAll) {
    core.ResetDictionary();
    needDictReset = false;
  } else if (needDictReset) {
    return CodecResult::kCorrupt;
  }
  if (reset >= kResetStateProps) {
    if (!core.SetProperties(header[4], kMaxLcLp)) return CodecResult::kCorrupt;
    needProps = false;
  } else if (needProps) {
    return CodecResult::kCorrupt;
  }
  if (reset >= kResetState) core.ResetState();
  packedLeft = ((size_t{header[2]} << 8) | header[3]) + 1;
  core.StartRangeCoder();
  phase = Phase::kLzma;
  return CodecResult::kOk;
}

// Advances by one phase's worth of [in, in + size).
CodecResult Lzma2Decoder::State::Step(const uint8_t* in, size_t size, size_t* used,
                                      IDecodedSink& sink) {
  *used = 0;
  switch (phase) {
    case Phase::kControl: {
      control = in[0];
      *used = 1;
      if (control == kControlEnd) {
        if (totalLeft != 0) return CodecResult::kCorrupt;
        phase = Phase::kDone;
        return CodecResult::kOk;
      }
      if (control > kControlRaw && control < kControlLzma) return CodecResult::kCorrupt;
      // A dictionary reset drops all history: deliver it first.
      const bool resetsDictionary =
          control == kControlRawReset || (control >= kControlLzma && ((control >> 5) & 3) == kResetAll);
      if (resetsDictionary) {
        const CodecResult r = core.Flush(sink, Held());
        if (r != CodecResult::kOk) return r;
      }
      headerLen = 0;
      headerNeed = control < kControlLzma ? 2 : (((control >> 5) & 3) >= kResetStateProps ? 5 : 4);
      phase = Phase::kHeader;
      return CodecResult::kOk;
    }
    case Phase::kHeader: {
      const size_t n = std::min(size, headerNeed - headerLen);
      std::copy(in, in + n, header + headerLen);
      headerLen += n;
      *used = n;
      return headerLen == headerNeed ? StartChunk() : CodecResult::kOk;
    }
    case Phase::kRaw: {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, chunkLeft));
      const CodecResult r = core.PutRaw(in, n, sink);
      if (r != CodecResult::kOk) return r;
      *used = n;
      chunkLeft -= n;
      totalLeft -= n;
      if (chunkLeft == 0) phase = Phase::kControl;
      return CodecResult::kOk;
    }
    case Phase::kLzma: {
      const size_t avail = std::min(size, packedLeft);
      const uint64_t before = chunkLeft;
      const CodecResult r = core.Feed(in, avail, avail == packedLeft, &chunkLeft, used, sink);
      totalLeft -= before - chunkLeft;
      packedLeft -= *used;
      if (r != CodecResult::kOk) return r;
      if (core.SawEndMarker()) return CodecResult::kCorrupt;  // LZMA2 chunks have none
      if (chunkLeft == 0) {
        // A chunk ends on a symbol boundary with every packed byte used and
        // the range coder flushed.
        if (core.HasPendingMatch() || packedLeft != 0 || !core.EndedCleanly())
          return CodecResult::kCorrupt;
        phase = Phase::kControl;
      }
      return CodecResult::kOk;
    }
    case Phase::kDone:
      break;
  }
  return CodecResult::kOk;
}

Lzma2Decoder::Lzma2Decoder() : s_(new (std::nothrow) State) {}

Lzma2Decoder::~Lzma2Decoder() { delete s_; }

CodecResult Lzma2Decoder::Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
  if (!s_) return CodecResult::kOutOfMemory;
  s_->ready = false;
  if (propsSize < 1 || props[0] > kLzma2MaxDictionaryCode) return CodecResult::kUnsupported;
  const CodecResult r = s_->core.Allocate(Lzma2DictionarySize(props[0]), unpackSize, kMaxLcLp);
  if (r != CodecResult::kOk) return r;
  s_->phase = Phase::kControl;
  s_->totalLeft = unpackSize;
  s_->needDictReset = true;
  s_->needProps = true;
  s_->moreFollows = false;
  s_->failure = CodecResult::kOk;
  s_->ready = true;
  return CodecResult::kOk;
}

CodecResult Lzma2Decoder::Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                                 IDecodedSink& sink) {
  *inUsed = 0;
  if (!s_ || !s_->ready) return CodecResult::kUnsupported;
  State& s = *s_;
  if (s.failure != CodecResult::kOk) return s.failure;
  CodecResult r = CodecResult::kOk;
  size_t pos = 0;
  while (s.phase != Phase::kDone && r == CodecResult::kOk && pos < inSize) {
    size_t used = 0;
    r = s.Step(in + pos, inSize - pos, &used, sink);
    pos += used;
  }
  *inUsed = pos;
  if (r == CodecResult::kOk && inputEnd && s.phase != Phase::kDone) {
    // Input that stops between chunks with every byte produced is accepted as
    // the end; anything else is a truncated stream.
    if (s.phase == Phase::kControl && s.totalLeft == 0)
      s.phase = Phase::kDone;
    else
      r = CodecResult::kCorrupt;
  }
  r = s.core.FlushAfter(r, sink, s.Held());
  if (r != CodecResult::kOk) s.failure = r;
  return r;
}

void Lzma2Decoder::SetMoreFollows() {
  if (s_) s_->moreFollows = true;
}

bool Lzma2Decoder::IsFinished() const { return s_ && s_->ready && s_->phase == Phase::kDone; }

uint64_t Lzma2Decoder::UnpackedSoFar() const { return s_ ? s_->core.Delivered() : 0; }

int32_t Lzma2Decoder::SinkStatus() const { return s_ ? s_->core.SinkStatus() : 0; }
