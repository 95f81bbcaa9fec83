// The LZMA decoding core: the symbol loop over a flat window, and its feeding.
#include "codec/lzma_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr unsigned kProbBits = 11;
constexpr uint32_t kProbInit = 1u << (kProbBits - 1);
constexpr unsigned kMoveBits = 5;

constexpr unsigned kStates = 12;
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kLenLowBits = 3, kLenMidBits = 3, kLenHighBits = 8;
constexpr unsigned kMatchMinLen = 2;
constexpr unsigned kLenToPosStates = 4;
constexpr unsigned kPosSlotBits = 6;
constexpr unsigned kEndPosModelIndex = 14;
constexpr unsigned kFullDistances = 1u << (kEndPosModelIndex >> 1);
constexpr unsigned kAlignBits = 4;

// Length coder: two choice bits, then a low, mid or high bit tree.
constexpr unsigned kLenChoice = 0;
constexpr unsigned kLenChoice2 = 1;
constexpr unsigned kLenLow = 2;
constexpr unsigned kLenMid = kLenLow + (kPosStatesMax << kLenLowBits);
constexpr unsigned kLenHigh = kLenMid + (kPosStatesMax << kLenMidBits);
constexpr unsigned kLenCoderSize = kLenHigh + (1u << kLenHighBits);

// The probability model, one flat uint16 array.
constexpr unsigned kIsMatch = 0;
constexpr unsigned kIsRep = kIsMatch + (kStates << 4);
constexpr unsigned kIsRepG0 = kIsRep + kStates;
constexpr unsigned kIsRepG1 = kIsRepG0 + kStates;
constexpr unsigned kIsRepG2 = kIsRepG1 + kStates;
constexpr unsigned kIsRep0Long = kIsRepG2 + kStates;
constexpr unsigned kPosSlot = kIsRep0Long + (kStates << 4);
constexpr unsigned kSpecPos = kPosSlot + (kLenToPosStates << kPosSlotBits);
constexpr unsigned kAlign = kSpecPos + kFullDistances - kEndPosModelIndex;
constexpr unsigned kLenCoder = kAlign + (1u << kAlignBits);
constexpr unsigned kRepLenCoder = kLenCoder + kLenCoderSize;
constexpr unsigned kLiteral = kRepLenCoder + kLenCoderSize;
constexpr unsigned kLiteralCoderSize = 0x300;

constexpr size_t ProbCount(unsigned lcLp) {
  return kLiteral + (size_t{kLiteralCoderSize} << lcLp);
}

// Matches copy in 8-byte steps and may write this far past their end; the
// window keeps the room, and its size exceeds the largest legal distance by it,
// so the overwritten bytes are never referenced.
constexpr size_t kCopySlack = 16;

// The window starts this large (or at its full size if smaller) and grows by
// kWindowGrowth at a time: few moves of the history, little memory beyond need.
constexpr size_t kInitialWindow = size_t{4} << 20;
constexpr size_t kWindowGrowth = 4;

constexpr unsigned kMaxPropsByte = 9 * 5 * 5;
constexpr uint32_t kEndMarkerDistance = 0xFFFFFFFFu;

// The window index of the byte rep0 + 1 back from pos. REQUIRES: rep0 < winSize.
// Written so no intermediate exceeds winSize (a 32-bit size_t cannot wrap).
inline size_t SourceIndex(size_t pos, uint32_t rep0, size_t winSize) {
  return pos > rep0 ? pos - rep0 - 1 : winSize - (size_t{rep0} + 1 - pos);
}

