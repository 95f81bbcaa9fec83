// The Deflate and Deflate64 engine: block headers, stored blocks, and the symbol
// loop over a flat output window, as a fast loop and a careful tail.
#include "codec/deflate_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "codec/deflate_bit_reader.h"
#include "codec/deflate_huffman.h"

using namespace deflate;

namespace {

// The window keeps this much history when it moves down: the farthest distance
// either format can reach (Deflate's 32 KiB is a prefix of it).
constexpr size_t kHistory = size_t{64} << 10;
// Output produced between moves, and so the size of most blocks the sink sees.
constexpr size_t kOutputBlock = size_t{1} << 20;
// Matches copy in 16-byte steps and may write up to 15 bytes past their end.
constexpr size_t kCopySlack = 16;

// Deflate's longest length; only Deflate64's symbol 285 goes beyond it.
constexpr uint32_t kMaxDeflateLength = 258;
// Bits one litlen or distance entry may consume: a 15-bit codeword plus 16
// (Deflate64's symbol 285) or 13 extra bits.
constexpr unsigned kMaxLengthBits = kMaxCodeBits + 16;

// One step of the fast loop reads at most three refills' worth of input (each
// advancing at most 7 bytes and loading 8) and writes two literals and one
// match of at most kMaxDeflateLength bytes (longer ones are checked) plus the
// copy's overrun. The loop runs only while these margins remain, so it checks
// neither input nor output bounds inside.
constexpr size_t kInputMargin = 32;
constexpr size_t kOutputMargin = 2 + kMaxDeflateLength + kCopySlack;

constexpr uint32_t kLitLenMask = (1u << kLitLenTableBits) - 1;
constexpr uint32_t kLitLenSubMask = (1u << (kMaxCodeBits - kLitLenTableBits)) - 1;
constexpr uint32_t kDistMask = (1u << kDistTableBits) - 1;
constexpr uint32_t kDistSubMask = (1u << (kMaxCodeBits - kDistTableBits)) - 1;
constexpr uint32_t kCodeLenMask = (1u << kCodeLenTableBits) - 1;

constexpr unsigned kMaxLitLenCodes = 286;
constexpr unsigned kMaxDeflateDistCodes = 30;

// The order in which a dynamic header stores the code-length code's lengths.
constexpr uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class Phase : uint8_t {
  kBlockHeader,      // BFINAL and BTYPE
  kStoredLengths,    // byte alignment, LEN and NLEN
  kStoredCopy,       // storedLeft bytes as they are
  kTableCounts,      // HLIT, HDIST, HCLEN
  kCodeLenLengths,   // 3 bits each, HCLEN of them
  kCodeLengths,      // the litlen and distance code lengths, in the code-length code
  kSymbols,          // literals, lengths and the end of block
  kDistance,         // the distance after the length in matchLength
  kDone,             // the final block has ended
};

// What a step of the careful path needs before it can go on.
enum class Need : uint8_t { kNothing, kInput, kRoom, kCorrupt };

}  // namespace

struct DeflateDecoder::State {
  explicit State(bool d64) : deflate64(d64) {
    MakeAlphabets(d64, &alphabets);
    BuildFixed();
  }

  const bool deflate64;
  Alphabets alphabets;
  bool ready = false;
  bool finished = false;
  CodecResult failure = CodecResult::kOk;  // sticky once decoding failed
  uint64_t unpackSize = 0;

  BitReader br{0, 0, nullptr};
  Phase phase = Phase::kBlockHeader;
  bool finalBlock = false;

  // Output window: [0, pos) is history, [flushed, pos) not yet delivered; only
  // [0, capacity) is written by symbols (plus kCopySlack by copies).
  uint8_t* window = nullptr;
  size_t capacity = 0;
  size_t pos = 0;
  size_t flushed = 0;
  uint64_t delivered = 0;
  int32_t sinkStatus = 0;

  // A match not yet copied (the window or the output size stopped it).
  uint32_t copyLeft = 0;
  uint32_t copyDistance = 0;
  uint32_t matchLength = 0;  // phase kDistance: the length just decoded
  uint32_t storedLeft = 0;

