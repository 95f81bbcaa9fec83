// The bzip2 block body: Huffman tables and selectors, symbols in groups of 50,
// move-to-front with RUNA/RUNB zero runs, then the inverse transform.
#include "codec/bzip2_block_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "codec/bzip2_bits.h"
#include "codec/bzip2_unsort.h"

namespace {

constexpr unsigned kMinGroups = 2, kMaxGroups = 6;
constexpr unsigned kGroupSize = 50;
constexpr unsigned kSelectorBits = 15;  // as MaxBodyBits counts them, and the limits below
constexpr unsigned kMaxSelectors = (1u << kSelectorBits) - 1;
constexpr unsigned kMaxCodeLength = 20;
constexpr unsigned kMaxAlphabet = 258;  // RUNA, RUNB, 255 move-to-front positions, EOB
constexpr unsigned kRunB = 1;  // RUNA is 0: symbols up to RUNB are zero-run digits
constexpr unsigned kFastBits = 10;
constexpr uint16_t kNoSymbol = 0xFFFF;

// Reads bits most significant first. Refill loads 8 bytes at once and keeps at
// least 32 bits ready; it may run up to 8 bytes past the last whole byte it uses.
class BitReader {
 public:
  BitReader(const uint8_t* data, unsigned firstBit) : begin_(data), p_(data), first_(firstBit) {
    Refill();
    Skip(firstBit);
  }
  void Refill() {
    if (avail_ < 32) {
      buf_ |= Bzip2LoadBe64(p_) >> avail_;
      p_ += (63 - avail_) >> 3;
      avail_ |= 56;
    }
  }
  // REQUIRES: n <= the bits ready (1..32 after Refill).
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(buf_ >> (64 - n)); }
  void Skip(unsigned n) {
    buf_ <<= n;
    avail_ -= n;
  }
  uint32_t Read(unsigned n) {
    Refill();
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint64_t Position() const {
    return static_cast<uint64_t>(p_ - begin_) * 8 - avail_ - first_;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* p_;
  unsigned first_;
  uint64_t buf_ = 0;
  unsigned avail_ = 0;
};

// Bytes after a move-to-front list that MoveUpOne may read and write back unchanged.
constexpr size_t kMoveSlack = 16;

// Moves list[0, n) to list[1, n + 1) in words: a byte loop would become a call to
// memmove per symbol. REQUIRES: n + 1 + 8 bytes of list are addressable.
inline void MoveUpOne(uint8_t* list, unsigned n) {
  uint64_t w;
  for (; n >= 8; n -= 8) {
    std::memcpy(&w, list + n - 8, 8);
    std::memcpy(list + n - 7, &w, 8);
  }
  // The last n < 8 bytes: move 8, then put back the 8 after the moved ones.
  uint64_t keep;
  std::memcpy(&w, list, 8);
  std::memcpy(&keep, list + n + 1, 8);
  std::memcpy(list + 1, &w, 8);
  std::memcpy(list + n + 1, &keep, 8);
}

// A canonical Huffman code: codes of one length are consecutive in symbol order,
// and shorter codes precede longer ones.
struct HuffmanTable {
  // For the next kFastBits bits: (symbol << 5) | length, or 0 when the code is longer.
  uint16_t fast[1u << kFastBits];
  // limit[n]: one past the last code of length n, left-aligned to kMaxCodeLength bits.
  uint32_t limit[kMaxCodeLength + 1];
  uint32_t first[kMaxCodeLength + 1];   // the first code of length n
  uint16_t offset[kMaxCodeLength + 1];  // its index in `symbols`
  uint16_t symbols[kMaxAlphabet];

  // False when the lengths claim more codes than exist. A code left incomplete
  // is accepted; reading one of its missing codes is damage.
  bool Build(const uint8_t* lengths, unsigned alphabet) {
    uint32_t count[kMaxCodeLength + 1] = {};
    for (unsigned i = 0; i < alphabet; ++i) ++count[lengths[i]];
    uint32_t code = 0, index = 0;
    for (unsigned n = 1; n <= kMaxCodeLength; ++n) {
      first[n] = code;
      offset[n] = static_cast<uint16_t>(index);
      code += count[n];
      index += count[n];
      if (code > (1u << n)) return false;
      limit[n] = code << (kMaxCodeLength - n);
      code <<= 1;
    }
    uint16_t next[kMaxCodeLength + 1];
    std::copy(offset, offset + kMaxCodeLength + 1, next);
    for (unsigned i = 0; i < alphabet; ++i) symbols[next[lengths[i]]++] = static_cast<uint16_t>(i);
    std::fill(std::begin(fast), std::end(fast), uint16_t{0});
    for (unsigned n = 1; n <= kFastBits; ++n) {
      for (uint32_t k = 0; k < count[n]; ++k) {
        const uint32_t c = first[n] + k;
        const uint16_t entry = static_cast<uint16_t>((symbols[offset[n] + k] << 5) | n);
        const uint32_t span = 1u << (kFastBits - n);
        std::fill(fast + c * span, fast + (c + 1) * span, entry);
      }
    }
    return true;
  }

  // The symbol of a code longer than kFastBits, or kNoSymbol. REQUIRES: 32 bits ready.
  uint16_t DecodeLong(BitReader& br) const {
    const uint32_t v = br.Peek(kMaxCodeLength);
    for (unsigned n = kFastBits + 1; n <= kMaxCodeLength; ++n) {
      if (v < limit[n]) {
        br.Skip(n);
        return symbols[offset[n] + ((v >> (kMaxCodeLength - n)) - first[n])];
      }
    }
    return kNoSymbol;
  }
};

}  // namespace

struct Bzip2BlockDecoder::Workspace {
  HuffmanTable tables[kMaxGroups];
  uint8_t selectors[kMaxSelectors];
  uint8_t lengths[kMaxAlphabet];
};

Bzip2BlockDecoder::Bzip2BlockDecoder() = default;
Bzip2BlockDecoder::~Bzip2BlockDecoder() = default;

bool Bzip2BlockDecoder::Reserve(uint32_t maxBlockSize) {
  if (!work_) {
    work_.reset(new (std::nothrow) Workspace);
    if (!work_) return false;
  }
  if (capacity_ >= maxBlockSize) return true;
  tt_.reset();
  out_.reset();
  scratch_.reset();
  capacity_ = 0;
  tt_.reset(new (std::nothrow) uint32_t[maxBlockSize]);
  out_.reset(new (std::nothrow) uint8_t[maxBlockSize]);
  scratch_.reset(new (std::nothrow) uint8_t[maxBlockSize]);
  if (!tt_ || !out_ || !scratch_) return false;
  capacity_ = maxBlockSize;
  return true;
}

Bzip2BlockStatus Bzip2BlockDecoder::Decode(const uint8_t* data, unsigned firstBit,
                                           uint64_t bitCount, uint32_t maxBlockSize) {
  size_ = 0;
  bitsUsed_ = 0;
  if (!Reserve(maxBlockSize)) return Bzip2BlockStatus::kOutOfMemory;
  Workspace& w = *work_;
  BitReader br(data, firstBit);
  // Bits past the given ones are padding: a decision made on them is no finding.
  const auto fail = [&] {
    return br.Position() > bitCount ? Bzip2BlockStatus::kTruncated : Bzip2BlockStatus::kCorrupt;
  };

  const bool randomised = br.Read(1) != 0;
  const uint32_t origPtr = br.Read(24);
  if (br.Position() > bitCount) return Bzip2BlockStatus::kTruncated;
  if (randomised) return Bzip2BlockStatus::kRandomised;

  uint8_t mtf[256 + kMoveSlack] = {};
  unsigned inUse = 0;
  const uint32_t ranges = br.Read(16);
  for (unsigned i = 0; i < 16; ++i) {
    if (!(ranges & (0x8000u >> i))) continue;
    const uint32_t bits = br.Read(16);
    for (unsigned j = 0; j < 16; ++j)
      if (bits & (0x8000u >> j)) mtf[inUse++] = static_cast<uint8_t>(i * 16 + j);
  }
  const unsigned groups = br.Read(3);
  const unsigned selectorCount = br.Read(kSelectorBits);
  if (inUse == 0 || groups < kMinGroups || groups > kMaxGroups || selectorCount == 0) return fail();
  const unsigned alphabet = inUse + 2;
  const unsigned eob = inUse + 1;

  uint8_t order[kMaxGroups];
  for (unsigned i = 0; i < groups; ++i) order[i] = static_cast<uint8_t>(i);
  for (unsigned s = 0; s < selectorCount; ++s) {
    unsigned j = 0;
    while (br.Read(1)) {
      if (++j >= groups) return fail();
    }
    if (br.Position() > bitCount) return Bzip2BlockStatus::kTruncated;
    const uint8_t g = order[j];
    for (; j > 0; --j) order[j] = order[j - 1];
    order[0] = g;
    w.selectors[s] = g;
  }

  for (unsigned t = 0; t < groups; ++t) {
    unsigned length = br.Read(5);
    for (unsigned i = 0; i < alphabet; ++i) {
      for (;;) {
        if (length < 1 || length > kMaxCodeLength) return fail();
        if (br.Position() > bitCount) return Bzip2BlockStatus::kTruncated;
        if (!br.Read(1)) break;
        length = br.Read(1) ? length - 1 : length + 1;
      }
      w.lengths[i] = static_cast<uint8_t>(length);
    }
    if (!w.tables[t].Build(w.lengths, alphabet)) return fail();
  }

  // The symbols: the block's bytes before the inverse transform go to the low
  // byte of tt_, and their counts to `counts`.
  uint32_t* const tt = tt_.get();
  uint32_t counts[256] = {};
  uint32_t n = 0;
  uint32_t run = 0;       // the zero run being read, in RUNA/RUNB digits
  unsigned runShift = 0;  // the weight of its next digit: 1 << runShift
  bool ended = false;
  for (unsigned g = 0; !ended; ++g) {
    if (g >= selectorCount) return fail();
    const HuffmanTable& table = w.tables[w.selectors[g]];
    for (unsigned k = 0; k < kGroupSize; ++k) {
      br.Refill();
      const uint16_t entry = table.fast[br.Peek(kFastBits)];
      unsigned sym;
      if (entry != 0) {
        br.Skip(entry & 31u);
        sym = entry >> 5;
      } else {
        sym = table.DecodeLong(br);
        if (sym == kNoSymbol) return fail();
      }
      if (sym <= kRunB) {
        // A run longer than a block ends after at most 21 digits, so the shift stays small.
        run += (sym + 1) << runShift;
        ++runShift;
        if (run > maxBlockSize) return fail();
        continue;
      }
      if (run != 0) {
        if (run > maxBlockSize - n) return fail();
        const uint8_t b = mtf[0];
        counts[b] += run;
        std::fill(tt + n, tt + n + run, uint32_t{b});
        n += run;
        run = 0;
        runShift = 0;
      }
      if (sym == eob) {
        ended = true;
        break;
      }
      if (n == maxBlockSize) return fail();
      const unsigned j = sym - 1;
      const uint8_t b = mtf[j];
      MoveUpOne(mtf, j);
      mtf[0] = b;
      ++counts[b];
      tt[n++] = b;
    }
    if (br.Position() > bitCount) return Bzip2BlockStatus::kTruncated;
  }
  if (origPtr >= n) return Bzip2BlockStatus::kCorrupt;
  bitsUsed_ = br.Position();

  // Row i's successor: the rows sorted by their first byte are the bytes of tt_
  // sorted stably, so the k-th row starting with byte c follows the row holding
  // the k-th c.
  uint32_t sum = 0;
  for (uint32_t& c : counts) {
    const uint32_t t = c;
    c = sum;
    sum += t;
  }
  for (uint32_t i = 0; i < n; ++i) tt[counts[tt[i] & 0xFFu]++] |= i << 8;
  Bzip2Unsort(tt, n, tt[origPtr] >> 8, out_.get(), scratch_.get());
  size_ = n;
  return Bzip2BlockStatus::kOk;
}