// The range decoder's registers, copied into locals for the loop. REQUIRES for
// every call: at least one readable byte at `in` (the callers' margins).
struct RangeDecoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* in;

  __attribute__((always_inline)) void Normalize() {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | *in++;
    }
  }

  __attribute__((always_inline)) unsigned Bit(uint16_t* p) {
    Normalize();
    const uint32_t prob = *p;
    const uint32_t bound = (range >> kProbBits) * prob;
    if (code < bound) {
      range = bound;
      *p = static_cast<uint16_t>(prob + (((1u << kProbBits) - prob) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    *p = static_cast<uint16_t>(prob - (prob >> kMoveBits));
    return 1;
  }

  // As Bit, without a branch on the bit: for the bits of literals and trees,
  // which a branch predictor cannot guess.
  __attribute__((always_inline)) unsigned SelectBit(uint16_t* p) {
    Normalize();
    const uint32_t prob = *p;
    const uint32_t bound = (range >> kProbBits) * prob;
    const unsigned bit = code >= bound;
    const uint32_t mask = 0u - bit;
    range = bound ^ ((bound ^ (range - bound)) & mask);
    code -= bound & mask;
    // Moves prob a 32nd of the way to 2048 (bit 0) or to 31 (bit 1); the
    // arithmetic shift rounds exactly as the two branches of Bit do.
    const int32_t target = static_cast<int32_t>((1u << kProbBits) - (mask & ((1u << kProbBits) - 31)));
    *p = static_cast<uint16_t>(static_cast<int32_t>(prob) + ((target - static_cast<int32_t>(prob)) >> kMoveBits));
    return bit;
  }

  // A bit tree of `bits` levels; returns the symbol without its leading 1.
  __attribute__((always_inline)) unsigned Tree(uint16_t* probs, unsigned bits) {
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) m = (m << 1) | SelectBit(probs + m);
    return m - (1u << bits);
  }

  // A bit tree read least significant bit first.
  __attribute__((always_inline)) unsigned ReverseTree(uint16_t* probs, unsigned bits) {
    unsigned m = 1, symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = SelectBit(probs + m);
      m = (m << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }

  // Bits of probability one half. A valid stream keeps code < range, which the
  // sign trick relies on; a corrupt one only yields wrong bits.
  __attribute__((always_inline)) uint32_t Direct(unsigned bits) {
    uint32_t result = 0;
    do {
      Normalize();
      range >>= 1;
      code -= range;
      const uint32_t t = 0u - (code >> 31);
      code += range & t;
      result = (result << 1) + (t + 1);
    } while (--bits);
    return result;
  }

  __attribute__((always_inline)) unsigned Length(uint16_t* lc, unsigned posState) {
    if (Bit(lc + kLenChoice) == 0) return Tree(lc + kLenLow + (posState << kLenLowBits), kLenLowBits);
    if (Bit(lc + kLenChoice2) == 0)
      return (1u << kLenLowBits) + Tree(lc + kLenMid + (posState << kLenMidBits), kLenMidBits);
    return (1u << kLenLowBits) + (1u << kLenMidBits) + Tree(lc + kLenHigh, kLenHighBits);
  }
};

}  // namespace

LzmaCore::~LzmaCore() {
  std::free(window_);
  std::free(probs_);
}

CodecResult LzmaCore::Allocate(uint32_t dictionary, uint64_t unpackSize, unsigned maxLcLp) {
  std::free(window_);
  std::free(probs_);
  window_ = nullptr;
  probs_ = nullptr;
  maxDistance_ = std::max(dictionary, kMinDictionary);
  // Only min(dictionary, unpackSize) bytes are ever referenced; the window is that
  // rounded up to a multiple of 16, plus the slack that keeps the copy overrun
  // away from live history. The sum is computed in 64 bits so it cannot wrap.
  const uint64_t needed = std::min<uint64_t>(maxDistance_, unpackSize);
  const uint64_t size = ((needed + 15) & ~uint64_t{15}) + kCopySlack;
  if (size + kCopySlack > SIZE_MAX) return CodecResult::kOutOfMemory;
  windowSize_ = static_cast<size_t>(size);
  capacity_ = std::min(windowSize_, kInitialWindow);
  window_ = static_cast<uint8_t*>(std::malloc(capacity_ + kCopySlack));
  probs_ = static_cast<uint16_t*>(std::malloc(ProbCount(maxLcLp) * sizeof(uint16_t)));
  if (!window_ || !probs_) return CodecResult::kOutOfMemory;
  pos_ = flushed_ = 0;
  wrapped_ = false;
  delivered_ = 0;
  sinkStatus_ = 0;
  remainLen_ = 0;
  StartRangeCoder();
  return CodecResult::kOk;
}

bool LzmaCore::SetProperties(uint8_t byte, unsigned maxLcLp) {
  if (byte >= kMaxPropsByte) return false;
  const unsigned lc = byte % 9;
  const unsigned lp = (byte / 9) % 5;
  const unsigned pb = byte / 45;
  if (lc + lp > maxLcLp) return false;
  lc_ = lc;
  lp_ = lp;
  pb_ = pb;
  return true;
}

void LzmaCore::ResetState() {
  const size_t n = ProbCount(lc_ + lp_);
  for (size_t i = 0; i < n; ++i) probs_[i] = kProbInit;
  state_ = 0;
  rep0_ = rep1_ = rep2_ = rep3_ = 0;
  remainLen_ = 0;
}

void LzmaCore::ResetDictionary() {
  pos_ = flushed_ = 0;
  wrapped_ = false;
}

void LzmaCore::StartRangeCoder() {
  needInit_ = true;
  endMarker_ = false;
  initLen_ = 0;
  carryLen_ = 0;
}

CodecResult LzmaCore::Flush(IDecodedSink& sink, size_t keep) {
  const size_t end = pos_ - std::min(keep, pos_ - flushed_);
  if (end == flushed_) return CodecResult::kOk;
  const int32_t status = sink.Put(window_ + flushed_, end - flushed_);
  if (status != 0) {
    sinkStatus_ = status;
    return CodecResult::kSinkFailed;
  }
  delivered_ += end - flushed_;
  flushed_ = end;
  return CodecResult::kOk;
}

CodecResult LzmaCore::FlushAfter(CodecResult r, IDecodedSink& sink, size_t keep) {
  if (r != CodecResult::kOk && r != CodecResult::kCorrupt) return r;
  const CodecResult flushed = Flush(sink, keep);
  return flushed == CodecResult::kOk ? r : flushed;
}

CodecResult LzmaCore::WrapIfFull(IDecodedSink& sink) {
  if (pos_ < windowSize_) return CodecResult::kOk;
  const CodecResult r = Flush(sink);
  if (r != CodecResult::kOk) return r;
  pos_ = flushed_ = 0;
  wrapped_ = true;
  return CodecResult::kOk;
}

// Grows the window (up to windowSize_) once pos_ has reached its end. The bytes
// before pos_ move with it; nothing keeps pointers into it between calls.
CodecResult LzmaCore::GrowIfFull() {
  if (pos_ < capacity_ || capacity_ == windowSize_) return CodecResult::kOk;
  const size_t grown = capacity_ > (windowSize_ - capacity_) / (kWindowGrowth - 1)
                           ? windowSize_
                           : kWindowGrowth * capacity_;
  void* p = std::realloc(window_, grown + kCopySlack);
  if (!p) return CodecResult::kOutOfMemory;
  window_ = static_cast<uint8_t*>(p);
  capacity_ = grown;
  return CodecResult::kOk;
}

CodecResult LzmaCore::PutRaw(const uint8_t* in, size_t size, IDecodedSink& sink) {
  while (size > 0) {
    CodecResult r = WrapIfFull(sink);
    if (r == CodecResult::kOk) r = GrowIfFull();
    if (r != CodecResult::kOk) return r;
    const size_t n = std::min(size, capacity_ - pos_);
    std::memcpy(window_ + pos_, in, n);
    pos_ += n;
    in += n;
    size -= n;
  }
  return CodecResult::kOk;
}

void LzmaCore::CopyPending(size_t posLimit) {
  const size_t n = std::min<size_t>(remainLen_, posLimit - pos_);
  size_t src = SourceIndex(pos_, rep0_, windowSize_);
  for (size_t i = 0; i < n; ++i) {
    window_[pos_++] = window_[src];
    if (++src == windowSize_) src = 0;
  }
  remainLen_ -= static_cast<uint32_t>(n);
}

// The symbol loop. Runs while *inOut < inLimit and pos_ < posLimit; every symbol
// starts with at least kInputMargin readable bytes. posLimit <= capacity_.
// Returns false on a distance beyond the decoded history (the end marker too).
bool LzmaCore::DecodeSymbols(const uint8_t** inOut, const uint8_t* inLimit, size_t posLimit) {
  RangeDecoder rc{range_, code_, *inOut};
  uint8_t* const win = window_;
  const size_t winSize = windowSize_;
  uint16_t* const probs = probs_;
  uint16_t* const literals = probs + kLiteral;
  const unsigned lc = lc_;
  const size_t lpMask = (size_t{1} << lp_) - 1;
  const size_t pbMask = (size_t{1} << pb_) - 1;
  uint32_t state = state_;
  uint32_t rep0 = rep0_, rep1 = rep1_, rep2 = rep2_, rep3 = rep3_;
  size_t pos = pos_;
  const bool wrapped = wrapped_;
  const size_t maxDistance = maxDistance_;
  uint32_t remainLen = 0;
  bool ok = true;
  // Distances [0, History()) are inside what has been decoded since the reset.
  auto History = [&] { return wrapped ? maxDistance : std::min(pos, maxDistance); };

  while (rc.in < inLimit && pos < posLimit) {
    const size_t posState = pos & pbMask;
    if (rc.Bit(probs + kIsMatch + (state << 4) + posState) == 0) {
      const uint32_t prev = pos > 0 ? win[pos - 1] : (wrapped ? win[winSize - 1] : 0);
      uint16_t* lit = literals + kLiteralCoderSize * (((pos & lpMask) << lc) + (prev >> (8 - lc)));
      unsigned symbol = 1;
      if (state < 7) {
        do symbol = (symbol << 1) | rc.SelectBit(lit + symbol);
        while (symbol < 0x100);
        state = state < 4 ? 0 : state - 3;
      } else {
        // After a match the byte at rep0 predicts this one, bit by bit, until
        // the first bit that differs.
        const size_t src = SourceIndex(pos, rep0, winSize);
        unsigned match = win[src];
        unsigned offs = 0x100;
        do {
          match <<= 1;
          const unsigned bit = rc.SelectBit(lit + offs + (match & offs) + symbol);
          symbol = (symbol << 1) | bit;
          offs &= bit ? match : ~match;
        } while (symbol < 0x100);
        state = state < 10 ? state - 3 : state - 6;
      }
      win[pos++] = static_cast<uint8_t>(symbol);
      continue;
    }

    unsigned len;
    if (rc.Bit(probs + kIsRep + state) == 0) {
      len = rc.Length(probs + kLenCoder, static_cast<unsigned>(posState));
      state = state < 7 ? 7 : 10;
      const unsigned lenState = std::min(len, kLenToPosStates - 1);
      const unsigned slot = rc.Tree(probs + kPosSlot + (lenState << kPosSlotBits), kPosSlotBits);
      uint32_t dist = slot;
      if (slot >= 4) {
        const unsigned direct = (slot >> 1) - 1;
        dist = (2 | (slot & 1)) << direct;
        if (slot < kEndPosModelIndex) {
          dist += rc.ReverseTree(probs + kSpecPos + dist - slot - 1, direct);
        } else {
          dist += rc.Direct(direct - kAlignBits) << kAlignBits;
          dist += rc.ReverseTree(probs + kAlign - 1, kAlignBits);
        }
      }
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = dist;
    } else {
      if (rc.Bit(probs + kIsRepG0 + state) == 0) {
        if (rc.Bit(probs + kIsRep0Long + (state << 4) + posState) == 0) {
          // One byte from rep0.
          if (rep0 >= History()) {
            ok = false;
            break;
          }
          state = state < 7 ? 9 : 11;
          const size_t src = SourceIndex(pos, rep0, winSize);
          win[pos] = win[src];
          ++pos;
          continue;
        }
      } else {
        uint32_t dist;
        if (rc.Bit(probs + kIsRepG1 + state) == 0) {
          dist = rep1;
        } else {
          if (rc.Bit(probs + kIsRepG2 + state) == 0) {
            dist = rep2;
          } else {
            dist = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = dist;
      }
      len = rc.Length(probs + kRepLenCoder, static_cast<unsigned>(posState));
      state = state < 7 ? 8 : 11;
    }

    // Only a fresh distance can be the end marker's 0xFFFFFFFF: every repeated
    // one passed this check before.
    if (rep0 >= History()) {
      endMarker_ = rep0 == kEndMarkerDistance;
      ok = endMarker_;
      break;
    }
    len += kMatchMinLen;
    const size_t room = posLimit - pos;
    const size_t n = len < room ? len : room;
    remainLen = static_cast<uint32_t>(len - n);
    if (pos > rep0) {
      // The source lies wholly before pos, and pos + n <= winSize: no wrap.
      uint8_t* d = win + pos;
      const uint8_t* s = d - rep0 - 1;
      uint8_t* const e = d + n;
      if (rep0 >= 7) {
        do {
          std::memcpy(d, s, 8);
          d += 8;
          s += 8;
        } while (d < e);
      } else if (rep0 == 0) {
        std::memset(d, d[-1], n);
      } else {
        do *d++ = *s++;
        while (d < e);
      }
      pos += n;
    } else {
      size_t src = SourceIndex(pos, rep0, winSize);
      for (size_t i = 0; i < n; ++i) {
        win[pos++] = win[src];
        if (++src == winSize) src = 0;
      }
    }
    if (remainLen != 0) break;
  }

  range_ = rc.range;
  code_ = rc.code;
  *inOut = rc.in;
  state_ = state;
  rep0_ = rep0;
  rep1_ = rep1;
  rep2_ = rep2;
  rep3_ = rep3;
  pos_ = pos;
  if (remainLen != 0) remainLen_ = remainLen;
  return ok;
}

// Decodes symbols starting before inLimit, wrapping the window as it fills.
// Bytes past dataEnd are padding: a symbol that reaches into them is damage.
CodecResult LzmaCore::Run(const uint8_t* in, const uint8_t* inLimit, const uint8_t* dataEnd,
                          uint64_t* outLeft, const uint8_t** inNext, IDecodedSink& sink) {
  CodecResult result = CodecResult::kOk;
  for (;;) {
    result = WrapIfFull(sink);
    if (result == CodecResult::kOk) result = GrowIfFull();
    if (result != CodecResult::kOk) break;
    const size_t posLimit = pos_ + static_cast<size_t>(std::min<uint64_t>(*outLeft, capacity_ - pos_));
    const size_t start = pos_;
    if (remainLen_ != 0) CopyPending(posLimit);
    const bool ok = DecodeSymbols(&in, inLimit, posLimit);
    *outLeft -= pos_ - start;
    if (!ok || in > dataEnd) {
      result = CodecResult::kCorrupt;
      break;
    }
    if (*outLeft == 0 && range_ < kTopValue && in < dataEnd) {
      // The encoder's flush includes the byte of this last normalisation.
      range_ <<= 8;
      code_ = (code_ << 8) | *in++;
    }
    if (endMarker_ || *outLeft == 0 || (in >= inLimit && pos_ < capacity_)) break;
  }
  *inNext = in;
  return result;
}

CodecResult LzmaCore::Feed(const uint8_t* in, size_t size, bool dataEnd, uint64_t* outLeft,
                           size_t* used, IDecodedSink& sink) {
  size_t taken = 0;
  *used = 0;
  if (needInit_) {
    const size_t n = std::min(size, sizeof(initBytes_) - initLen_);
    if (n > 0) std::memcpy(initBytes_ + initLen_, in, n);
    initLen_ += n;
    taken = n;
    if (initLen_ < sizeof(initBytes_)) {
      *used = taken;
      return dataEnd ? CodecResult::kCorrupt : CodecResult::kOk;
    }
    if (initBytes_[0] != 0) return CodecResult::kCorrupt;
    code_ = (uint32_t{initBytes_[1]} << 24) | (uint32_t{initBytes_[2]} << 16) |
            (uint32_t{initBytes_[3]} << 8) | initBytes_[4];
    range_ = 0xFFFFFFFFu;
    needInit_ = false;
  }

  CodecResult result = CodecResult::kOk;
  while (*outLeft > 0 && !endMarker_) {
    // Held-back bytes, or the end of the data: the last symbols may need no
    // further byte at all, so the careful tail runs even on an empty carry.
    if (carryLen_ > 0 || (dataEnd && taken == size)) {
      size_t n = 0;
      result = FeedCarry(in + taken, size - taken, dataEnd, outLeft, &n, sink);
      taken += n;
      if (result != CodecResult::kOk || carryLen_ > 0) break;
      continue;
    }
    const size_t avail = size - taken;
    if (avail > kInputMargin) {
      const uint8_t* p = in + taken;
      const uint8_t* next = p;
      result = Run(p, p + avail - kInputMargin, p + avail, outLeft, &next, sink);
      taken += static_cast<size_t>(next - p);
      if (result != CodecResult::kOk || *outLeft == 0 || endMarker_) break;
    }
    // Fewer than a margin's worth left: hold them back for the careful path.
    const size_t rest = size - taken;
    if (rest == 0) {
      if (!dataEnd) break;  // all taken: wait for more
      continue;             // the end of the data: the careful tail
    }
    std::memcpy(carry_, in + taken, rest);
    carryLen_ = rest;
    taken = size;
    if (!dataEnd) break;
  }
  *used = taken;
  return result;
}

// Continues from the held-back bytes, topped up from [in, in + size). Once the
// carry has been decoded down to where the fresh input takes over, returns with
// carryLen_ == 0 and *used set to where decoding stands in `in`.
CodecResult LzmaCore::FeedCarry(const uint8_t* in, size_t size, bool dataEnd, uint64_t* outLeft,
                                size_t* used, IDecodedSink& sink) {
  const size_t capacity = 2 * kInputMargin;
  const size_t appended = std::min(size, capacity - carryLen_);
  if (appended > 0) std::memcpy(carry_ + carryLen_, in, appended);
  carryLen_ += appended;
  const bool last = dataEnd && appended == size;
  *used = appended;
  if (carryLen_ <= kInputMargin && !last) return CodecResult::kOk;

  const uint8_t* end = carry_ + carryLen_;
  const uint8_t* limit = end - kInputMargin;
  if (last) {
    // The careful tail: symbols may start anywhere up to the real end (the last
    // ones may need no new byte) and read into the zero padding at worst.
    std::memset(carry_ + carryLen_, 0, kInputMargin);
    limit = end + 1;
  }
  const uint8_t* next = carry_;
  const CodecResult result = Run(carry_, limit, end, outLeft, &next, sink);
  const size_t rest = static_cast<size_t>(end - next);
  if (result != CodecResult::kOk) return result;
  if (*outLeft == 0 || endMarker_) {
    // Done: give back what was not decoded, to the input where it came from.
    if (rest <= appended) {
      *used = appended - rest;
      carryLen_ = 0;
    } else {
      std::memmove(carry_, next, rest);
      carryLen_ = rest;
    }
    return CodecResult::kOk;
  }
  if (last) return CodecResult::kCorrupt;  // the stream ended before its output
  if (rest <= appended) {
    // The bytes not yet decoded are all fresh input: continue there directly.
    *used = appended - rest;
    carryLen_ = 0;
    return CodecResult::kOk;
  }
  std::memmove(carry_, next, rest);
  carryLen_ = rest;
  return CodecResult::kOk;
}
