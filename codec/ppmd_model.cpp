// The PPMd variant H model: symbol decoding in binary, multi-symbol and masked
// contexts, frequency updates, and the growth of the context tree.
#include "codec/ppmd_model.h"

#include <cstring>

namespace {

constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr uint32_t kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr unsigned kMaxFreq = 124;

struct Tables {
  uint8_t ns2Index[256];    // SEE row by the count of symbols not masked
  uint8_t ns2BinIndex[256];  // binary-context column by the suffix's symbol count
  uint8_t hiBits[256];       // 8 for symbols 0x40 and above
};

constexpr Tables MakeTables() {
  Tables t{};
  unsigned i = 0;
  for (; i < 3; ++i) t.ns2Index[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, k = 1; i < 256; ++i) {
    t.ns2Index[i] = static_cast<uint8_t>(m);
    if (--k == 0) k = (++m) - 2;
  }
  t.ns2BinIndex[0] = 0;
  t.ns2BinIndex[1] = 2;
  for (i = 2; i < 11; ++i) t.ns2BinIndex[i] = 4;
  for (; i < 256; ++i) t.ns2BinIndex[i] = 6;
  for (i = 0; i < 256; ++i) t.hiBits[i] = i < 0x40 ? 0 : 8;
  return t;
}
constexpr Tables kTables = MakeTables();

constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

// The adaptive probability of a binary context moves 1/128 of the way per symbol.
inline unsigned BinMean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

}  // namespace

// One symbol of a context with its frequency and the context that follows it
// (or, below the units, the text position after it: a successor not yet made).
struct __attribute__((may_alias)) PpmdModel::State {
  uint8_t symbol;
  uint8_t freq;
  uint16_t successorLow;
  uint16_t successorHigh;

  uint32_t Successor() const { return successorLow | (uint32_t{successorHigh} << 16); }
  void SetSuccessor(uint32_t ref) {
    successorLow = static_cast<uint16_t>(ref);
    successorHigh = static_cast<uint16_t>(ref >> 16);
  }
};

// One unit. A context with one symbol keeps it in place of summFreq and stats.
struct __attribute__((may_alias)) PpmdModel::Context {
  uint16_t numStats;
  uint16_t summFreq;
  uint32_t stats;
  uint32_t suffix;

  State* OneState() { return reinterpret_cast<State*>(&summFreq); }
};


namespace {
template <typename S>
inline void SwapStates(S* a, S* b) {
  const S t = *a;
  *a = *b;
  *b = t;
}
}  // namespace

void PpmdModel::Start(unsigned order) {
  static_assert(sizeof(State) == 6, "two states fill a unit");
  static_assert(sizeof(Context) == PpmdHeap::kUnitSize, "a context is one unit");
  maxOrder_ = order;
  Restart();
  dummySee_.shift = kPeriodBits;
  dummySee_.summ = 0;
  dummySee_.count = 64;
}

void PpmdModel::Restart() {
  heap_.Reset();
  orderFall_ = maxOrder_;
  runLength_ = initRunLength_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  prevSuccess_ = 0;

  // The order-0 context with every symbol once; Reset leaves room for both.
  minContext_ = maxContext_ = static_cast<Context*>(heap_.AllocContext());
  minContext_->suffix = 0;
  minContext_->numStats = 256;
  minContext_->summFreq = 256 + 1;
  State* s = static_cast<State*>(heap_.AllocUnits(PpmdHeap::kIndexCount - 1));
  foundState_ = s;
  minContext_->stats = heap_.Ref(s);
  for (unsigned i = 0; i < 256; ++i) {
    s[i].symbol = static_cast<uint8_t>(i);
    s[i].freq = 1;
    s[i].SetSuccessor(0);
  }
  for (unsigned i = 0; i < 128; ++i)
    for (unsigned k = 0; k < 8; ++k)
      for (unsigned m = 0; m < 64; m += 8)
        binSumm_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (unsigned i = 0; i < 25; ++i)
    for (See& see : see_[i]) {
      see.shift = kPeriodBits - 4;
      see.summ = static_cast<uint16_t>((5 * i + 10) << see.shift);
      see.count = 4;
    }
}

