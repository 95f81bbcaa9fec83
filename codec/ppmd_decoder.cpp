// The PPMd front end: properties, the range coder's start, the input carry that
// makes decoding resumable, and the output block delivered to the sink.
#include "codec/ppmd_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/ppmd_model.h"

namespace {
constexpr size_t kPropsSize = 5;
// A symbol starts only with this many bytes readable, however the input is cut.
constexpr size_t kInputMargin = PpmdModel::kMaxBytesPerSymbol;
constexpr size_t kOutputBlock = size_t{1} << 18;
constexpr size_t kRangeInitBytes = 5;
}  // namespace

struct PpmdDecoder::State {
  PpmdModel model;
  PpmdRangeDecoder rc = {};
  uint64_t outLeft = 0;  // bytes still to produce
  bool sizeUnknown = false;
  bool ready = false;  // Init succeeded
  bool finished = false;
  bool needInit = true;  // the range coder's first bytes are awaited
  CodecResult failure = CodecResult::kOk;  // sticky once decoding failed
  uint8_t initBytes[kRangeInitBytes] = {};
  size_t initLen = 0;

  // Bytes held back between calls, fewer than a symbol may need, or the end of
  // the stream followed by zero padding for the careful tail.
  uint8_t carry[3 * kInputMargin] = {};
  size_t carryLen = 0;

  uint8_t* out = nullptr;  // [out, out + outLen) is decoded, not yet delivered
  size_t outCapacity = 0;
  size_t outLen = 0;
  uint64_t delivered = 0;
  int32_t sinkStatus = 0;

  ~State() { std::free(out); }
  CodecResult Flush(IDecodedSink& sink);
  CodecResult Run(const uint8_t* in, const uint8_t* lastStart, const uint8_t* end,
                  const uint8_t** next, IDecodedSink& sink);
  CodecResult Feed(const uint8_t* in, size_t size, bool inputEnd, size_t* used,
                   IDecodedSink& sink);
  CodecResult FeedCarry(const uint8_t* in, size_t size, bool inputEnd, size_t* used,
                        IDecodedSink& sink);
};

PpmdDecoder::PpmdDecoder() : s_(new (std::nothrow) State) {}

PpmdDecoder::~PpmdDecoder() { delete s_; }

CodecResult PpmdDecoder::Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
  if (!s_) return CodecResult::kOutOfMemory;
  State& s = *s_;
  s.ready = false;
  if (propsSize != kPropsSize) return CodecResult::kUnsupported;
  const unsigned order = props[0];
  const uint32_t memory = uint32_t{props[1]} | (uint32_t{props[2]} << 8) |
                          (uint32_t{props[3]} << 16) | (uint32_t{props[4]} << 24);
  if (order < PpmdModel::kMinOrder || order > PpmdModel::kMaxOrder || memory < kMinMemorySize)
    return CodecResult::kUnsupported;
  if (memory > kMaxMemorySize) return CodecResult::kOutOfMemory;
  const size_t block = static_cast<size_t>(std::min<uint64_t>(unpackSize, kOutputBlock));
  if (block > s.outCapacity) {
    std::free(s.out);
    s.outCapacity = 0;
    s.out = static_cast<uint8_t*>(std::malloc(block));
    if (!s.out) return CodecResult::kOutOfMemory;
    s.outCapacity = block;
  }
  if (!s.model.Allocate(memory)) return CodecResult::kOutOfMemory;
  s.model.Start(order);
  s.outLeft = unpackSize;
  s.sizeUnknown = unpackSize == kUnknownUnpackSize;
  s.finished = unpackSize == 0;
  s.needInit = true;
  s.initLen = 0;
  s.carryLen = 0;
  s.outLen = 0;
  s.delivered = 0;
  s.sinkStatus = 0;
  s.failure = CodecResult::kOk;
  s.ready = true;
  return CodecResult::kOk;
}

CodecResult PpmdDecoder::State::Flush(IDecodedSink& sink) {
  if (outLen == 0) return CodecResult::kOk;
  const int32_t status = sink.Put(out, outLen);
  if (status != 0) {
    sinkStatus = status;
    return CodecResult::kSinkFailed;
  }
  delivered += outLen;
  outLen = 0;
  return CodecResult::kOk;
}

// Decodes symbols starting at or before lastStart; [end, lastStart +
// kInputMargin) is zero padding when lastStart is past end - kInputMargin, and a
// symbol that reads into it is damage (the stream was cut).
CodecResult PpmdDecoder::State::Run(const uint8_t* in, const uint8_t* lastStart,
                                    const uint8_t* end, const uint8_t** next,
                                    IDecodedSink& sink) {
  rc.in = in;
  CodecResult r = CodecResult::kOk;
  while (outLeft > 0 && rc.in <= lastStart) {
    if (outLen == outCapacity) {
      r = Flush(sink);
      if (r != CodecResult::kOk) break;
    }
    const size_t room = static_cast<size_t>(std::min<uint64_t>(outCapacity - outLen, outLeft));
    PpmdModel::Stop stop;
    const size_t n = model.DecodeSymbols(rc, lastStart, out + outLen, room, &stop);
    outLen += n;
    outLeft -= n;
    if (stop == PpmdModel::Stop::kEndMark && sizeUnknown) {
      outLeft = 0;
    } else if (stop != PpmdModel::Stop::kNone) {
      r = CodecResult::kCorrupt;
      break;
    }
  }
  if (rc.in > end) r = CodecResult::kCorrupt;
  *next = rc.in;
  return r;
}

