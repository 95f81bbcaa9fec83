// Test-side bzip2 helpers: libbz2 as the reference encoder, and the decoders
// driven with their input cut in pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>

#include "codec/block_runner.h"
#include "codec/bzip2_decoder.h"
#include "lzma_fixtures.h"

// A whole bzip2 stream of `data` at `level` (1..9), by libbz2.
Bytes Bzip2Compress(const Bytes& data, int level);

// Initialises `decoder` (Bzip2Decoder or Bzip2ThreadedDecoder) and decodes `stream`.
template <typename Decoder>
DecodeOutcome DecodeBzip2(Decoder& decoder, const Bytes& stream, uint64_t unpackSize,
                          Feeding feeding = {}) {
  const CodecResult init = decoder.Init(nullptr, 0, unpackSize);
  if (init != CodecResult::kOk) return {init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}

inline DecodeOutcome DecodeBzip2(const Bytes& stream, uint64_t unpackSize, Feeding feeding = {}) {
  Bzip2Decoder decoder;
  return DecodeBzip2(decoder, stream, unpackSize, feeding);
}

// Runs jobs only when they are waited for, and claims none is done before: the
// decoder must keep several blocks outstanding and still deliver them in order.
class DeferredRunner final : public BlockRunner {
 public:
  size_t Slots() const override { return 4; }
  void Start(BlockJob& job) override { pending.push_back(&job); }
  bool IsDone(BlockJob&) override { return false; }
  void Wait(BlockJob& job) override {
    // Jobs are waited for in the order started.
    if (pending.empty() || pending.front() != &job) throw std::logic_error("job waited for out of order");
    pending.pop_front();
    job.Run();
  }
  void Discard() override { pending.clear(); }
  MemoryBudget& Budget() override { return ProcessMemoryBudget(); }
  std::deque<BlockJob*> pending;
};
