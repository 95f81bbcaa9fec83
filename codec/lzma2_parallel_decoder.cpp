// The block-parallel LZMA2 decoder: the scanner cuts the input into blocks, each a
// job that a fresh Lzma2Decoder decodes into a buffer of its own; jobs are taken
// in order. What the scanner cannot walk, and all that follows it, goes to one
// Lzma2Decoder on the calling thread, which finds the fault as it would alone, and
// so does a stream of one block; a block whose job failed is decoded again there,
// so its good bytes come out before the fault.
#include "codec/lzma2_parallel_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/memory_budget.h"
#include "codec/block_runner.h"
#include "codec/lzma2_blocks.h"
#include "codec/lzma2_decoder.h"

namespace {

constexpr size_t kDeliverPiece = 1u << 20;  // the sink gets a decoded block in pieces
constexpr uint64_t kModelBytes = 64u << 10;  // a job's decoder besides its window
constexpr uint8_t kEndByte = 0x00;
// Encoders that write blocks for threads cut them at three or four dictionaries,
// 1 MiB at least; a first block still open past eight dictionaries and 4 MiB is
// taken for the whole stream.
constexpr uint64_t kOneBlockDictionaries = 8;
constexpr uint64_t kOneBlockLeast = 4u << 20;

// Counts what the caller's sink took, and keeps its refusal.
class CountingSink final : public IDecodedSink {
 public:
  CountingSink(IDecodedSink& next, uint64_t& delivered, int32_t& status)
      : next_(next), delivered_(delivered), status_(status) {}
  int32_t Put(const uint8_t* data, size_t size) override {
    const int32_t status = next_.Put(data, size);
    if (status != 0) {
      status_ = status;
      return status;
    }
    delivered_ += size;
    return 0;
  }

 private:
  IDecodedSink& next_;
  uint64_t& delivered_;
  int32_t& status_;
};

// Fills a buffer of exactly the block's size.
class BufferSink final : public IDecodedSink {
 public:
  BufferSink(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  int32_t Put(const uint8_t* data, size_t size) override {
    if (size > capacity_ - length_) return 1;  // cannot happen: the decoder stops at the block's size
    std::memcpy(buffer_ + length_, data, size);
    length_ += size;
    return 0;
  }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

// A block alone, as a whole stream, into `sink`: its `size` packed bytes, which
// end with the end byte when `ended`, else the end byte follows them. `last`: the
// block that completes the stream's output, whose last byte waits for the end to
// be read as the stream's own decoder's would.
CodecResult DecodeBlock(uint8_t dictionaryCode, uint64_t unpacked, const uint8_t* packed, size_t size, bool ended,
                        bool last, IDecodedSink& sink) {
  Lzma2Decoder decoder;
  CodecResult r = decoder.Init(&dictionaryCode, 1, unpacked);
  if (r != CodecResult::kOk) return r;
  if (!last) decoder.SetMoreFollows();
  size_t used = 0;
  r = decoder.Decode(packed, size, &used, ended, sink);
  if (r == CodecResult::kOk && !ended && used == size) {
    size_t endUsed = 0;
    r = decoder.Decode(&kEndByte, 1, &endUsed, true, sink);
    used += endUsed;
    ++size;
  }
  if (r == CodecResult::kOk && (!decoder.IsFinished() || used != size)) r = CodecResult::kCorrupt;
  return r;
}

struct Lzma2BlockJob final : BlockJob {
  uint8_t dictionaryCode = 0;
  std::vector<uint8_t> packed;  // the block's chunks
  bool ended = false;           // ...with the stream's end byte after them
  uint64_t unpacked = 0;
  bool last = false;   // the block that completes the stream's output
  uint64_t bytes = 0;  // held against the budget while outstanding
  std::unique_ptr<uint8_t[]> output;
  CodecResult status = CodecResult::kOk;

  CodecResult Decode(IDecodedSink& sink) const {
    return DecodeBlock(dictionaryCode, unpacked, packed.data(), packed.size(), ended, last, sink);
  }
  void Run() override {
    BufferSink sink(output.get(), static_cast<size_t>(unpacked));
    status = Decode(sink);
  }
  // Takes the block's bytes and its output buffer; false when memory is short.
  bool Prepare(const std::vector<uint8_t>& open, size_t packedSize, bool endWalked) {
    try {
      packed.assign(open.begin(), open.begin() + packedSize);
      ended = endWalked;
    } catch (const std::bad_alloc&) {
      Clear();
      return false;
    }
    output.reset(new (std::nothrow) uint8_t[static_cast<size_t>(unpacked)]);
    if (!output) Clear();
    return output != nullptr;
  }
  void Clear() {
    std::vector<uint8_t>().swap(packed);
    output.reset();
    status = CodecResult::kOk;
  }
};

}  // namespace

struct Lzma2ParallelDecoder::State {
  BlockRunner* runner = nullptr;
  // Held: the outstanding jobs' bytes (inFlight), and room for the open block.
  MemoryTicket memory{ProcessMemoryBudget()};
  Lzma2BlockScanner scanner;
  uint8_t dictionaryCode = 0;
  uint32_t dictionary = 0;
  uint64_t unpackSize = 0;
  // A ring of `slots` jobs; [head, head + count) are outstanding, oldest first.
  std::unique_ptr<Lzma2BlockJob[]> jobs;
  size_t slots = 0, head = 0, count = 0;
  uint64_t inFlight = 0;  // bytes the outstanding jobs hold
  // The bytes walked since the open block began; the first `openEarlier` of them
  // came in earlier Decode calls, the rest in this one.
  std::vector<uint8_t> open;
  size_t openEarlier = 0;
  std::unique_ptr<Lzma2Decoder> serial;
  uint64_t delivered = 0;
  uint64_t submitted = 0;  // the unpacked bytes of the blocks started
  // A block has ended and gone on its way (none is empty): there is more than one.
  bool Split() const { return submitted != 0; }
  int32_t sinkStatus = 0;
  bool ready = false;
  bool finished = false;
  CodecResult failure = CodecResult::kOk;

