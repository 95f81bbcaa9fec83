// The chunk-header walk of Lzma2BlockScanner.
#include "codec/lzma2_blocks.h"

#include <algorithm>

namespace {

// Walks the stream as a state machine, from control byte to header to payload and back, skipping
// payload bytes by count. Progress stays in members, so the input may be cut anywhere. Scan drives
// the walk, TakeHeader turns a complete header into sizes, and EndBlockAt closes a block. Reset
// must come first: until then the total is zero and every chunk is refused.
constexpr uint8_t kControlEnd = 0x00;
constexpr uint8_t kControlRawReset = 0x01;
constexpr uint8_t kControlRaw = 0x02;
constexpr uint8_t kControlLzma = 0x80;
constexpr uint8_t kControlNewProps = 0xC0;  // state and properties reset
constexpr uint8_t kControlResetAll = 0xE0;  // and the dictionary

}  // namespace

void Lzma2BlockScanner::Reset(uint64_t unpackSize) {
  *this = Lzma2BlockScanner();
  totalLeft_ = unpackSize;
}

// What was counted from `start` on carries over to the new block: with 300 bytes unpacked so far
// and 100 before a pending chunk, the new block begins at 200.
void Lzma2BlockScanner::EndBlockAt(uint64_t start, uint64_t unpackedBefore) {
  last_.packedSize = start - blockStart_;
  last_.unpackedSize = unpackedBefore;
  blockStart_ = start;
  blockUnpacked_ -= unpackedBefore;
  pending_ = false;
}

bool Lzma2BlockScanner::TakeHeader() {
  uint64_t unpacked;
  if (control_ >= kControlLzma) {
    // Sizes are stored minus one: control 0x81 with header bytes 00 0F gives 0x1000F + 1 = 65552.
    unpacked = ((uint64_t{control_ & 0x1Fu} << 16) | (uint64_t{header_[0]} << 8) | header_[1]) + 1;
    payloadLeft_ = ((uint64_t{header_[2]} << 8) | header_[3]) + 1;
    if (control_ >= kControlNewProps) haveProps_ = true;
    if (!haveProps_) return false;
  } else {
    unpacked = ((uint64_t{header_[0]} << 8) | header_[1]) + 1;
    payloadLeft_ = unpacked;
  }
  if (unpacked > totalLeft_) return false;
  totalLeft_ -= unpacked;
  blockUnpacked_ += unpacked;
  phase_ = Phase::kPayload;
  return true;
}

Lzma2BlockScanner::Stop Lzma2BlockScanner::Scan(const uint8_t* in, size_t size, size_t* used) {
  size_t pos = 0;
  Stop stop = Stop::kNeedInput;
  while (pos < size && stop == Stop::kNeedInput) {
    switch (phase_) {
      case Phase::kControl: {
        const uint8_t c = in[pos];
        const bool resetsDictionary = c == kControlRawReset || c >= kControlResetAll;
        if (pending_ && (c == kControlEnd || resetsDictionary || c >= kControlNewProps)) {
          // The 01 block needs nothing from before it: it ends the block before it.
          EndBlockAt(pendingStart_, pendingUnpacked_);
          // The control byte is not consumed, so the next Scan meets it again with pending_
          // cleared. An E0 here therefore ends two blocks in turn: the one before the 01 chunk,
          // then the 01 block.
          stop = Stop::kBlockEnd;
          break;
        }
        if (pending_ && c >= kControlLzma) pending_ = false;  // it goes on with the old model
        if (c == kControlEnd) {
          if (totalLeft_ != 0) {
            stop = Stop::kMalformed;
            break;
          }
          ++pos;
          ++offset_;
          phase_ = Phase::kDone;
          stop = Stop::kEnd;
          break;
        }
        if ((c > kControlRaw && c < kControlLzma) || (!sawChunk_ && !resetsDictionary)) {
          stop = Stop::kMalformed;
          break;
        }
        // Equal offsets mean this chunk already opens the block, at the stream's start or when met
        // again after kBlockEnd; without the test, an E0 would end empty blocks forever.
        if (resetsDictionary && offset_ != blockStart_) {
          if (c >= kControlResetAll) {
            EndBlockAt(offset_, blockUnpacked_);
            stop = Stop::kBlockEnd;
            break;
          }
          pending_ = true;
          pendingStart_ = offset_;
          pendingUnpacked_ = blockUnpacked_;
        }
        sawChunk_ = true;
        control_ = c;
        headerLen_ = 0;
        headerNeed_ = c < kControlLzma ? 2 : (c >= kControlNewProps ? 5 : 4);
        phase_ = Phase::kHeader;
        ++pos;
        ++offset_;
        break;
      }
      case Phase::kHeader: {
        const size_t n = std::min(size - pos, headerNeed_ - headerLen_);
        std::copy(in + pos, in + pos + n, header_ + headerLen_);
        headerLen_ += n;
        pos += n;
        offset_ += n;
        if (headerLen_ == headerNeed_ && !TakeHeader()) stop = Stop::kMalformed;
        break;
      }
      case Phase::kPayload: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - pos, payloadLeft_));
        pos += n;
        offset_ += n;
        payloadLeft_ -= n;
        if (payloadLeft_ == 0) phase_ = Phase::kControl;
        break;
      }
      // Bytes after the end byte are left unwalked and only repeat kEnd.
      case Phase::kDone:
        stop = Stop::kEnd;
        break;
    }
  }
  *used = pos;
  return stop;
}