  unsigned litLenCount = 0, distCount = 0, codeLenCount = 0, index = 0;
  uint8_t lengths[kLitLenSymbols + kDistSymbols] = {};
  uint8_t codeLenLengths[kCodeLenSymbols] = {};

  const uint32_t* litLen = nullptr;
  const uint32_t* dist = nullptr;
  uint32_t litLenTable[kLitLenCapacity];
  uint32_t distTable[kDistCapacity];
  uint32_t codeLenTable[kCodeLenCapacity];
  // The fixed codes are at most 9 bits long: no subtables.
  uint32_t fixedLitLen[size_t{1} << kLitLenTableBits];
  uint32_t fixedDist[size_t{1} << kDistTableBits];

  uint64_t Produced() const { return delivered + (pos - flushed); }

  void BuildFixed();
  CodecResult Flush(IDecodedSink& sink);
  CodecResult MakeRoom(IDecodedSink& sink);
  CodecResult Run(const uint8_t* end, bool inputEnd, IDecodedSink& sink);
  Need Step(const uint8_t* end);
  Need Header();
  Need Stored(const uint8_t* end, size_t limit);
  Need Symbols(const uint8_t* end, size_t limit);
  Need CarefulSymbol(const uint8_t* end, size_t limit);
  Need FastSymbols(const uint8_t* end, size_t limit);
  void Copy(size_t limit);
  Need EndBlock();
};

// The fixed codes are complete, so building them cannot fail.
void DeflateDecoder::State::BuildFixed() {
  uint8_t fixed[kLitLenSymbols];
  std::memset(fixed, 8, 144);
  std::memset(fixed + 144, 9, 112);
  std::memset(fixed + 256, 7, 24);
  std::memset(fixed + 280, 8, 8);
  uint8_t five[kDistSymbols];
  std::memset(five, 5, sizeof(five));
  BuildTable(fixed, kLitLenSymbols, alphabets.litLen, kLitLenTableBits, false, fixedLitLen, std::size(fixedLitLen));
  BuildTable(five, kDistSymbols, alphabets.dist, kDistTableBits, false, fixedDist, std::size(fixedDist));
}

CodecResult DeflateDecoder::State::Flush(IDecodedSink& sink) {
  if (pos == flushed) return CodecResult::kOk;
  const int32_t status = sink.Put(window + flushed, pos - flushed);
  if (status != 0) {
    sinkStatus = status;
    return CodecResult::kSinkFailed;
  }
  delivered += pos - flushed;
  flushed = pos;
  return CodecResult::kOk;
}

// The window is full: deliver it and keep only the history that distances can
// reach, at its start. Called only when more output is allowed, which implies
// capacity exceeds kHistory (a smaller window holds the whole output).
CodecResult DeflateDecoder::State::MakeRoom(IDecodedSink& sink) {
  const CodecResult r = Flush(sink);
  if (r != CodecResult::kOk) return r;
  const size_t keep = std::min(pos, kHistory);
  std::memmove(window, window + pos - keep, keep);
  pos = flushed = keep;
  return CodecResult::kOk;
}

Need DeflateDecoder::State::EndBlock() {
  phase = finalBlock ? Phase::kDone : Phase::kBlockHeader;
  return Need::kNothing;
}

