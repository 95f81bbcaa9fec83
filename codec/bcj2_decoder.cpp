// The BCJ2 decoder: a block-at-a-time copy of the main stream that stops after each
// branch opcode, and a binary range decoder (11-bit probabilities, one per byte value
// before an E8, one for E9, one for Jcc) whose flag says whether the 4 bytes after
// the opcode come from the call or jump stream.
#include "codec/bcj2_decoder.h"

#include <algorithm>
#include <cstring>

#include "base/cpu_features.h"
#include "codec/filter_words.h"
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr int kProbBits = 11;
constexpr uint16_t kProbOne = 1u << kProbBits;
constexpr int kMoveBits = 5;
constexpr int kRangeStartBytes = 5;  // a zero byte, then the code's 4 bytes

// a when `pick`, else b, by a mask: for choices no branch predictor would guess.
inline uint32_t Select(bool pick, uint32_t a, uint32_t b) { return b ^ ((a ^ b) & (0u - pick)); }

// The probability of the flag after `opcode`, `prev` the byte before it: E8 has one
// per byte value, E9 and Jcc one each.
inline size_t ProbIndex(uint8_t opcode, uint8_t prev) {
  return Select(opcode == 0xE8, prev, opcode == 0xE9 ? 256 : 257);
}

inline bool IsBranch(uint8_t prev, uint8_t b) {
  return (b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80);
}

// A block scan (the fast loop's Blocks) copies kBlock bytes of main to the output and marks the branch opcodes
// among them (bytes E8 or E9, or 80..8F after a 0F): Copy given the byte before the
// block, CopyAfter where it is the byte before src; First the index of the first
// marked byte of a non-zero mark set.

// Eight bytes in a 64-bit word, on any processor.
struct WordBlocks {
  static constexpr size_t kBlock = 8;
  using Marks = uint64_t;  // the top bit of each byte lane (byte order as on x86)

  // The top bit of each byte of v that is zero, exactly (no borrow runs between bytes).
  static uint64_t ZeroBytes(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & kLow7) + kLow7) | v) & ~kLow7;
  }

  static Marks Copy(const uint8_t* src, uint8_t* dst, uint8_t prev) {
    uint64_t bytes;
    std::memcpy(&bytes, src, sizeof bytes);
    std::memcpy(dst, &bytes, sizeof bytes);
    const uint64_t prevs = bytes << 8 | prev;
    const uint64_t calls = (bytes & 0xFEFEFEFEFEFEFEFEull) ^ 0xE8E8E8E8E8E8E8E8ull;
    const uint64_t jccs =
        (prevs ^ 0x0F0F0F0F0F0F0F0Full) | ((bytes & 0xF0F0F0F0F0F0F0F0ull) ^ 0x8080808080808080ull);
    return ZeroBytes(calls) | ZeroBytes(jccs);
  }

  static Marks CopyAfter(const uint8_t* src, uint8_t* dst) { return Copy(src, dst, src[-1]); }

  static size_t First(Marks marks) { return LowestSetBit(marks) / 8; }
};

#if defined(__x86_64__) || defined(__i386__)
#define DECODER_TARGET_SSE2 __attribute__((target("sse2")))

// 64 bytes a block by SSE2: fewer scans past the next opcode than mispredicted loop
// exits cost. REQUIRES: the processor has SSE2 (the x86-64 baseline; chosen by CPUID
// on i686).
struct Sse2Blocks {
  static constexpr size_t kBlock = 64;
  using Marks = uint64_t;  // bit i: byte i

  // The opcodes among the 16 bytes `bytes` given the byte before each.
  DECODER_TARGET_SSE2 static uint32_t Marks16(__m128i bytes, __m128i prevs) {
    const __m128i calls = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))),
                                         _mm_set1_epi8(static_cast<char>(0xE8)));
    const __m128i jccs =
        _mm_and_si128(_mm_cmpeq_epi8(prevs, _mm_set1_epi8(0x0F)),
                      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xF0))),
                                     _mm_set1_epi8(static_cast<char>(0x80))));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(calls, jccs)));
  }

  DECODER_TARGET_SSE2 static Marks Copy(const uint8_t* src, uint8_t* dst, __m128i lowPrevs, __m128i low) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), low);
    Marks marks = Marks16(low, lowPrevs);
    for (size_t k = 16; k < kBlock; k += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), b);
      marks |= Marks{Marks16(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k - 1)))} << k;
    }
    return marks;
  }

  DECODER_TARGET_SSE2 static Marks Copy(const uint8_t* src, uint8_t* dst, uint8_t prev) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    return Copy(src, dst, _mm_or_si128(_mm_slli_si128(low, 1), _mm_cvtsi32_si128(prev)), low);
  }

  DECODER_TARGET_SSE2 static Marks CopyAfter(const uint8_t* src, uint8_t* dst) {
    return Copy(src, dst, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - 1)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  }

  static size_t First(Marks marks) { return LowestSetBit(marks); }
};
#endif

