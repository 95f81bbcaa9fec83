// The bzip2 stream decoder: jobs from the framer decoded by the runner, then taken
// in order: run expansion, block and stream CRCs, output to the sink.
#include "codec/bzip2_decoder.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codec/block_runner.h"
#include "codec/bzip2_crc.h"
#include "codec/bzip2_framer.h"
#include "codec/bzip2_job.h"
#include "codec/bzip2_run_expander.h"

namespace {

// Input is handed to the framer in pieces of at most this size, so that it holds
// little more than the blocks in flight whatever the caller passes at once.
constexpr size_t kFeedChunk = 1u << 20;
constexpr size_t kOutputChunk = 1u << 20;
constexpr uint32_t kLargestBlock = Bzip2Job::kLargestBlock;

}  // namespace

// Run fills the job ring at its tail from the framer, and TakeOldest empties it at the head, so
// bytes and CRCs follow stream order whatever order the runner finishes blocks in.
struct Bzip2Decoder::State {
  InlineBlockRunner inlineRunner;
  BlockRunner* runner = &inlineRunner;
  Bzip2Framer framer;
  // A ring of `slots` jobs; [head, head + count) are outstanding, oldest first.
  std::unique_ptr<Bzip2Job[]> jobs;
  size_t slots = 0, head = 0, count = 0;
  Bzip2RunExpander expander;
  std::unique_ptr<uint8_t[]> out;
  size_t outCapacity = 0, outLen = 0;
  uint32_t streamCrc = 0;
  // Caps a job's maxBlockSize by the unpack size: for 1000 bytes Init sets 1000 + 250 + 1 = 1251,
  // as a longer block would overrun the output anyway.
  uint32_t blockCap = kLargestBlock;
  uint64_t unpackSize = 0;
  uint64_t delivered = 0;
  int32_t sinkStatus = 0;
  bool ready = false;
  bool endGiven = false;
  bool finished = false;
  CodecResult failure = CodecResult::kOk;

  Bzip2Job& Outstanding(size_t i) { return jobs[(head + i) % slots]; }
  void Pop();
  void WaitFor(Bzip2Job& job) {
    if (job.inRunner) runner->Wait(job);
    job.inRunner = false;
  }
  void DropAll();
  CodecResult Deliver(IDecodedSink& sink);
  CodecResult TakeOldest(IDecodedSink& sink);
  CodecResult TakeBlock(Bzip2Job& job, IDecodedSink& sink);
  CodecResult Run(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd, IDecodedSink& sink);
};

void Bzip2Decoder::State::Pop() {
  head = (head + 1) % slots;
  --count;
  framer.Release(count > 0 ? Outstanding(0).bodyStart : UINT64_MAX);
}

void Bzip2Decoder::State::DropAll() {
  // Discard comes first: once it returns no job is running, so the ring slots can be reused.
  runner->Discard();
  for (size_t i = 0; i < count; ++i) Outstanding(i).inRunner = false;
  head = 0;
  count = 0;
  framer.Release(UINT64_MAX);
}

CodecResult Bzip2Decoder::State::Deliver(IDecodedSink& sink) {
  if (outLen == 0) return CodecResult::kOk;
  sinkStatus = sink.Put(out.get(), outLen);
  if (sinkStatus != 0) return CodecResult::kSinkFailed;
  delivered += outLen;
  outLen = 0;
  return CodecResult::kOk;
}