// The block header and the dynamic tables, one field at a time: each is taken
// whole or, when its bits are not all there yet, not at all.
Need DeflateDecoder::State::Header() {
  switch (phase) {
    case Phase::kBlockHeader: {
      if (br.count < 3) return Need::kInput;
      finalBlock = (br.bits & 1) != 0;
      const unsigned type = (br.bits >> 1) & 3;
      br.Drop(3);
      if (type == 0) {
        phase = Phase::kStoredLengths;
      } else if (type == 1) {
        litLen = fixedLitLen;
        dist = fixedDist;
        phase = Phase::kSymbols;
      } else if (type == 2) {
        phase = Phase::kTableCounts;
      } else {
        return Need::kCorrupt;
      }
      return Need::kNothing;
    }
    case Phase::kStoredLengths: {
      br.Drop(br.count & 7);  // to the byte boundary; a no-op once there
      if (br.count < 32) return Need::kInput;
      const uint32_t len = static_cast<uint32_t>(br.bits & 0xFFFF);
      const uint32_t nlen = static_cast<uint32_t>((br.bits >> 16) & 0xFFFF);
      if (len != (~nlen & 0xFFFF)) return Need::kCorrupt;
      br.Drop(32);
      storedLeft = len;
      phase = Phase::kStoredCopy;
      return Need::kNothing;
    }
    case Phase::kTableCounts: {
      if (br.count < 14) return Need::kInput;
      litLenCount = 257 + static_cast<unsigned>(br.bits & 31);
      distCount = 1 + static_cast<unsigned>((br.bits >> 5) & 31);
      codeLenCount = 4 + static_cast<unsigned>((br.bits >> 10) & 15);
      br.Drop(14);
      if (litLenCount > kMaxLitLenCodes || (!deflate64 && distCount > kMaxDeflateDistCodes))
        return Need::kCorrupt;
      std::memset(codeLenLengths, 0, sizeof(codeLenLengths));
      index = 0;
      phase = Phase::kCodeLenLengths;
      return Need::kNothing;
    }
    case Phase::kCodeLenLengths: {
      while (index < codeLenCount) {
        if (br.count < 3) return Need::kInput;
        codeLenLengths[kCodeLenOrder[index++]] = static_cast<uint8_t>(br.bits & 7);
        br.Drop(3);
      }
      if (!BuildTable(codeLenLengths, kCodeLenSymbols, alphabets.codeLen, kCodeLenTableBits, false,
                      codeLenTable, kCodeLenCapacity))
        return Need::kCorrupt;
      index = 0;
      phase = Phase::kCodeLengths;
      return Need::kNothing;
    }
    case Phase::kCodeLengths: {
      const unsigned total = litLenCount + distCount;
      while (index < total) {
        const uint32_t e = codeLenTable[br.bits & kCodeLenMask];
        if (ConsumedBits(e) > br.count) return Need::kInput;
        if (e & kInvalid) return Need::kCorrupt;
        const uint32_t symbol = EntryValue(e) & 0x1F;
        if (symbol < 16) {
          br.Drop(ConsumedBits(e));
          lengths[index++] = static_cast<uint8_t>(symbol);
          continue;
        }
        // Repeats: 16 the previous length 3 + 2 bits times, 17 zero 3 + 3 bits
        // times, 18 zero 11 + 7 bits times; a repeat may cross from the litlen
        // lengths into the distance lengths but not past them.
        const uint32_t extra = br.Value(e) - EntryValue(e);
        br.Drop(ConsumedBits(e));
        uint8_t value = 0;
        uint32_t times = 3 + extra;
        if (symbol == 16) {
          if (index == 0) return Need::kCorrupt;
          value = lengths[index - 1];
        } else if (symbol == 18) {
          times = 11 + extra;
        }
        if (times > total - index) return Need::kCorrupt;
        std::memset(lengths + index, value, times);
        index += times;
      }
      // A block without an end-of-block code could never end.
      if (lengths[kEndOfBlockSymbol] == 0) return Need::kCorrupt;
      if (!BuildTable(lengths, litLenCount, alphabets.litLen, kLitLenTableBits, true, litLenTable,
                      kLitLenCapacity) ||
          !BuildTable(lengths + litLenCount, distCount, alphabets.dist, kDistTableBits, true,
                      distTable, kDistCapacity))
        return Need::kCorrupt;
      litLen = litLenTable;
      dist = distTable;
      phase = Phase::kSymbols;
      return Need::kNothing;
    }
    default:
      return Need::kCorrupt;
  }
}

