// BCJ2 encoding: the branch walk and the 7z range encoder for its flags.
#include "tests/support/bcj2_encoder.h"

#include <array>

namespace sevenz {

namespace {

// The LZMA range encoder: 11-bit probabilities adapting by 1/32, a 64-bit low whose
// carry reaches the bytes held back in cache (the first of them always 0).
class RangeEncoder {
 public:
  explicit RangeEncoder(Bytes& out) : out_(out) {}

  void Bit(uint16_t& prob, bool bit) {
    const uint32_t bound = (range_ >> 11) * prob;
    if (bit) {
      low_ += bound;
      range_ -= bound;
      prob = static_cast<uint16_t>(prob - (prob >> 5));
    } else {
      range_ = bound;
      prob = static_cast<uint16_t>(prob + ((2048 - prob) >> 5));
    }
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      ShiftLow();
    }
  }

  // Enough bytes that a decoder reading 5 at its start and one per normalisation
  // ends exactly at the stream's end.
  void Flush() {
    for (int i = 0; i < 5; ++i) ShiftLow();
  }

 private:
  void ShiftLow() {
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t held = cache_;
      for (; pending_ > 0; --pending_) {
        out_.push_back(static_cast<uint8_t>(held + carry));
        held = 0xFF;
      }
      cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    ++pending_;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }

  Bytes& out_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  uint64_t pending_ = 1;  // cache_ and the 0xFF bytes after it, not yet written
};

bool IsCandidate(uint8_t previous, uint8_t b) {
  return (b & 0xFE) == 0xE8 || (previous == 0x0F && (b & 0xF0) == 0x80);
}

void PutBigEndian(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

Bcj2Streams EncodeBcj2(const Bytes& data, Bcj2Convert convert) {
  Bcj2Streams s;
  RangeEncoder rc(s.range);
  // Flag contexts: an E8 by the byte before it, then E9, then the Jcc forms.
  std::array<uint16_t, 258> probs;
  probs.fill(1024);
  const size_t n = data.size();
  uint8_t previous = 0;  // the last byte of the output so far
  size_t i = 0;
  while (i < n) {
    const uint8_t b = data[i++];
    s.main.push_back(b);
    if (!IsCandidate(previous, b)) {
      previous = b;
      continue;
    }
    uint16_t& prob = b == 0xE8 ? probs[previous] : probs[b == 0xE9 ? 256 : 257];
    bool take = false;
    uint32_t target = 0;
    if (n - i >= 4) {
      const uint32_t relative = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                                static_cast<uint32_t>(data[i + 2]) << 16 |
                                static_cast<uint32_t>(data[i + 3]) << 24;
      target = relative + static_cast<uint32_t>(i + 4);
      take = convert == Bcj2Convert::All || (convert == Bcj2Convert::InsideData && target < n);
    }
    rc.Bit(prob, take);
    if (take) {
      PutBigEndian(b == 0xE8 ? s.call : s.jump, target);
      previous = data[i + 3];
      i += 4;
    } else {
      previous = b;
    }
  }
  rc.Flush();
  return s;
}

}  // namespace sevenz