CodecResult Bzip2Decoder::State::TakeBlock(Bzip2Job& job, IDecodedSink& sink) {
  WaitFor(job);
  switch (job.status) {
    case Bzip2BlockStatus::kOk: break;
    case Bzip2BlockStatus::kTruncated:
      // Without a known end there is no guessed boundary to blame, so running out of bits is
      // damage.
      if (!job.endKnown) return CodecResult::kCorrupt;
      // What looked like the next magic was inside this body.
      framer.Restart(job);
      // Younger jobs were framed from the false boundary, so they go too. Nothing of this block
      // has reached `out` or the stream CRC yet, and kOk lets Run ask the framer again.
      DropAll();
      return CodecResult::kOk;
    case Bzip2BlockStatus::kRandomised: return CodecResult::kUnsupported;
    case Bzip2BlockStatus::kOutOfMemory: return CodecResult::kOutOfMemory;
    case Bzip2BlockStatus::kCorrupt: return CodecResult::kCorrupt;
  }
  const uint64_t used = job.decoder.BitsUsed();
  if (job.endKnown) {
    // The body must stop exactly where the next magic was found; bits left between the two are
    // damage.
    if (used != job.bitCount) return CodecResult::kCorrupt;
  } else {
    framer.Resume(job.bodyStart + used);
  }
  expander.Start(job.decoder.Output(), job.decoder.OutputSize());
  uint32_t crc = kBzip2CrcInit;
  while (!expander.Done()) {
    // Flushing a full buffer leaves Expand at least one byte of room. The sink can thus receive
    // part of a block before its CRC is compared.
    if (outLen == outCapacity) {
      const CodecResult r = Deliver(sink);
      if (r != CodecResult::kOk) return r;
    }
    const size_t n = expander.Expand(out.get() + outLen, outCapacity - outLen);
    crc = Bzip2CrcUpdate(crc, out.get() + outLen, n);
    // The test below keeps delivered + outLen within unpackSize, so its subtraction cannot wrap;
    // with UINT64_MAX, the unknown size, it does not trigger.
    outLen += n;
    // Seen here, not when delivered, so that how the input was cut cannot matter.
    if (outLen > unpackSize - delivered) return CodecResult::kCorrupt;
  }
  if (Bzip2CrcFinish(crc) != job.storedCrc) return CodecResult::kCorrupt;
  streamCrc = Bzip2CombineCrc(streamCrc, job.storedCrc);
  Pop();
  return CodecResult::kOk;
}

CodecResult Bzip2Decoder::State::TakeOldest(IDecodedSink& sink) {
  Bzip2Job& job = Outstanding(0);
  if (job.kind == Bzip2Job::Kind::kBlock) return TakeBlock(job, sink);
  // The CRC folded from the blocks must match the stored one; zero then starts a stream that
  // follows directly.
  if (job.storedCrc != streamCrc) return CodecResult::kCorrupt;
  streamCrc = 0;
  Pop();
  return CodecResult::kOk;
}

CodecResult Bzip2Decoder::State::Run(const uint8_t* in, size_t inSize, size_t* inUsed,
                                     bool inputEnd, IDecodedSink& sink) {
  size_t pos = 0;
  CodecResult r = CodecResult::kOk;
  for (;;) {
    // Stays kJob when the ring is already full, which makes `hungry` false. With an empty ring
    // Next is called at least once, so the count == 0 branch sees a real answer.
    Bzip2Framer::Step step = Bzip2Framer::Step::kJob;
    while (count < slots) {
      // The first free slot, counted in only once Next has filled it: with 4 slots, head 3 and
      // count 2 it is (3 + 2) % 4 = 1.
      Bzip2Job& job = Outstanding(count);
      step = framer.Next(job);
      if (step != Bzip2Framer::Step::kJob) break;
      ++count;
      if (job.kind == Bzip2Job::Kind::kBlock) {
        job.maxBlockSize = std::min(job.maxBlockSize, blockCap);
        job.inRunner = true;
        runner->Start(job);
      }
    }
    const bool hungry = count < slots && step == Bzip2Framer::Step::kNeedInput;
    if (hungry && pos < inSize) {
      const size_t n = std::min(kFeedChunk, inSize - pos);
      if (!framer.Append(in + pos, n)) {
        r = CodecResult::kOutOfMemory;
        break;
      }
      pos += n;
      continue;
    }
    // Reached with all of `in` appended. The framer is told once, then asked again, as knowing the
    // end may let it frame what it held back.
    if (hungry && inputEnd && !endGiven) {
      framer.EndInput();
      endGiven = true;
      continue;
    }
    if (count == 0) {
      if (step == Bzip2Framer::Step::kDone) {
        if (unpackSize != UINT64_MAX && delivered + outLen != unpackSize)
          r = CodecResult::kCorrupt;
        else
          finished = true;
      } else if (step == Bzip2Framer::Step::kOutOfMemory) {
        r = CodecResult::kOutOfMemory;
      } else if (step != Bzip2Framer::Step::kNeedInput) {
        r = CodecResult::kCorrupt;
      }
      break;
    }
    // The oldest job's turn; while more input can keep the runner busy, it is
    // not waited for.
    Bzip2Job& oldest = Outstanding(0);
    // Jobs of the other kind were not started, so IsDone is asked about blocks only. When `hungry`
    // is false, TakeOldest waits for the block instead.
    if (hungry && oldest.kind == Bzip2Job::Kind::kBlock && !runner->IsDone(oldest)) break;
    r = TakeOldest(sink);
    if (r != CodecResult::kOk) break;
  }
  *inUsed = pos;
  return r;
}