Need DeflateDecoder::State::Stored(const uint8_t* end, size_t limit) {
  while (storedLeft > 0) {
    if (pos == limit) return Need::kRoom;
    if (br.count >= 8) {
      // Whole bytes the bit reader took before the block's data began.
      window[pos++] = static_cast<uint8_t>(br.bits);
      br.Drop(8);
      --storedLeft;
      continue;
    }
    if (br.in == end) return Need::kInput;
    const size_t n = std::min<size_t>({storedLeft, limit - pos, static_cast<size_t>(end - br.in)});
    std::memcpy(window + pos, br.in, n);
    pos += n;
    br.in += n;
    storedLeft -= static_cast<uint32_t>(n);
  }
  return EndBlock();
}

// Copies as much of the pending match as fits below `limit`, byte by byte (the
// source may overlap the destination).
void DeflateDecoder::State::Copy(size_t limit) {
  const size_t n = std::min<size_t>(copyLeft, limit - pos);
  const uint8_t* src = window + pos - copyDistance;
  uint8_t* dst = window + pos;
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  pos += n;
  copyLeft -= static_cast<uint32_t>(n);
}

// Looks up a symbol without consuming it: the entry, and in *linkBits the main
// table bits to drop before it when it came from a subtable.
static inline uint32_t Peek(const uint32_t* table, uint64_t bits, unsigned tableBits, uint32_t mask,
                            uint32_t subMask, unsigned* linkBits) {
  uint32_t e = table[bits & mask];
  *linkBits = 0;
  if (e & kLink) {
    *linkBits = tableBits;
    e = table[EntryValue(e) + ((bits >> tableBits) & subMask)];
  }
  return e;
}

// One symbol (or the distance after a length) with every bound checked.
Need DeflateDecoder::State::CarefulSymbol(const uint8_t* end, size_t limit) {
  br.RefillCareful(end);
  unsigned linkBits = 0;
  if (phase == Phase::kDistance) {
    const uint32_t e = Peek(dist, br.bits, kDistTableBits, kDistMask, kDistSubMask, &linkBits);
    if (linkBits + ConsumedBits(e) > br.count) return Need::kInput;
    if (e & kInvalid) return Need::kCorrupt;
    br.Drop(linkBits);
    const uint32_t distance = br.Value(e);
    br.Drop(ConsumedBits(e));
    if (distance > pos) return Need::kCorrupt;  // before the start of the output
    copyLeft = matchLength;
    copyDistance = distance;
    phase = Phase::kSymbols;
    return Need::kNothing;
  }
  const uint32_t e = Peek(litLen, br.bits, kLitLenTableBits, kLitLenMask, kLitLenSubMask, &linkBits);
  if (linkBits + ConsumedBits(e) > br.count) return Need::kInput;
  if (e & kInvalid) return Need::kCorrupt;
  if (e & kLiteral) {
    if (pos == limit) return Need::kRoom;
    br.Drop(linkBits + ConsumedBits(e));
    window[pos++] = static_cast<uint8_t>(EntryValue(e));
    return Need::kNothing;
  }
  br.Drop(linkBits);
  if (e & kEndOfBlock) {
    br.Drop(ConsumedBits(e));
    return EndBlock();
  }
  matchLength = br.Value(e);
  br.Drop(ConsumedBits(e));
  phase = Phase::kDistance;
  return Need::kNothing;
}

