// The PPMd variant H model (contexts with information inheritance, SEE, binary
// contexts, restart when memory runs out), decoding symbols from 7z's range coder.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/ppmd_heap.h"
#include "codec/ppmd_range_decoder.h"

class PpmdModel {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 32;
  // One symbol is coded in at most one context of each order from the deepest
  // (at most kMaxOrder) down to 0, each coding normalising at most two bytes.
  static constexpr unsigned kMaxCodingsPerSymbol = kMaxOrder + 1;
  static constexpr size_t kMaxBytesPerSymbol = 2 * kMaxCodingsPerSymbol;

  PpmdModel() = default;
  PpmdModel(const PpmdModel&) = delete;
  PpmdModel& operator=(const PpmdModel&) = delete;

  // The memory the model may use, exactly as the stream's properties give it.
  bool Allocate(uint32_t memorySize) { return heap_.Allocate(memorySize); }
  // A fresh model of this order. REQUIRES: kMinOrder <= order <= kMaxOrder.
  void Start(unsigned order);

  enum class Stop { kNone, kEndMark, kDamage };
  // Decodes symbols into [out, out + count) while the next one starts at or
  // before `lastStart` (so at least kMaxBytesPerSymbol bytes lie readable from
  // rc.in). Returns the count decoded; *stop says why it ended early: an escape
  // from the order-0 context (the end mark) or a count outside every interval.
  size_t DecodeSymbols(PpmdRangeDecoder& rc, const uint8_t* lastStart, uint8_t* out,
                       size_t count, Stop* stop);

 private:
  struct Context;
  struct State;
  struct See {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
  };

  int DecodeSymbol(PpmdRangeDecoder& rc);
  void Restart();
  See* MakeEscapeFrequency(unsigned numMasked, uint32_t* escapeFreq);
  void Rescale();
  void NextContext();
  void UpdateFirst();
  void UpdateOther();
  void UpdateAfterEscape();
  void UpdateBinary();
  void UpdateModel();
  Context* CreateSuccessors(bool skip);

  Context* Ctx(uint32_t ref) const { return static_cast<Context*>(heap_.Ptr(ref)); }
  State* States(uint32_t ref) const { return static_cast<State*>(heap_.Ptr(ref)); }

  PpmdHeap heap_;
  Context* minContext_ = nullptr;
  Context* maxContext_ = nullptr;
  State* foundState_ = nullptr;
  unsigned maxOrder_ = 0;
  unsigned orderFall_ = 0;
  unsigned initEsc_ = 0;
  unsigned prevSuccess_ = 0;
  unsigned hiBitsFlag_ = 0;
  int32_t runLength_ = 0;
  int32_t initRunLength_ = 0;
  uint16_t binSumm_[128][64] = {};
  See see_[25][16] = {};
  See dummySee_ = {};
};