// Copies [src, src + n) to dst up to and including the first branch opcode (`prev`
// the byte before src) and returns its index, or n when there is none.
size_t CopyToBranch(const uint8_t* src, uint8_t* dst, size_t n, uint8_t prev) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (IsBranch(i == 0 ? prev : src[i - 1], src[i])) return i;
  }
  return n;
}

}  // namespace

CodecResult Bcj2Decoder::Need(const Input (&in)[kNumStreams], int stream) {
  needed_ = stream;
  return in[stream].end ? CodecResult::kCorrupt : CodecResult::kOk;
}

uint16_t& Bcj2Decoder::ProbFor(uint8_t opcode) {
  return probs_[ProbIndex(opcode, prevByte_)];
}

bool Bcj2Decoder::Normalize(Input& rc) {
  if (range_ >= kTopValue) return true;
  if (rc.pos == rc.size) return false;
  range_ <<= 8;
  code_ = code_ << 8 | rc.data[rc.pos++];
  return true;
}

void Bcj2Decoder::Init(uint64_t outSize) {
  std::fill(probs_, probs_ + kNumProbs, static_cast<uint16_t>(kProbOne / 2));
  range_ = 0xFFFFFFFFu;
  code_ = 0;
  rangeInitBytes_ = 0;
  outSize_ = outSize;
  produced_ = 0;
  prevByte_ = 0;
  opcode_ = 0;
  flagPending_ = false;
  finished_ = false;
  needed_ = kNumStreams;
}

CodecResult Bcj2Decoder::DecodeFlag(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity,
                                    size_t* written, bool* done) {
  *done = false;
  if (!Normalize(in[kRangeCoded])) return Need(in, kRangeCoded);
  uint16_t& prob = ProbFor(opcode_);
  const uint32_t bound = (range_ >> kProbBits) * prob;
  if (code_ < bound) {
    range_ = bound;
    prob = static_cast<uint16_t>(prob + ((kProbOne - prob) >> kMoveBits));
    prevByte_ = opcode_;
    flagPending_ = false;
    *done = true;
    return CodecResult::kOk;
  }
  // Converted: the absolute target comes from its stream, big-endian.
  if (outSize_ - produced_ < 4) return CodecResult::kCorrupt;
  const int source = opcode_ == 0xE8 ? kCall : kJump;
  Input& s = in[source];
  if (s.size - s.pos < 4) return Need(in, source);
  if (outCapacity - *written < 4) {
    needed_ = kNumStreams;
    return CodecResult::kOk;
  }
  range_ -= bound;
  code_ -= bound;
  prob = static_cast<uint16_t>(prob - (prob >> kMoveBits));
  const uint8_t* p = s.data + s.pos;
  const uint32_t target = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  s.pos += 4;
  // Relative to the end of the instruction, whose 4 address bytes start at produced_.
  const uint32_t relative = target - static_cast<uint32_t>(produced_ + 4);
  uint8_t* o = out + *written;
  o[0] = static_cast<uint8_t>(relative);
  o[1] = static_cast<uint8_t>(relative >> 8);
  o[2] = static_cast<uint8_t>(relative >> 16);
  o[3] = static_cast<uint8_t>(relative >> 24);
  *written += 4;
  produced_ += 4;
  prevByte_ = o[3];
  flagPending_ = false;
  *done = true;
  return CodecResult::kOk;
}