// The fast loop. REQUIRES: phase kSymbols, no pending copy, at least
// kInputMargin bytes in [br.in, end) and kOutputMargin in [pos, limit). Runs
// while both margins remain, so refills and copies need no bounds checks.
Need DeflateDecoder::State::FastSymbols(const uint8_t* end, size_t limit) {
  BitReader r = br;
  const uint8_t* const inFastEnd = end - kInputMargin;
  uint8_t* const base = window;
  uint8_t* out = base + pos;
  uint8_t* const outLimit = base + limit;
  uint8_t* const outFastEnd = outLimit - kOutputMargin;
  const uint32_t* const lit = litLen;
  const uint32_t* const dst = dist;
  Need need = Need::kNothing;

  // Each step starts with its litlen main-table entry looked up already: the
  // look-up overlaps the previous step's copy. The bits it used stay in place
  // through the refill, which only adds bits above them.
  r.Refill();
  uint32_t e = lit[r.bits & kLitLenMask];
  while (r.in < inFastEnd && out < outFastEnd) {
    r.Refill();
    e = r.Follow(lit, e, kLitLenTableBits, kLitLenSubMask);
    if (e & kLiteral) {
      // Up to three literals per refill: each takes at most 15 of its 56 bits.
      r.Drop(ConsumedBits(e));
      *out++ = static_cast<uint8_t>(EntryValue(e));
      e = r.Follow(lit, lit[r.bits & kLitLenMask], kLitLenTableBits, kLitLenSubMask);
      if (e & kLiteral) {
        r.Drop(ConsumedBits(e));
        *out++ = static_cast<uint8_t>(EntryValue(e));
        e = r.Follow(lit, lit[r.bits & kLitLenMask], kLitLenTableBits, kLitLenSubMask);
        if (e & kLiteral) {
          r.Drop(ConsumedBits(e));
          *out++ = static_cast<uint8_t>(EntryValue(e));
          e = lit[r.bits & kLitLenMask];
          continue;
        }
      }
    }
    if (e & (kEndOfBlock | kInvalid)) {
      if (e & kInvalid) {
        need = Need::kCorrupt;
        break;
      }
      r.Drop(ConsumedBits(e));
      need = EndBlock();
      break;
    }
    // At least 26 bits remain after two literals; a Deflate64 length may need 31.
    if (r.count < kMaxLengthBits) r.Refill();
    const uint32_t length = r.Value(e);
    r.Drop(ConsumedBits(e));
    r.Refill();
    const uint32_t d = r.Follow(dst, dst[r.bits & kDistMask], kDistTableBits, kDistSubMask);
    if (d & kInvalid) {
      need = Need::kCorrupt;
      break;
    }
    const uint32_t distance = r.Value(d);
    r.Drop(ConsumedBits(d));
    if (distance > static_cast<size_t>(out - base)) {
      need = Need::kCorrupt;
      break;
    }
    if (length > kMaxDeflateLength && length > static_cast<size_t>(outLimit - out)) {
      // A Deflate64 match longer than the room: the careful path finishes it.
      copyLeft = length;
      copyDistance = distance;
      break;
    }
    e = lit[r.bits & kLitLenMask];
    uint8_t* const stop = out + length;
    const uint8_t* src = out - distance;
    if (distance >= 8) {
      // Two 8-byte steps in order: each reads only bytes written before it.
      do {
        std::memcpy(out, src, 8);
        std::memcpy(out + 8, src + 8, 8);
        out += 16;
        src += 16;
      } while (out < stop);
    } else if (distance == 1) {
      std::memset(out, out[-1], length);
    } else {
      do *out++ = *src++;
      while (out < stop);
    }
    out = stop;
  }

  r.Settle();
  br = r;
  pos = static_cast<size_t>(out - base);
  return need;
}

Need DeflateDecoder::State::Symbols(const uint8_t* end, size_t limit) {
  for (;;) {
    if (copyLeft > 0) {
      Copy(limit);
      if (copyLeft > 0) return Need::kRoom;
    }
    if (phase == Phase::kSymbols && static_cast<size_t>(end - br.in) > kInputMargin &&
        limit - pos > kOutputMargin) {
      const Need need = FastSymbols(end, limit);
      if (need != Need::kNothing || phase != Phase::kSymbols) return need;
      continue;
    }
    const Need need = CarefulSymbol(end, limit);
    if (need != Need::kNothing || (phase != Phase::kSymbols && phase != Phase::kDistance)) return need;
  }
}

