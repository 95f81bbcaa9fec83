// The PPMd sub-allocator: one block holding the text area (the symbols seen, from
// the bottom up) and 12-byte units for contexts and state arrays, in size classes.
#pragma once
#include <cstddef>
#include <cstdint>

// The size classes: 4 of 1 unit apart, 4 of 2, 4 of 3, then steps of 4 to 128.
struct PpmdUnitClasses {
  uint8_t indexToUnits[38];
  uint8_t unitsToIndex[128];
};

constexpr PpmdUnitClasses MakePpmdUnitClasses() {
  PpmdUnitClasses t{};
  unsigned units = 0;
  for (unsigned i = 0; i < 38; ++i) {
    const unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    for (unsigned k = 0; k < step; ++k) t.unitsToIndex[units++] = static_cast<uint8_t>(i);
    t.indexToUnits[i] = static_cast<uint8_t>(units);
  }
  return t;
}
inline constexpr PpmdUnitClasses kPpmdUnitClasses = MakePpmdUnitClasses();

// Where and when an allocation fails decides when the model restarts, so the
// encoder's model and ours must run out of memory at the same symbol: every rule
// here (class sizes, which end a block comes from, free-list order, gluing) is
// part of the format, not a tuning choice.
class PpmdHeap {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr unsigned kIndexCount = 38;  // classes of 1-4, 6-12, 15-24, 28-128 units
  static constexpr unsigned kMaxUnits = 128;

  PpmdHeap() = default;
  ~PpmdHeap();
  PpmdHeap(const PpmdHeap&) = delete;
  PpmdHeap& operator=(const PpmdHeap&) = delete;

  // Makes a block of `size` bytes (plus alignment and one sentinel unit); keeps the
  // block when the size is unchanged. false when it cannot be had.
  bool Allocate(uint32_t size);
  // Frees everything: an empty text area below 1/8 of the block, the units above it.
  void Reset();

  // Offsets from the heap's start, as the model stores them; 0 stands for none (no byte of
  // the text or the units lies at offset 0).
  uint32_t Ref(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base_);
  }
  void* Ptr(uint32_t ref) const { return base_ + ref; }

  static unsigned UnitsToIndex(unsigned units) { return kPpmdUnitClasses.unitsToIndex[units - 1]; }
  static unsigned IndexToUnits(unsigned index) { return kPpmdUnitClasses.indexToUnits[index]; }

  // A context's unit, taken from the top of the free middle. nullptr when out.
  void* AllocContext() {
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
    if (freeList_[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  // A block of class `index`, from its free list or the bottom of the free middle.
  void* AllocUnits(unsigned index) {
    if (freeList_[index] != 0) return RemoveNode(index);
    const uint32_t bytes = IndexToUnits(index) * kUnitSize;
    if (bytes <= static_cast<uint32_t>(hiUnit_ - loUnit_)) {
      void* block = loUnit_;
      loUnit_ += bytes;
      return block;
    }
    return AllocUnitsRare(index);
  }
  void FreeUnits(void* block, unsigned index) { InsertNode(block, index); }
  // Moves a block of `oldUnits` units into one a unit larger when its class must
  // change; nullptr when out (the old block is then untouched).
  void* ExpandUnits(void* block, unsigned oldUnits);
  void* ShrinkUnits(void* block, unsigned oldUnits, unsigned newUnits);

  // The text area: [its start, Text()) holds symbols; it may grow to UnitsStart().
  uint8_t*& Text() { return text_; }
  const uint8_t* UnitsStart() const { return unitsStart_; }

 private:

  void InsertNode(void* block, unsigned index);
  void* RemoveNode(unsigned index);
  void SplitBlock(void* block, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned index);

  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  uint32_t alignOffset_ = 0;
  uint8_t* text_ = nullptr;
  uint8_t* unitsStart_ = nullptr;
  uint8_t* loUnit_ = nullptr;  // [loUnit_, hiUnit_) is the never-used middle
  uint8_t* hiUnit_ = nullptr;
  uint32_t glueCount_ = 0;
  uint32_t freeList_[kIndexCount] = {};
};