template <typename Blocks>
size_t Bcj2Decoder::DecodeWithMargins(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity) {
  constexpr size_t kBlock = Blocks::kBlock;
  Input& m = in[kMain];
  Input& rc = in[kRangeCoded];
  const uint8_t* src = m.data + m.pos;
  const uint8_t* const srcEnd = m.data + m.size;
  const uint8_t* rcp = rc.data + rc.pos;
  const uint8_t* const rcEnd = rc.data + rc.size;
  uint8_t* dst = out;
  uint8_t* const dstEnd = out + static_cast<size_t>(std::min<uint64_t>(outCapacity, outSize_ - produced_));
  // The call and jump streams' next bytes and their ends.
  const uint8_t* side[2] = {in[kCall].data + in[kCall].pos, in[kJump].data + in[kJump].pos};
  const uint8_t* const sideEnd[2] = {in[kCall].data + in[kCall].size, in[kJump].data + in[kJump].size};
  // The low 32 bits of the position past the 4 address bytes that would start at out.
  const uint32_t afterOut = static_cast<uint32_t>(produced_) + 4;
  uint32_t range = range_, code = code_;
  uint8_t prev = prevByte_, opcode = opcode_;
  bool pending = flagPending_;
  // Each pass copies a block at a time up to the next opcode while main and the output
  // hold a block more, then decodes its flag while the range-coded stream holds the
  // byte a normalisation may take, the stream of its address 4 bytes and the output
  // room for them. Otherwise the careful loop goes on from the same state (a
  // normalisation done is not done again).
  for (;;) {
    if (!pending) {
      const size_t room = static_cast<size_t>(std::min(srcEnd - src, dstEnd - dst));
      typename Blocks::Marks marks = 0;
      size_t i = 0;
      if (kBlock <= room) {
        marks = Blocks::Copy(src, dst, prev);
        // Past the first block the byte before each is in main.
        while (!marks && i + 2 * kBlock <= room) {
          i += kBlock;
          marks = Blocks::CopyAfter(src + i, dst + i);
        }
        if (!marks) i += kBlock;  // [0, i) copied, none an opcode
      }
      if (!marks) {
        if (i != 0) prev = src[i - 1];
        src += i;
        dst += i;
        break;
      }
      const size_t at = i + Blocks::First(marks);
      const uint8_t before = src[at == 0 ? 0 : at - 1];  // read either way: a mask, not a branch
      prev = static_cast<uint8_t>(Select(at != 0, before, prev));
      opcode = src[at];
      src += at + 1;
      dst += at + 1;
      pending = true;
    }
    // Both outcomes are computed and one kept: which one is not predictable.
    const int k = opcode == 0xE8 ? 0 : 1;
    const uint8_t* const p = side[k];
    if (rcp == rcEnd || dstEnd - dst < 4 || sideEnd[k] - p < 4) break;
    const uint32_t shift = range < kTopValue ? 8 : 0;
    range <<= shift;
    code = code << shift | (*rcp & Select(shift != 0, 0xFF, 0));
    rcp += shift / 8;
    uint16_t& prob = probs_[ProbIndex(opcode, prev)];
    const uint32_t bound = (range >> kProbBits) * prob;
    const bool converted = code >= bound;
    const uint32_t target = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    // Relative to the end of the instruction, whose 4 address bytes start at dst.
    const uint32_t relative = target - (afterOut + static_cast<uint32_t>(dst - out));
    dst[0] = static_cast<uint8_t>(relative);
    dst[1] = static_cast<uint8_t>(relative >> 8);
    dst[2] = static_cast<uint8_t>(relative >> 16);
    dst[3] = static_cast<uint8_t>(relative >> 24);
    range = Select(converted, range - bound, bound);
    code -= Select(converted, bound, 0);
    prob = static_cast<uint16_t>(
        Select(converted, prob - (prob >> kMoveBits), prob + ((kProbOne - prob) >> kMoveBits)));
    const uint32_t taken = Select(converted, 4, 0);
    side[k] = p + taken;
    dst += taken;
    prev = static_cast<uint8_t>(Select(converted, relative >> 24, opcode));
    pending = false;
  }
  const size_t written = static_cast<size_t>(dst - out);
  m.pos = static_cast<size_t>(src - m.data);
  rc.pos = static_cast<size_t>(rcp - rc.data);
  in[kCall].pos = static_cast<size_t>(side[0] - in[kCall].data);
  in[kJump].pos = static_cast<size_t>(side[1] - in[kJump].data);
  produced_ += written;
  range_ = range;
  code_ = code;
  prevByte_ = prev;
  opcode_ = opcode;
  flagPending_ = pending;
  return written;
}