// The context for the next symbol: the found state's successor when it is made
// and the model is at its full order, else the model grows first.
void PpmdModel::NextContext() {
  const uint32_t successor = foundState_->Successor();
  if (orderFall_ == 0 && successor > heap_.Ref(heap_.Text())) {
    minContext_ = maxContext_ = Ctx(successor);
  } else {
    UpdateModel();
  }
}

// The found state was the first of its context.
void PpmdModel::UpdateFirst() {
  State* s = foundState_;
  prevSuccess_ = 2u * s->freq > minContext_->summFreq;
  runLength_ += static_cast<int32_t>(prevSuccess_);
  minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
  s->freq = static_cast<uint8_t>(s->freq + 4);
  if (s->freq > kMaxFreq) Rescale();
  NextContext();
}

// The found state was a later one: it moves up past a neighbour it now outweighs.
void PpmdModel::UpdateOther() {
  State* s = foundState_;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
  if (s[0].freq > s[-1].freq) {
    SwapStates(&s[0], &s[-1]);
    foundState_ = --s;
    if (s->freq > kMaxFreq) Rescale();
  }
  NextContext();
}

// The symbol was found in a context reached by escapes.
void PpmdModel::UpdateAfterEscape() {
  State* s = foundState_;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  minContext_->summFreq = static_cast<uint16_t>(minContext_->summFreq + 4);
  if (s->freq > kMaxFreq) Rescale();
  runLength_ = initRunLength_;
  UpdateModel();
}