Bzip2Decoder::Bzip2Decoder() : s_(new (std::nothrow) State) {}

Bzip2Decoder::~Bzip2Decoder() {
  // A running job still uses memory inside State, so it must be over before the delete.
  if (s_) s_->DropAll();
  delete s_;
}

void Bzip2Decoder::SetBlockRunner(BlockRunner* runner) {
  if (!s_) return;
  s_->DropAll();  // with the runner that has them
  // The ring was sized for the old runner's Slots(), so Init has to run again before Decode.
  s_->ready = false;
  s_->runner = runner ? runner : &s_->inlineRunner;
}

CodecResult Bzip2Decoder::Init(const uint8_t* /*props*/, size_t propsSize, uint64_t unpackSize) {
  if (!s_) return CodecResult::kOutOfMemory;
  State& s = *s_;
  s.DropAll();
  s.ready = false;
  if (propsSize != 0) return CodecResult::kUnsupported;
  const size_t slots = std::max<size_t>(1, s.runner->Slots());
  if (s.slots != slots) {
    s.jobs.reset(new (std::nothrow) Bzip2Job[slots]);
    // Zero after a failed allocation makes a later Init try again rather than keep a null ring.
    s.slots = s.jobs ? slots : 0;
    if (!s.jobs) return CodecResult::kOutOfMemory;
  }
  // Size 0 still gets one byte, so that a block yielding output is expanded and caught by the size
  // check.
  const size_t outCapacity = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(kOutputChunk, unpackSize)));
  if (s.outCapacity != outCapacity) {
    s.out.reset(new (std::nothrow) uint8_t[outCapacity]);
    s.outCapacity = s.out ? outCapacity : 0;
    if (!s.out) return CodecResult::kOutOfMemory;
  }
  // A block's bytes before run expansion are at most 5 for every 4 it expands to.
  s.blockCap = unpackSize >= kLargestBlock ? kLargestBlock
                                           : static_cast<uint32_t>(unpackSize + unpackSize / 4 + 1);
  s.framer.Reset();
  s.outLen = 0;
  s.streamCrc = 0;
  s.unpackSize = unpackSize;
  s.delivered = 0;
  s.sinkStatus = 0;
  s.endGiven = false;
  s.finished = false;
  s.failure = CodecResult::kOk;
  s.ready = true;
  return CodecResult::kOk;
}

CodecResult Bzip2Decoder::Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                                 IDecodedSink& sink) {
  *inUsed = 0;
  if (!s_ || !s_->ready) return CodecResult::kUnsupported;
  State& s = *s_;
  if (s.failure != CodecResult::kOk) return s.failure;
  if (s.finished && s.outLen == 0) return CodecResult::kOk;
  CodecResult r = s.Run(in, inSize, inUsed, inputEnd, sink);
  if (r == CodecResult::kOk) r = s.Deliver(sink);
  if (r != CodecResult::kOk) {
    s.failure = r;
    // Run may have set this just before the last Deliver failed.
    s.finished = false;
  }
  return r;
}

bool Bzip2Decoder::IsFinished() const { return s_ && s_->ready && s_->finished && s_->outLen == 0; }

uint64_t Bzip2Decoder::UnpackedSoFar() const { return s_ ? s_->delivered : 0; }

int32_t Bzip2Decoder::SinkStatus() const { return s_ ? s_->sinkStatus : 0; }