Need DeflateDecoder::State::Step(const uint8_t* end) {
  // Output stops at the window's end and at the declared size.
  const uint64_t allowed = unpackSize - Produced();
  const size_t limit = pos + static_cast<size_t>(std::min<uint64_t>(capacity - pos, allowed));
  switch (phase) {
    case Phase::kStoredCopy:
      return Stored(end, limit);
    case Phase::kSymbols:
    case Phase::kDistance:
      return Symbols(end, limit);
    default:
      br.RefillCareful(end);
      return Header();
  }
}

CodecResult DeflateDecoder::State::Run(const uint8_t* end, bool inputEnd, IDecodedSink& sink) {
  while (phase != Phase::kDone) {
    const Need need = Step(end);
    if (need == Need::kCorrupt) return CodecResult::kCorrupt;
    if (need == Need::kInput) {
      // A header field or symbol lacks bits: the next step's refill takes more,
      // until the input is all taken.
      if (br.in != end && br.count <= 48) continue;
      return inputEnd ? CodecResult::kCorrupt : CodecResult::kOk;
    }
    if (need == Need::kRoom) {
      // More output than the declared size is damage; else the window moves.
      if (Produced() == unpackSize) return CodecResult::kCorrupt;
      const CodecResult r = MakeRoom(sink);
      if (r != CodecResult::kOk) return r;
    }
  }
  if (unpackSize != kUnknownUnpackSize && Produced() != unpackSize) return CodecResult::kCorrupt;
  return CodecResult::kOk;
}

DeflateDecoder::DeflateDecoder() : DeflateDecoder(false) {}

DeflateDecoder::DeflateDecoder(bool deflate64) : s_(new (std::nothrow) State(deflate64)) {}

DeflateDecoder::~DeflateDecoder() {
  if (s_) std::free(s_->window);
  delete s_;
}

CodecResult DeflateDecoder::Init(const uint8_t*, size_t propsSize, uint64_t unpackSize) {
  if (!s_) return CodecResult::kOutOfMemory;
  State& s = *s_;
  s.ready = false;
  if (propsSize != 0) return CodecResult::kUnsupported;
  // The whole output when it fits, else history plus a block of new output.
  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(unpackSize, kHistory + kOutputBlock));
  if (!s.window || capacity != s.capacity) {
    std::free(s.window);
    s.window = static_cast<uint8_t*>(std::malloc(capacity + kCopySlack));
    s.capacity = capacity;
    if (!s.window) return CodecResult::kOutOfMemory;
  }
  s.unpackSize = unpackSize;
  s.br = BitReader{0, 0, nullptr};
  s.phase = Phase::kBlockHeader;
  s.finalBlock = false;
  s.pos = s.flushed = 0;
  s.delivered = 0;
  s.sinkStatus = 0;
  s.copyLeft = 0;
  s.failure = CodecResult::kOk;
  s.finished = false;
  s.ready = true;
  return CodecResult::kOk;
}

CodecResult DeflateDecoder::Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                                   IDecodedSink& sink) {
  *inUsed = 0;
  if (!s_ || !s_->ready) return CodecResult::kUnsupported;
  State& s = *s_;
  if (s.failure != CodecResult::kOk) return s.failure;
  if (s.finished) return CodecResult::kOk;
  s.br.in = in;
  CodecResult r = s.Run(in + inSize, inputEnd, sink);
  if (r == CodecResult::kOk) r = s.Flush(sink);
  size_t used = static_cast<size_t>(s.br.in - in);
  if (r == CodecResult::kOk && s.phase == Phase::kDone) {
    // The whole bytes the bit reader holds beyond the final block are not the
    // stream's: give back those taken in this call.
    const size_t extra = std::min<size_t>(s.br.count / 8, used);
    used -= extra;
    s.finished = true;
  }
  s.br.in = nullptr;
  *inUsed = used;
  if (r != CodecResult::kOk) s.failure = r;
  return r;
}

bool DeflateDecoder::IsFinished() const { return s_ && s_->ready && s_->finished; }

uint64_t DeflateDecoder::UnpackedSoFar() const { return s_ ? s_->delivered : 0; }

int32_t DeflateDecoder::SinkStatus() const { return s_ ? s_->sinkStatus : 0; }