CodecResult PpmdDecoder::State::Feed(const uint8_t* in, size_t size, bool inputEnd,
                                     size_t* used, IDecodedSink& sink) {
  size_t taken = 0;
  *used = 0;
  if (needInit) {
    const size_t n = std::min(size, kRangeInitBytes - initLen);
    if (n > 0) std::memcpy(initBytes + initLen, in, n);
    initLen += n;
    taken = n;
    if (initLen < kRangeInitBytes) {
      *used = taken;
      return inputEnd ? CodecResult::kCorrupt : CodecResult::kOk;
    }
    rc.code = (uint32_t{initBytes[1]} << 24) | (uint32_t{initBytes[2]} << 16) |
              (uint32_t{initBytes[3]} << 8) | initBytes[4];
    rc.range = 0xFFFFFFFFu;
    if (initBytes[0] != 0 || rc.code == 0xFFFFFFFFu) return CodecResult::kCorrupt;
    needInit = false;
  }

  CodecResult r = CodecResult::kOk;
  while (outLeft > 0) {
    // Held-back bytes, or the end of the input: the careful path. The last
    // symbols may need no further byte, so it runs even on an empty carry.
    if (carryLen > 0 || (inputEnd && taken == size)) {
      size_t n = 0;
      r = FeedCarry(in + taken, size - taken, inputEnd, &n, sink);
      taken += n;
      if (r != CodecResult::kOk || carryLen > 0) break;
      continue;
    }
    const size_t avail = size - taken;
    if (avail >= kInputMargin) {
      const uint8_t* p = in + taken;
      const uint8_t* next = p;
      r = Run(p, p + avail - kInputMargin, p + avail, &next, sink);
      taken += static_cast<size_t>(next - p);
      if (r != CodecResult::kOk || outLeft == 0) break;
    }
    // Fewer than a margin's worth left: hold them back for the careful path.
    const size_t rest = size - taken;
    if (rest == 0) {
      if (!inputEnd) break;
      continue;
    }
    std::memcpy(carry, in + taken, rest);
    carryLen = rest;
    taken = size;
    if (!inputEnd) break;
  }
  *used = taken;
  return r;
}

// Continues from the held-back bytes topped up from [in, in + size). Once the
// carry has been decoded down to where the fresh input takes over, returns with
// carryLen == 0 and *used set to where decoding stands in `in`.
CodecResult PpmdDecoder::State::FeedCarry(const uint8_t* in, size_t size, bool inputEnd,
                                          size_t* used, IDecodedSink& sink) {
  const size_t appended = std::min(size, 2 * kInputMargin - carryLen);
  if (appended > 0) std::memcpy(carry + carryLen, in, appended);
  carryLen += appended;
  const bool last = inputEnd && appended == size;
  *used = appended;
  if (carryLen < kInputMargin && !last) return CodecResult::kOk;

  uint8_t* const end = carry + carryLen;
  const uint8_t* lastStart = end;
  if (last)
    std::memset(end, 0, kInputMargin);
  else
    lastStart = end - kInputMargin;
  const uint8_t* next = carry;
  const CodecResult r = Run(carry, lastStart, end, &next, sink);
  if (r != CodecResult::kOk) return r;
  const size_t rest = static_cast<size_t>(end - next);
  if (outLeft != 0 && last) return CodecResult::kCorrupt;  // the input ended first
  if (rest <= appended) {
    // What is left is all fresh input: give it back to be read where it lies.
    *used = appended - rest;
    carryLen = 0;
  } else {
    std::memmove(carry, next, rest);
    carryLen = rest;
  }
  return CodecResult::kOk;
}

CodecResult PpmdDecoder::Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                                IDecodedSink& sink) {
  *inUsed = 0;
  if (!s_ || !s_->ready) return CodecResult::kUnsupported;
  State& s = *s_;
  if (s.failure != CodecResult::kOk) return s.failure;
  if (s.finished) return CodecResult::kOk;
  CodecResult r = s.Feed(in, inSize, inputEnd, inUsed, sink);
  // The encoder's flush leaves the range coder at exactly 0 after the last symbol.
  if (r == CodecResult::kOk && s.outLeft == 0 && s.rc.code != 0) r = CodecResult::kCorrupt;
  if (r == CodecResult::kOk) r = s.Flush(sink);
  if (r != CodecResult::kOk) {
    s.failure = r;
    return r;
  }
  s.finished = s.outLeft == 0;
  return CodecResult::kOk;
}

bool PpmdDecoder::IsFinished() const { return s_ && s_->ready && s_->finished; }

uint64_t PpmdDecoder::UnpackedSoFar() const { return s_ ? s_->delivered : 0; }

int32_t PpmdDecoder::SinkStatus() const { return s_ ? s_->sinkStatus : 0; }
