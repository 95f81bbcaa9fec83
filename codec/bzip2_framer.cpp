// Stream headers, block and end-of-stream magics, and the search for the next magic.
#include "codec/bzip2_framer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "codec/bzip2_bits.h"

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr unsigned kMagicBits = 48;
constexpr unsigned kHeaderBits = kMagicBits + 32;  // a magic and a CRC
constexpr size_t kPadding = 8;                     // zeros after the held input, for Bzip2BitsAt
constexpr uint32_t kLevelBlockSize = 100000;

// For a magic starting at bit s (0..7) of byte i, bytes i + 1 and i + 2 lie wholly
// inside it. kSecond[v] / kThird[v]: bit s (block magic) or 8 + s (end magic) set
// when byte i + 1 / i + 2 may be v; both must agree before the 48 bits are compared.
using ByteMasks = std::array<uint16_t, 256>;
constexpr ByteMasks MakeMasks(unsigned shiftBase) {
  ByteMasks m{};
  for (unsigned s = 0; s < 8; ++s) {
    m[(kBlockMagic >> (shiftBase + s)) & 0xFF] |= static_cast<uint16_t>(1u << s);
    m[(kEndMagic >> (shiftBase + s)) & 0xFF] |= static_cast<uint16_t>(1u << (8 + s));
  }
  return m;
}
constexpr ByteMasks kSecond = MakeMasks(32);
constexpr ByteMasks kThird = MakeMasks(24);

}  // namespace

void Bzip2Framer::Reset() {
  base_ = 0;
  size_ = 0;
  ended_ = false;
  keep_ = UINT64_MAX;
  state_ = State::kStreamHeader;
  pos_ = 0;
  sawStream_ = false;
}

bool Bzip2Framer::Append(const uint8_t* in, size_t size) {
  // Keep what outstanding jobs may be given again and what the framer still reads.
  uint64_t need = std::min(keep_, pos_);
  if (state_ == State::kBody || state_ == State::kAwaitEnd) need = std::min(need, bodyStart_);
  const uint64_t drop = std::min<uint64_t>(need / 8 - std::min(need / 8, base_), size_);
  if (drop > 0 && (drop * 2 >= size_ || size_ + size + kPadding > capacity_)) {
    const size_t d = static_cast<size_t>(drop);
    std::memmove(buffer_.get(), buffer_.get() + d, size_ - d);
    size_ -= d;
    base_ += d;
  }
  if (size_ + size + kPadding > capacity_) {
    size_t cap = std::max<size_t>(capacity_ * 2, 1u << 16);
    while (cap < size_ + size + kPadding) cap *= 2;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[cap]);
    if (!grown) return false;
    if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = cap;
  }
  if (size > 0) std::memcpy(buffer_.get() + size_, in, size);
  size_ += size;
  std::memset(buffer_.get() + size_, 0, kPadding);
  return true;
}

// The first bit b >= from with a magic in [b, b + 48) and b + 48 <= to.
bool Bzip2Framer::FindMagic(uint64_t from, uint64_t to, uint64_t* found) const {
  if (to < from + kMagicBits) return false;
  const uint8_t* const p = buffer_.get();
  for (uint64_t i = from / 8 - base_, last = (to - kMagicBits) / 8 - base_; i <= last; ++i) {
    const unsigned mask = kSecond[p[i + 1]] & kThird[p[i + 2]];
    if (mask == 0) continue;
    for (unsigned s = 0; s < 8; ++s) {
      if (!((mask | (mask >> 8)) & (1u << s))) continue;
      const uint64_t bit = (base_ + i) * 8 + s;
      if (bit < from || bit + kMagicBits > to) continue;
      const uint64_t v = Bzip2BitsAt(p, bit - base_ * 8, kMagicBits);
      if (v == kBlockMagic || v == kEndMagic) {
        *found = bit;
        return true;
      }
    }
  }
  return false;
}