#if defined(DECODER_TARGET_SSE2)
// The whole fast loop inlined here, where SSE2 may be used.
DECODER_TARGET_SSE2 __attribute__((flatten)) size_t Bcj2Decoder::DecodeWithSse2(Input (&in)[kNumStreams],
                                                                                 uint8_t* out, size_t outCapacity) {
  return DecodeWithMargins<Sse2Blocks>(in, out, outCapacity);
}
#endif

size_t Bcj2Decoder::FastLoop(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity) {
#if defined(DECODER_TARGET_SSE2)
  if (scan_ == Scan::kSse2) return DecodeWithSse2(in, out, outCapacity);
#endif
  return DecodeWithMargins<WordBlocks>(in, out, outCapacity);
}

bool Bcj2Decoder::Runs(Scan scan) {
#if defined(DECODER_TARGET_SSE2)
  if (scan == Scan::kSse2) return GetCpuFeatures().sse2;
#endif
  return scan == Scan::kWords;
}

Bcj2Decoder::Scan Bcj2Decoder::BestScan() {
  static const Scan best = Runs(Scan::kSse2) ? Scan::kSse2 : Scan::kWords;
  return best;
}

CodecResult Bcj2Decoder::Decode(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity, size_t* outUsed) {
  size_t written = 0;
  *outUsed = 0;
  needed_ = kNumStreams;
  Input& rc = in[kRangeCoded];
  while (rangeInitBytes_ < kRangeStartBytes) {
    if (rc.pos == rc.size) return Need(in, kRangeCoded);
    const uint8_t b = rc.data[rc.pos++];
    if (rangeInitBytes_ == 0 && b != 0) return CodecResult::kCorrupt;
    code_ = code_ << 8 | b;
    ++rangeInitBytes_;
  }

  while (produced_ < outSize_) {
    written += FastLoop(in, out + written, outCapacity - written);
    if (produced_ == outSize_) break;
    if (flagPending_) {
      bool done = false;
      const CodecResult result = DecodeFlag(in, out, outCapacity, &written, &done);
      *outUsed = written;
      if (result != CodecResult::kOk || !done) return result;
      continue;
    }
    Input& m = in[kMain];
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>(std::min(outCapacity - written, m.size - m.pos), outSize_ - produced_));
    if (n == 0) {
      *outUsed = written;
      if (written == outCapacity) return CodecResult::kOk;  // needed_ is kNumStreams
      return Need(in, kMain);
    }
    // Copy up to and including the next branch opcode; its flag comes next.
    const uint8_t* src = m.data + m.pos;
    const size_t at = CopyToBranch(src, out + written, n, prevByte_);
    const size_t i = at < n ? at + 1 : n;
    if (at < n) {
      prevByte_ = at == 0 ? prevByte_ : src[at - 1];
      opcode_ = src[at];
      flagPending_ = true;
    } else {
      prevByte_ = src[n - 1];
    }
    m.pos += i;
    written += i;
    produced_ += i;
  }
  *outUsed = written;

  // The output is complete. The range decoder takes the normalisation its last flag
  // left due; then every input must end here.
  if (!Normalize(rc)) return Need(in, kRangeCoded);
  if (flagPending_) {
    // An opcode ends the output. Encoders differ on whether it gets a flag (coded 0):
    // with one, its normalisation may have left one byte more, which is taken when
    // it is there and the flag it belongs to reads 0.
    const uint32_t bound = (range_ >> kProbBits) * ProbFor(opcode_);
    if (bound < kTopValue && code_ < bound) {
      if (rc.pos == rc.size && !rc.end) return Need(in, kRangeCoded);
      if (rc.pos < rc.size) {
        range_ = bound;
        Normalize(rc);
      }
    }
    flagPending_ = false;
  }
  for (int k = 0; k < kNumStreams; ++k) {
    if (in[k].pos < in[k].size) return CodecResult::kCorrupt;
    if (!in[k].end) {
      needed_ = k;
      return CodecResult::kOk;
    }
  }
  finished_ = true;
  return CodecResult::kOk;
}