  Lzma2BlockJob& Outstanding(size_t i) { return jobs[(head + i) % slots]; }
  uint64_t JobBytes(uint64_t packedSize, uint64_t unpacked) const {
    return packedSize + 1 + unpacked + std::min<uint64_t>(dictionary, unpacked) + kModelBytes;
  }
  uint64_t LargestJob() const { return memory.Budget().Limit() / 2; }
  uint64_t OneBlockBound() const { return std::max<uint64_t>(kOneBlockDictionaries * uint64_t{dictionary}, kOneBlockLeast); }
  void DropAll();
  CodecResult MakeRoom(uint64_t bytes, bool needSlot, IDecodedSink& sink, bool* fits);
  CodecResult TakeOldest(IDecodedSink& sink);
  CodecResult TakeAll(IDecodedSink& sink);
  CodecResult GoSerial(IDecodedSink& sink);
  CodecResult Submit(uint64_t packedSize, uint64_t unpacked, bool endWalked, IDecodedSink& sink);
  CodecResult Walk(const uint8_t* in, size_t inSize, size_t* pos, bool inputEnd, IDecodedSink& sink);
  CodecResult FeedSerial(const uint8_t* in, size_t inSize, size_t* pos, bool inputEnd, IDecodedSink& sink);
  // The first `size` bytes walked are a block that is on its way.
  void DropOpen(size_t size) {
    open.erase(open.begin(), open.begin() + size);
    openEarlier = openEarlier > size ? openEarlier - size : 0;
  }
};

void Lzma2ParallelDecoder::State::DropAll() {
  if (runner) runner->Discard();
  for (size_t i = 0; i < count; ++i) {
    Outstanding(i).inRunner = false;
    Outstanding(i).Clear();
  }
  head = count = 0;
  inFlight = 0;
  memory.Resize(0);
}

CodecResult Lzma2ParallelDecoder::State::TakeOldest(IDecodedSink& sink) {
  Lzma2BlockJob& job = Outstanding(0);
  if (job.inRunner) runner->Wait(job);
  job.inRunner = false;
  CodecResult r = job.status;
  if (r == CodecResult::kOk) {
    for (size_t done = 0; done < job.unpacked && r == CodecResult::kOk;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kDeliverPiece, job.unpacked - done));
      if (sink.Put(job.output.get() + done, n) != 0) r = CodecResult::kSinkFailed;
      done += n;
    }
  } else {
    // Here, as alone: the same bytes up to the same fault; or, when a worker was
    // short of memory, the whole block with its buffer given back first.
    job.output.reset();
    r = job.Decode(sink);
  }
  inFlight -= job.bytes;
  job.Clear();
  head = (head + 1) % slots;
  --count;
  return r;
}

CodecResult Lzma2ParallelDecoder::State::TakeAll(IDecodedSink& sink) {
  while (count > 0) {
    const CodecResult r = TakeOldest(sink);
    if (r != CodecResult::kOk) return r;
  }
  return CodecResult::kOk;
}

// Holds room for the outstanding jobs and `bytes` more (and a free slot when
// `needSlot`), taking the oldest jobs while there is not; *fits false when there
// is not even with no job outstanding.
CodecResult Lzma2ParallelDecoder::State::MakeRoom(uint64_t bytes, bool needSlot, IDecodedSink& sink, bool* fits) {
  for (;;) {
    *fits = (!needSlot || count < slots) && memory.Resize(inFlight + bytes);
    if (*fits || count == 0) return CodecResult::kOk;
    const CodecResult r = TakeOldest(sink);
    if (r != CodecResult::kOk) return r;
  }
}

