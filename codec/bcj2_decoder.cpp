// The BCJ2 decoder: a byte loop over the main stream that stops after each branch
// opcode, and a binary range decoder (11-bit probabilities, one per byte value
// before an E8, one for E9, one for Jcc) whose flag says whether the 4 bytes after
// the opcode come from the call or jump stream.
#include "codec/bcj2_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr int kProbBits = 11;
constexpr uint16_t kProbOne = 1u << kProbBits;
constexpr int kMoveBits = 5;
constexpr int kRangeStartBytes = 5;  // a zero byte, then the code's 4 bytes

inline bool IsBranch(uint8_t prev, uint8_t b) {
  return (b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80);
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The top bit of each byte of v that is zero, exactly (no borrow runs between bytes).
inline uint64_t ZeroBytes(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((v & kLow7) + kLow7) | v) & ~kLow7;
}

// Copies [src, src + n) to dst up to the first branch opcode (`prev` the byte before
// src) and returns its index, or n when there is none; what lies past the opcode in
// [dst, dst + n) may be written too. Eight bytes at a time: lanes where the byte is
// E8 or E9, or is 80..8F after a 0F, are marked, and the lowest mark is the opcode
// (byte order as on x86).
size_t CopyToBranch(const uint8_t* src, uint8_t* dst, size_t n, uint8_t prev) {
  if (n == 0) return 0;
  dst[0] = src[0];
  if (IsBranch(prev, src[0])) return 0;
  size_t i = 1;
  // Reads src[i - 1, i + 8) and writes dst[i, i + 8): inside the n bytes while i + 8 <= n.
  for (; i + 8 <= n; i += 8) {
    const uint64_t bytes = Load64(src + i);
    std::memcpy(dst + i, &bytes, sizeof bytes);
    const uint64_t calls = (bytes & 0xFEFEFEFEFEFEFEFEull) ^ 0xE8E8E8E8E8E8E8E8ull;
    const uint64_t jccs = (Load64(src + i - 1) ^ 0x0F0F0F0F0F0F0F0Full) |
                          ((bytes & 0xF0F0F0F0F0F0F0F0ull) ^ 0x8080808080808080ull);
    const uint64_t marks = ZeroBytes(calls) | ZeroBytes(jccs);
    if (marks) return i + static_cast<size_t>(__builtin_ctzll(marks)) / 8;
  }
  for (; i < n; ++i) {
    dst[i] = src[i];
    if (IsBranch(src[i - 1], src[i])) return i;
  }
  return n;
}

}  // namespace

CodecResult Bcj2Decoder::Need(const Input (&in)[kNumStreams], int stream) {
  needed_ = stream;
  return in[stream].end ? CodecResult::kCorrupt : CodecResult::kOk;
}

uint16_t& Bcj2Decoder::ProbFor(uint8_t opcode) {
  return probs_[opcode == 0xE8 ? prevByte_ : opcode == 0xE9 ? 256 : 257];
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