Bzip2Framer::Step Bzip2Framer::FillBlock(Bzip2Job& job, uint64_t end, bool endKnown) {
  const uint64_t firstByte = bodyStart_ / 8;
  const size_t bytes = static_cast<size_t>((end + 7) / 8 - firstByte);
  const size_t need = bytes + Bzip2BlockDecoder::kInputPadding;
  if (job.inputCapacity < need) {
    job.input.reset(new (std::nothrow) uint8_t[need]);
    job.inputCapacity = job.input ? need : 0;
    if (!job.input) return Fail(Step::kOutOfMemory);
  }
  std::memcpy(job.input.get(), At(bodyStart_), bytes);
  keep_ = std::min(keep_, bodyStart_);  // Restart may ask for the body again
  std::memset(job.input.get() + bytes, 0, Bzip2BlockDecoder::kInputPadding);
  job.kind = Bzip2Job::Kind::kBlock;
  job.storedCrc = storedCrc_;
  job.maxBlockSize = maxBlockSize_;
  job.bodyStart = bodyStart_;
  job.endKnown = endKnown;
  job.firstBit = static_cast<unsigned>(bodyStart_ % 8);
  job.bitCount = end - bodyStart_;
  return Step::kJob;
}

Bzip2Framer::Step Bzip2Framer::Next(Bzip2Job& job) {
  for (;;) {
    const uint64_t avail = AvailableBits();
    switch (state_) {
      case State::kStreamHeader: {
        if (avail < pos_ + 32) {
          if (!ended_) return Step::kNeedInput;
          // Nothing after a whole stream is the end; anything else is damage.
          if (avail == pos_ && sawStream_) return Step::kDone;
          return Fail(Step::kCorrupt);
        }
        const uint8_t* h = At(pos_);
        if (h[0] != 'B' || h[1] != 'Z' || h[2] != 'h' || h[3] < '1' || h[3] > '9')
          return Fail(Step::kCorrupt);
        maxBlockSize_ = static_cast<uint32_t>(h[3] - '0') * kLevelBlockSize;
        sawStream_ = true;
        pos_ += 32;
        state_ = State::kBlockHeader;
        break;
      }
      case State::kBlockHeader: {
        if (avail < pos_ + kHeaderBits) return ended_ ? Fail(Step::kCorrupt) : Step::kNeedInput;
        const uint64_t magic = Bzip2BitsAt(At(pos_), pos_ % 8, kMagicBits);
        const uint32_t crc = static_cast<uint32_t>(Bzip2BitsAt(At(pos_ + kMagicBits), (pos_ + kMagicBits) % 8, 32));
        if (magic == kEndMagic) {
          job.kind = Bzip2Job::Kind::kStreamEnd;
          job.bodyStart = pos_;
          job.storedCrc = crc;
          pos_ = (pos_ + kHeaderBits + 7) / 8 * 8;  // a stream ends on a byte boundary
          state_ = State::kStreamHeader;
          return Step::kJob;
        }
        if (magic != kBlockMagic) return Fail(Step::kCorrupt);
        storedCrc_ = crc;
        bodyStart_ = pos_ + kHeaderBits;
        searchFrom_ = bodyStart_;
        fullBody_ = false;
        state_ = State::kBody;
        break;
      }
      case State::kBody: {
        const uint64_t limit = bodyStart_ + Bzip2BlockDecoder::MaxBodyBits(maxBlockSize_);
        if (fullBody_) {
          if (avail < limit && !ended_) return Step::kNeedInput;
          state_ = State::kAwaitEnd;
          return FillBlock(job, std::min(avail, limit), false);
        }
        // A body ends where the next magic starts, at most `limit` bits on.
        const uint64_t to = std::min(avail, limit + kMagicBits);
        uint64_t end = 0;
        if (FindMagic(searchFrom_, to, &end)) {
          pos_ = end;
          state_ = State::kBlockHeader;
          return FillBlock(job, end, true);
        }
        if (to == limit + kMagicBits || ended_) return Fail(Step::kCorrupt);
        searchFrom_ = std::max(searchFrom_, to - std::min<uint64_t>(to, kMagicBits - 1));
        return Step::kNeedInput;
      }
      case State::kAwaitEnd:
        return Step::kWaitForBlock;
      case State::kFailed:
        return failure_;
    }
  }
}

void Bzip2Framer::Restart(const Bzip2Job& job) {
  storedCrc_ = job.storedCrc;
  maxBlockSize_ = job.maxBlockSize;
  bodyStart_ = job.bodyStart;
  fullBody_ = true;
  state_ = State::kBody;
}

void Bzip2Framer::Resume(uint64_t end) {
  pos_ = end;
  state_ = State::kBlockHeader;
}