CodecResult Lzma2ParallelDecoder::State::GoSerial(IDecodedSink& sink) {
  const CodecResult r = TakeAll(sink);
  if (r != CodecResult::kOk) return r;
  memory.Resize(0);  // the rest is the calling thread's own work
  serial.reset(new (std::nothrow) Lzma2Decoder);
  if (!serial) return CodecResult::kOutOfMemory;
  return serial->Init(&dictionaryCode, 1, unpackSize - delivered);
}

CodecResult Lzma2ParallelDecoder::State::Submit(uint64_t packedSize, uint64_t unpacked, bool endWalked,
                                                IDecodedSink& sink) {
  const bool last = submitted + unpacked == unpackSize;
  // Chunks after the whole output are damage: the decoder alone takes the stream
  // from this block on and yields what it would.
  if (last && !endWalked) return GoSerial(sink);
  submitted += unpacked;
  const uint64_t bytes = JobBytes(packedSize, unpacked);
  if (bytes > LargestJob()) return GoSerial(sink);
  bool fits = false;
  CodecResult r = MakeRoom(bytes, true, sink, &fits);
  if (r != CodecResult::kOk) return r;
  const size_t size = static_cast<size_t>(packedSize);
  if (!fits) {
    // Other work holds the budget: the block is this thread's, and the next may fit.
    r = DecodeBlock(dictionaryCode, unpacked, open.data(), size, endWalked, last, sink);
    DropOpen(size);
    return r;
  }
  Lzma2BlockJob& job = Outstanding(count);
  job.dictionaryCode = dictionaryCode;
  job.unpacked = unpacked;
  job.last = last;
  if (!job.Prepare(open, size, endWalked)) {
    // Short of memory: the jobs in flight give theirs back; else this thread decodes.
    r = TakeAll(sink);
    if (r != CodecResult::kOk) return r;
    if (!job.Prepare(open, size, endWalked)) return GoSerial(sink);
  }
  DropOpen(size);
  job.bytes = bytes;
  inFlight += bytes;
  ++count;
  job.inRunner = true;
  runner->Start(job);
  return CodecResult::kOk;
}

// Walks the input into blocks and starts them, taking finished ones on the way,
// until the input is used, the stream ended, or the rest is for `serial`.
CodecResult Lzma2ParallelDecoder::State::Walk(const uint8_t* in, size_t inSize, size_t* pos, bool inputEnd,
                                              IDecodedSink& sink) {
  while (!serial && !finished) {
    while (count > 0 && runner->IsDone(Outstanding(0))) {
      const CodecResult r = TakeOldest(sink);
      if (r != CodecResult::kOk) return r;
    }
    if (*pos == inSize) {
      // The stream stops without its end byte: the decoder alone judges that.
      return inputEnd ? GoSerial(sink) : CodecResult::kOk;
    }
    size_t used = 0;
    const Lzma2BlockScanner::Stop stop = scanner.Scan(in + *pos, inSize - *pos, &used);
    try {
      open.insert(open.end(), in + *pos, in + *pos + used);
    } catch (const std::bad_alloc&) {
      return GoSerial(sink);  // those bytes go to it from the input itself
    }
    *pos += used;
    CodecResult r = CodecResult::kOk;
    switch (stop) {
      case Lzma2BlockScanner::Stop::kNeedInput: {
        // A first block still open far beyond the blocks encoders cut for threads
        // (a few dictionaries each) is the whole stream or nearly: reading it ahead
        // would only put off its decoding, which is this thread's anyway.
        if (!Split() && scanner.OpenUnpacked() > OneBlockBound()) {
          r = GoSerial(sink);
          break;
        }
        // The bytes read ahead count: room is held for the open block as it grows.
        const uint64_t bytes = JobBytes(scanner.OpenPacked(), scanner.OpenUnpacked());
        bool fits = false;
        if (bytes <= LargestJob()) r = MakeRoom(bytes, false, sink, &fits);
        if (r == CodecResult::kOk && !fits) r = GoSerial(sink);
        break;
      }
      case Lzma2BlockScanner::Stop::kBlockEnd:
        r = Submit(scanner.LastBlock().packedSize, scanner.LastBlock().unpackedSize, false, sink);
        break;
      case Lzma2BlockScanner::Stop::kEnd:
        // A stream of one block is decoded here, as it would be alone.
        if (!Split()) {
          r = GoSerial(sink);
          break;
        }
        r = Submit(open.size(), scanner.OpenUnpacked(), true, sink);
        if (r == CodecResult::kOk && !serial) r = TakeAll(sink);
        if (r == CodecResult::kOk && !serial) {
          finished = true;
          memory.Resize(0);
        }
        break;
      case Lzma2BlockScanner::Stop::kMalformed:
        r = GoSerial(sink);
        break;
    }
    if (r != CodecResult::kOk) return r;
  }
  return CodecResult::kOk;
}

