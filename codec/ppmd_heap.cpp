// The PPMd sub-allocator's rare paths: splitting, gluing free blocks, and the
// last resort of units taken from the top of the text area.
#include "codec/ppmd_heap.h"

#include <cstdlib>
#include <cstring>

namespace {

// A free block. `stamp` shares its place with a context's symbol count and a
// state array's first symbol and frequency, never 0 in a block in use; gluing
// marks free blocks with 0 to find neighbours that are free as well.
struct __attribute__((may_alias)) Node {
  uint16_t stamp;
  uint16_t units;
  uint32_t next;  // the free list's link; while gluing, the ring's
  uint32_t prev;
};
static_assert(sizeof(Node) == PpmdHeap::kUnitSize, "a node is one unit");

}  // namespace

PpmdHeap::~PpmdHeap() { std::free(base_); }

bool PpmdHeap::Allocate(uint32_t size) {
  if (base_ && size_ == size) return true;
  std::free(base_);
  size_ = 0;
  // The units end 4-aligned at alignOffset_ + size; one more unit past them holds
  // the sentinel of the gluing ring.
  alignOffset_ = 4 - (size & 3);
  base_ = static_cast<uint8_t*>(std::malloc(size_t{alignOffset_} + size + kUnitSize));
  if (!base_) return false;
  // Nothing lives below the text; a successor pointing there reads zeros, the
  // same in every run.
  std::memset(base_, 0, alignOffset_);
  size_ = size;
  return true;
}

void PpmdHeap::Reset() {
  std::memset(freeList_, 0, sizeof(freeList_));
  text_ = base_ + alignOffset_;
  hiUnit_ = text_ + size_;
  loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glueCount_ = 0;
}

void PpmdHeap::InsertNode(void* block, unsigned index) {
  static_cast<Node*>(block)->next = freeList_[index];
  freeList_[index] = Ref(block);
}

void* PpmdHeap::RemoveNode(unsigned index) {
  Node* node = static_cast<Node*>(Ptr(freeList_[index]));
  freeList_[index] = node->next;
  return node;
}

// Keeps the first IndexToUnits(newIndex) units of a block of class oldIndex and
// frees the rest, as one block of an exact class or two.
void PpmdHeap::SplitBlock(void* block, unsigned oldIndex, unsigned newIndex) {
  const unsigned rest = IndexToUnits(oldIndex) - IndexToUnits(newIndex);
  Node* tail = static_cast<Node*>(block) + IndexToUnits(newIndex);
  unsigned i = UnitsToIndex(rest);
  if (IndexToUnits(i) != rest) {
    const unsigned k = IndexToUnits(--i);
    InsertNode(tail + k, rest - k - 1);
  }
  InsertNode(tail, i);
}

void* PpmdHeap::ExpandUnits(void* block, unsigned oldUnits) {
  const unsigned i = UnitsToIndex(oldUnits);
  if (i == UnitsToIndex(oldUnits + 1)) return block;
  void* grown = AllocUnits(i + 1);
  if (!grown) return nullptr;
  std::memcpy(grown, block, size_t{oldUnits} * kUnitSize);
  InsertNode(block, i);
  return grown;
}

void* PpmdHeap::ShrinkUnits(void* block, unsigned oldUnits, unsigned newUnits) {
  const unsigned i0 = UnitsToIndex(oldUnits);
  const unsigned i1 = UnitsToIndex(newUnits);
  if (i0 == i1) return block;
  if (freeList_[i1] != 0) {
    void* smaller = RemoveNode(i1);
    std::memcpy(smaller, block, size_t{newUnits} * kUnitSize);
    InsertNode(block, i0);
    return smaller;
  }
  SplitBlock(block, i0, i1);
  return block;
}

// Joins free blocks that lie next to each other and sorts them back into the
// lists. The ring is walked in the order the lists are emptied into it, newest
// first, which fixes the lists' order afterwards.
void PpmdHeap::GlueFreeBlocks() {
  const uint32_t head = alignOffset_ + size_;  // the sentinel unit past the units
  uint32_t n = head;
  glueCount_ = 255;
  for (unsigned i = 0; i < kIndexCount; ++i) {
    const uint16_t units = IndexToUnits(i);
    uint32_t ref = freeList_[i];
    freeList_[i] = 0;
    while (ref != 0) {
      Node* node = static_cast<Node*>(Ptr(ref));
      const uint32_t nextFree = node->next;
      node->next = n;
      static_cast<Node*>(Ptr(n))->prev = ref;
      n = ref;
      node->stamp = 0;
      node->units = units;
      ref = nextFree;
    }
  }
  Node* headNode = static_cast<Node*>(Ptr(head));
  headNode->stamp = 1;
  headNode->next = n;
  static_cast<Node*>(Ptr(n))->prev = head;
  if (loUnit_ != hiUnit_) reinterpret_cast<Node*>(loUnit_)->stamp = 1;

  while (n != head) {
    Node* node = static_cast<Node*>(Ptr(n));
    uint32_t units = node->units;
    for (;;) {
      Node* neighbour = node + units;
      units += neighbour->units;
      if (neighbour->stamp != 0 || units >= 0x10000) break;
      static_cast<Node*>(Ptr(neighbour->prev))->next = neighbour->next;
      static_cast<Node*>(Ptr(neighbour->next))->prev = neighbour->prev;
      node->units = static_cast<uint16_t>(units);
    }
    n = node->next;
  }

  for (n = headNode->next; n != head;) {
    Node* node = static_cast<Node*>(Ptr(n));
    const uint32_t next = node->next;
    unsigned units = node->units;
    for (; units > kMaxUnits; units -= kMaxUnits, node += kMaxUnits)
      InsertNode(node, kIndexCount - 1);
    unsigned i = UnitsToIndex(units);
    if (IndexToUnits(i) != units) {
      const unsigned k = IndexToUnits(--i);
      InsertNode(node + k, units - k - 1);
    }
    InsertNode(node, i);
    n = next;
  }
}

// No free block of the class and no room in the middle: glue now and then, then
// split a larger free block, else take units from the top of the text area.
void* PpmdHeap::AllocUnitsRare(unsigned index) {
  if (glueCount_ == 0) {
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexCount) {
      const uint32_t bytes = IndexToUnits(index) * kUnitSize;
      --glueCount_;
      if (static_cast<uint32_t>(unitsStart_ - text_) <= bytes) return nullptr;
      unitsStart_ -= bytes;
      return unitsStart_;
    }
  } while (freeList_[i] == 0);
  void* block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}