void PpmdModel::UpdateBinary() {
  State* s = foundState_;
  s->freq = static_cast<uint8_t>(s->freq + (s->freq < 128 ? 1 : 0));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

// Halves the frequencies of the current context (the found state first), drops
// the states that reach 0 and gives the unused units back.
void PpmdModel::Rescale() {
  Context* mc = minContext_;
  State* stats = States(mc->stats);
  State* s = foundState_;
  {
    const State tmp = *s;
    for (; s != stats; --s) s[0] = s[-1];
    *s = tmp;
  }
  unsigned escFreq = mc->summFreq - s->freq;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  const unsigned adder = orderFall_ != 0 ? 1 : 0;
  s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
  unsigned sumFreq = s->freq;

  unsigned i = mc->numStats - 1;
  do {
    escFreq -= (++s)->freq;
    s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
    sumFreq += s->freq;
    if (s[0].freq > s[-1].freq) {
      State* s1 = s;
      const State tmp = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && tmp.freq > s1[-1].freq);
      *s1 = tmp;
    }
  } while (--i);

  if (s->freq == 0) {
    const unsigned numStats = mc->numStats;
    do ++i;
    while ((--s)->freq == 0);
    escFreq += i;
    mc->numStats = static_cast<uint16_t>(mc->numStats - i);
    if (mc->numStats == 1) {
      State tmp = *stats;
      do {
        tmp.freq = static_cast<uint8_t>(tmp.freq - (tmp.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      heap_.FreeUnits(stats, PpmdHeap::UnitsToIndex((numStats + 1) >> 1));
      *(foundState_ = mc->OneState()) = tmp;
      return;
    }
    const unsigned n0 = (numStats + 1) >> 1;
    const unsigned n1 = (mc->numStats + 1u) >> 1;
    if (n0 != n1) mc->stats = heap_.Ref(heap_.ShrinkUnits(stats, n0, n1));
  }
  mc->summFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  foundState_ = States(mc->stats);
}

// Makes the contexts one order deeper along the path of the found symbol, down
// from the deepest suffix whose state already has its successor; returns the
// deepest of them (or that successor), nullptr when memory runs out.
PpmdModel::Context* PpmdModel::CreateSuccessors(bool skip) {
  Context* c = minContext_;
  const uint32_t upBranch = foundState_->Successor();
  const uint8_t symbol = foundState_->symbol;
  State* ps[kMaxOrder + 1];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = foundState_;

  while (c->suffix != 0) {
    c = Ctx(c->suffix);
    State* s;
    if (c->numStats != 1) {
      for (s = States(c->stats); s->symbol != symbol; ++s) {
      }
    } else {
      s = c->OneState();
    }
    const uint32_t successor = s->Successor();
    if (successor != upBranch) {
      c = Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    // Deeper than the order allows only in a model gone wrong: start afresh.
    if (numPs == kMaxOrder + 1) return nullptr;
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;

  // The new contexts begin with the symbol that followed in the text.
  State up;
  up.symbol = *static_cast<const uint8_t*>(heap_.Ptr(upBranch));
  up.SetSuccessor(upBranch + 1);
  if (c->numStats == 1) {
    up.freq = c->OneState()->freq;
  } else {
    const State* s = States(c->stats);
    for (; s->symbol != up.symbol; ++s) {
    }
    const uint32_t cf = s->freq - 1u;
    const uint32_t s0 = c->summFreq - c->numStats - cf;
    uint32_t add;
    if (2 * cf <= s0) {
      add = 5 * cf > s0 ? 1 : 0;
    } else {
      add = s0 != 0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : cf;
    }
    up.freq = static_cast<uint8_t>(1 + add);
  }

  do {
    Context* child = static_cast<Context*>(heap_.AllocContext());
    if (!child) return nullptr;
    child->numStats = 1;
    *child->OneState() = up;
    child->suffix = heap_.Ref(c);
    ps[--numPs]->SetSuccessor(heap_.Ref(child));
    c = child;
  } while (numPs != 0);
  return c;
}

// Adds the found symbol to every context from the deepest down to the one it
// was found in, makes the successors, and restarts the model when memory is out.
void PpmdModel::UpdateModel() {
  State* fs = foundState_;
  const uint8_t fsSymbol = fs->symbol;
  const unsigned fsFreq = fs->freq;
  uint32_t fSuccessor = fs->Successor();

  if (fsFreq < kMaxFreq / 4 && minContext_->suffix != 0) {
    Context* c = Ctx(minContext_->suffix);
    if (c->numStats == 1) {
      State* s = c->OneState();
      if (s->freq < 32) ++s->freq;
    } else {
      State* s = States(c->stats);
      if (s->symbol != fsSymbol) {
        do ++s;
        while (s->symbol != fsSymbol);
        if (s[0].freq >= s[-1].freq) {
          SwapStates(&s[0], &s[-1]);
          --s;
        }
      }
      if (s->freq < kMaxFreq - 9) {
        s->freq = static_cast<uint8_t>(s->freq + 2);
        c->summFreq = static_cast<uint16_t>(c->summFreq + 2);
      }
    }
  }

  if (orderFall_ == 0) {
    minContext_ = maxContext_ = CreateSuccessors(true);
    if (!minContext_) {
      Restart();
      return;
    }
    foundState_->SetSuccessor(heap_.Ref(minContext_));
    return;
  }

  uint8_t*& text = heap_.Text();
  *text++ = fsSymbol;
  uint32_t successor = heap_.Ref(text);
  if (text >= heap_.UnitsStart()) {
    Restart();
    return;
  }

  if (fSuccessor != 0) {
    if (fSuccessor <= successor) {
      Context* cs = CreateSuccessors(false);
      if (!cs) {
        Restart();
        return;
      }
      fSuccessor = heap_.Ref(cs);
    }
    if (--orderFall_ == 0) {
      successor = fSuccessor;
      text -= maxContext_ != minContext_ ? 1 : 0;
    }
  } else {
    fs->SetSuccessor(successor);
    fSuccessor = heap_.Ref(minContext_);
  }

  const unsigned ns = minContext_->numStats;
  const unsigned s0 = minContext_->summFreq - ns - (fsFreq - 1);

  for (Context* c = maxContext_; c != minContext_; c = Ctx(c->suffix)) {
    const unsigned ns1 = c->numStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        void* grown = heap_.ExpandUnits(States(c->stats), ns1 >> 1);
        if (!grown) {
          Restart();
          return;
        }
        c->stats = heap_.Ref(grown);
      }
      c->summFreq = static_cast<uint16_t>(
          c->summFreq + (2 * ns1 < ns ? 1 : 0) +
          2 * ((4 * ns1 <= ns ? 1 : 0) & (c->summFreq <= 8 * ns1 ? 1 : 0)));
    } else {
      State* s = static_cast<State*>(heap_.AllocUnits(0));
      if (!s) {
        Restart();
        return;
      }
      *s = *c->OneState();
      c->stats = heap_.Ref(s);
      if (s->freq < kMaxFreq / 4 - 1)
        s->freq = static_cast<uint8_t>(s->freq << 1);
      else
        s->freq = kMaxFreq - 4;
      c->summFreq = static_cast<uint16_t>(s->freq + initEsc_ + (ns > 3 ? 1 : 0));
    }
    uint32_t cf = 2 * fsFreq * (c->summFreq + 6u);
    const uint32_t sf = s0 + c->summFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      c->summFreq = static_cast<uint16_t>(c->summFreq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
    }
    State* s = States(c->stats) + ns1;
    s->SetSuccessor(successor);
    s->symbol = fsSymbol;
    s->freq = static_cast<uint8_t>(cf);
    c->numStats = static_cast<uint16_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = Ctx(fSuccessor);
}

// The escape frequency of a masked context, from the SEE cell its shape selects.
PpmdModel::See* PpmdModel::MakeEscapeFrequency(unsigned numMasked, uint32_t* escapeFreq) {
  const Context* mc = minContext_;
  const unsigned numStats = mc->numStats;
  if (numStats == 256) {
    *escapeFreq = 1;
    return &dummySee_;
  }
  const unsigned nonMasked = numStats - numMasked;
  See* see = see_[kTables.ns2Index[nonMasked - 1]] +
             (nonMasked < static_cast<unsigned>(Ctx(mc->suffix)->numStats) - numStats ? 1 : 0) +
             2 * (mc->summFreq < 11 * numStats ? 1 : 0) + 4 * (numMasked > nonMasked ? 1 : 0) +
             hiBitsFlag_;
  const unsigned r = see->summ >> see->shift;
  see->summ = static_cast<uint16_t>(see->summ - r);
  *escapeFreq = r + (r == 0 ? 1 : 0);
  return see;
}

// Returns the symbol, -1 for an escape from the order-0 context, -2 for damage.
// Inlined into the loop, so that the range decoder's registers stay in registers.
__attribute__((always_inline)) inline int PpmdModel::DecodeSymbol(PpmdRangeDecoder& rc) {
  uint8_t open[256];  // 0xFF for symbols not yet masked by an escape
  Context* mc = minContext_;
  if (mc->numStats != 1) {
    State* s = States(mc->stats);
    const uint32_t count = rc.Threshold(mc->summFreq);
    uint32_t hiCnt = s->freq;
    if (count < hiCnt) {
      // The found state's successor is most often the next context: its first
      // touch is a cache miss, started here rather than after the update.
      __builtin_prefetch(heap_.Ptr(s->Successor()));
      rc.Decode(0, s->freq);
      foundState_ = s;
      const uint8_t symbol = s->symbol;
      UpdateFirst();
      return symbol;
    }
    prevSuccess_ = 0;
    unsigned i = mc->numStats - 1u;
    do {
      if ((hiCnt += (++s)->freq) > count) {
        __builtin_prefetch(heap_.Ptr(s->Successor()));
        rc.Decode(hiCnt - s->freq, s->freq);
        foundState_ = s;
        const uint8_t symbol = s->symbol;
        UpdateOther();
        return symbol;
      }
    } while (--i);
    if (count >= mc->summFreq) return -2;
    hiBitsFlag_ = kTables.hiBits[foundState_->symbol];
    rc.Decode(hiCnt, mc->summFreq - hiCnt);
    std::memset(open, 0xFF, sizeof(open));
    open[s->symbol] = 0;
    i = mc->numStats - 1u;
    do open[(--s)->symbol] = 0;
    while (--i);
  } else {
    State* one = mc->OneState();
    hiBitsFlag_ = kTables.hiBits[foundState_->symbol];
    uint16_t* prob =
        &binSumm_[one->freq - 1][prevSuccess_ + kTables.ns2BinIndex[Ctx(mc->suffix)->numStats - 1] +
                                 hiBitsFlag_ + 2 * kTables.hiBits[one->symbol] +
                                 ((runLength_ >> 26) & 0x20)];
    __builtin_prefetch(heap_.Ptr(one->Successor()));
    if (rc.DecodeBit(*prob) == 0) {
      *prob = static_cast<uint16_t>(*prob + (1u << kIntBits) - BinMean(*prob));
      foundState_ = one;
      const uint8_t symbol = one->symbol;
      UpdateBinary();
      return symbol;
    }
    *prob = static_cast<uint16_t>(*prob - BinMean(*prob));
    initEsc_ = kExpEscape[*prob >> 10];
    std::memset(open, 0xFF, sizeof(open));
    open[one->symbol] = 0;
    prevSuccess_ = 0;
  }

  for (unsigned codings = 1;; ++codings) {
    State* ps[256];
    const unsigned numMasked = mc->numStats;
    do {
      ++orderFall_;
      if (mc->suffix == 0) return -1;
      mc = Ctx(mc->suffix);
    } while (mc->numStats == numMasked);
    minContext_ = mc;
    // Deeper than the order allows only in a model gone wrong.
    if (codings == kMaxCodingsPerSymbol || mc->numStats < numMasked) return -2;

    // The states not masked, in order; a branch here would be a coin toss.
    uint32_t hiCnt = 0;
    State* s = States(mc->stats);
    const State* const end = s + mc->numStats;
    const unsigned num = mc->numStats - numMasked;
    unsigned i = 0;
    do {
      const unsigned keep = open[s->symbol];  // 0xFF or 0
      hiCnt += s->freq & keep;
      ps[i] = s++;
      i += keep & 1;
    } while (i != num && s != end);
    if (i != num) return -2;

    uint32_t freqSum;
    See* see = MakeEscapeFrequency(numMasked, &freqSum);
    freqSum += hiCnt;
    const uint32_t count = rc.Threshold(freqSum);
    if (count < hiCnt) {
      State** pps = ps;
      for (hiCnt = 0; (hiCnt += (*pps)->freq) <= count; ++pps) {
      }
      s = *pps;
      rc.Decode(hiCnt - s->freq, s->freq);
      if (see->shift < kPeriodBits && --see->count == 0) {
        see->summ = static_cast<uint16_t>(see->summ << 1);
        see->count = static_cast<uint8_t>(3 << see->shift++);
      }
      foundState_ = s;
      const uint8_t symbol = s->symbol;
      UpdateAfterEscape();
      return symbol;
    }
    if (count >= freqSum) return -2;
    rc.Decode(hiCnt, freqSum - hiCnt);
    see->summ = static_cast<uint16_t>(see->summ + freqSum);
    do open[ps[--i]->symbol] = 0;
    while (i != 0);
  }
}

size_t PpmdModel::DecodeSymbols(PpmdRangeDecoder& rc, const uint8_t* lastStart, uint8_t* out,
                                size_t count, Stop* stop) {
  *stop = Stop::kNone;
  PpmdRangeDecoder local = rc;
  size_t n = 0;
  while (n < count && local.in <= lastStart) {
    const int symbol = DecodeSymbol(local);
    if (symbol < 0) {
      *stop = symbol == -1 ? Stop::kEndMark : Stop::kDamage;
      break;
    }
    out[n++] = static_cast<uint8_t>(symbol);
  }
  rc = local;
  return n;
}