// Gives `serial` the bytes walked but not decoded, then the input: the bytes of
// earlier calls in one piece (what the decoder yields does not depend on how its
// input is cut), then this call's bytes from the input itself, so that *pos counts
// what it took.
CodecResult Lzma2ParallelDecoder::State::FeedSerial(const uint8_t* in, size_t inSize, size_t* pos, bool inputEnd,
                                                    IDecodedSink& sink) {
  if (!open.empty()) {
    if (openEarlier != 0) {
      size_t used = 0;
      const CodecResult r = serial->Decode(open.data(), openEarlier, &used, false, sink);
      if (r != CodecResult::kOk) return r;
    }
    *pos -= open.size() - openEarlier;  // REQUIRES: those bytes are the ones just before *pos in `in`
    std::vector<uint8_t>().swap(open);
    openEarlier = 0;
  }
  if (serial->IsFinished()) return CodecResult::kOk;
  size_t used = 0;
  const CodecResult r = serial->Decode(in + *pos, inSize - *pos, &used, inputEnd, sink);
  *pos += used;
  return r;
}

Lzma2ParallelDecoder::Lzma2ParallelDecoder() : s_(new (std::nothrow) State) {}

Lzma2ParallelDecoder::~Lzma2ParallelDecoder() {
  if (s_) s_->DropAll();
  delete s_;
}

void Lzma2ParallelDecoder::SetBlockRunner(BlockRunner* runner) {
  if (!s_) return;
  s_->DropAll();  // with the runner that has them
  s_->ready = false;
  s_->runner = runner;
  if (runner) s_->memory.Rebind(runner->Budget());
}

CodecResult Lzma2ParallelDecoder::Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
  if (!s_) return CodecResult::kOutOfMemory;
  State& s = *s_;
  s.DropAll();
  s.ready = false;
  if (propsSize < 1 || props[0] > kLzma2MaxDictionaryCode) return CodecResult::kUnsupported;
  s.dictionaryCode = props[0];
  s.dictionary = Lzma2DictionarySize(props[0]);
  s.unpackSize = unpackSize;
  s.scanner.Reset(unpackSize);
  std::vector<uint8_t>().swap(s.open);
  s.openEarlier = 0;
  s.serial.reset();
  s.delivered = 0;
  s.submitted = 0;
  s.sinkStatus = 0;
  s.finished = false;
  s.failure = CodecResult::kOk;
  if (s.runner) {
    const size_t slots = std::max<size_t>(1, s.runner->Slots());
    if (s.slots != slots) {
      s.jobs.reset(new (std::nothrow) Lzma2BlockJob[slots]);
      s.slots = s.jobs ? slots : 0;
      if (!s.jobs) return CodecResult::kOutOfMemory;
    }
  } else {
    s.serial.reset(new (std::nothrow) Lzma2Decoder);
    if (!s.serial) return CodecResult::kOutOfMemory;
    const CodecResult r = s.serial->Init(props, propsSize, unpackSize);
    if (r != CodecResult::kOk) return r;
  }
  s.ready = true;
  return CodecResult::kOk;
}

CodecResult Lzma2ParallelDecoder::Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                                         IDecodedSink& sink) {
  *inUsed = 0;
  if (!s_ || !s_->ready) return CodecResult::kUnsupported;
  State& s = *s_;
  if (s.failure != CodecResult::kOk) return s.failure;
  CountingSink counted(sink, s.delivered, s.sinkStatus);
  size_t pos = 0;
  CodecResult r = s.Walk(in, inSize, &pos, inputEnd, counted);
  if (r == CodecResult::kOk && s.serial) r = s.FeedSerial(in, inSize, &pos, inputEnd, counted);
  if (r == CodecResult::kOk && !s.serial) s.openEarlier = s.open.size();
  *inUsed = pos;
  if (r != CodecResult::kOk) {
    s.DropAll();
    s.failure = r;
  }
  return r;
}

bool Lzma2ParallelDecoder::IsFinished() const {
  return s_ && s_->ready && (s_->finished || (s_->serial && s_->serial->IsFinished()));
}

uint64_t Lzma2ParallelDecoder::UnpackedSoFar() const { return s_ ? s_->delivered : 0; }

int32_t Lzma2ParallelDecoder::SinkStatus() const { return s_ ? s_->sinkStatus : 0; }
