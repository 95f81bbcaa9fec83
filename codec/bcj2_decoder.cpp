// The BCJ2 decoder: a byte loop over the main stream that stops after each branch
// opcode, and a binary range decoder (11-bit probabilities, one per byte value
// before an E8, one for E9, one for Jcc) whose flag says whether the 4 bytes after
// the opcode come from the call or jump stream.
#include "codec/bcj2_decoder.h"

#include <algorithm>

namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr int kProbBits = 11;
constexpr uint16_t kProbOne = 1u << kProbBits;
constexpr int kMoveBits = 5;
constexpr int kRangeStartBytes = 5;  // a zero byte, then the code's 4 bytes

inline bool IsBranch(uint8_t prev, uint8_t b) {
  return (b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80);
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
    uint8_t* dst = out + written;
    uint8_t prev = prevByte_;
    size_t i = 0;
    while (i < n) {
      const uint8_t b = src[i++];
      dst[i - 1] = b;
      if (IsBranch(prev, b)) {
        opcode_ = b;
        flagPending_ = true;
        break;
      }
      prev = b;
    }
    prevByte_ = prev;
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
