// Lzma2BlockScanner: where an LZMA2 stream's independent blocks begin, found from
// the chunk headers alone (no decoding), so that blocks can be decoded apart.
#pragma once
#include <cstddef>
#include <cstdint>

// A block runs from a chunk that resets the dictionary to the next such chunk. It
// can be decoded on its own only if it needs nothing of the state before it: a
// chunk E0-FF resets everything at once; a block opened by a stored chunk (01)
// counts only if its first LZMA chunk sets new properties (C0 and above), or it
// has none. The end byte is malformed unless the chunks came to the declared size. A 01 block whose first LZMA chunk goes on with the old model stays
// part of the block before it.
class Lzma2BlockScanner {
 public:
  enum class Stop {
    kNeedInput,  // every byte given was walked
    kBlockEnd,   // a block is complete (LastBlock); the bytes after it begin the next
    kEnd,        // the end byte was walked; no block is open any more
    kMalformed,  // a byte that decoding would refuse: walk no further
  };
  struct Block {
    uint64_t packedSize = 0;    // its chunks' bytes, headers included
    uint64_t unpackedSize = 0;  // the sum of its chunks' sizes
  };

  // `unpackSize`: what the whole stream declares; chunks beyond it are malformed.
  void Reset(uint64_t unpackSize);

  // Walks on from where the last call stopped; *used = the bytes walked. Stops
  // just before a byte that is to begin the next block.
  Stop Scan(const uint8_t* in, size_t size, size_t* used);

  // The block that kBlockEnd reported.
  const Block& LastBlock() const { return last_; }
  // The bytes walked and their sizes since the open block began.
  uint64_t OpenPacked() const { return offset_ - blockStart_; }
  uint64_t OpenUnpacked() const { return blockUnpacked_; }

 private:
  enum class Phase { kControl, kHeader, kPayload, kDone };

  bool TakeHeader();  // false: malformed
  void EndBlockAt(uint64_t start, uint64_t unpackedBefore);

  Phase phase_ = Phase::kControl;
  uint8_t control_ = 0;
  uint8_t header_[5] = {};
  size_t headerLen_ = 0, headerNeed_ = 0;
  uint64_t payloadLeft_ = 0;

  uint64_t offset_ = 0;        // bytes walked from the stream's start
  uint64_t totalLeft_ = 0;     // unpacked bytes the stream may still declare
  bool sawChunk_ = false;      // any chunk in the stream yet
  bool haveProps_ = false;     // properties were set somewhere before
  uint64_t blockStart_ = 0;    // where the open block began
  uint64_t blockUnpacked_ = 0;
  // A 01 chunk inside the open block that may begin a block of its own, waiting
  // for the first LZMA chunk after it.
  bool pending_ = false;
  uint64_t pendingStart_ = 0;
  uint64_t pendingUnpacked_ = 0;  // of the open block, before the 01 chunk
  Block last_;
};
