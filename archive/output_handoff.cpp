// Decoding beside the writer: the block queue between a folder's decoder and its
// writer, and the same blocks when both run on the caller's thread.
#include "archive/output_handoff.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "archive/stream_helpers.h"
#include "base/exceptions.h"

namespace {

// A decoder waiting for a block looks again this often whether the budget has
// room for a new one (other work gives memory back without telling it).
constexpr std::chrono::milliseconds kRoomPoll{20};

}  // namespace

HRESULT COutputHandoff::Start(DecodeFn decode, bool beside) {
  decode_ = std::move(decode);
  try {
    // Not cleared: the system hands out pages as the decoder first writes them.
    filling_.reset(new uint8_t[kBlockBytes]);
    blocks_ = 1;
    if (beside) {
      ring_.resize(kMostBlocks);
      spare_.reserve(kMostBlocks);  // so that giving a block back never allocates
    }
  } catch (const CNewException&) {
    return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!beside) return S_OK;
  beside_ = true;  // before the worker reads it
  try {
    worker_ = std::thread([this] { Finish(decode_(&sink_)); });
  } catch (const std::system_error&) {
    beside_ = false;  // no thread: the decoder runs within Deliver
  }
  return S_OK;
}

HRESULT COutputHandoff::CBlockSink::Write(const void* data, uint32_t size, uint32_t* processedSize) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done != size) {
    if (!owner_.filling_) break;  // the writer went while the decoder waited for a block
    const size_t n = std::min<size_t>(size - done, kBlockBytes - owner_.filled_);
    std::memcpy(owner_.filling_.get() + owner_.filled_, bytes + done, n);
    owner_.filled_ += n;
    done += static_cast<uint32_t>(n);
    if (owner_.filled_ == kBlockBytes && !owner_.Publish()) {
      if (processedSize) *processedSize = done;
      return E_ABORT;  // the writer has gone; its own status is the result
    }
  }
  if (processedSize) *processedSize = done;
  return done == size ? S_OK : E_ABORT;
}

bool COutputHandoff::GrowLocked() {
  if (cannotGrow_ || blocks_ >= (delivering_ ? kBlocksBesideWriter : kMostBlocks) || !memory_.Add(kBlockBytes))
    return false;
  filling_.reset(new (std::nothrow) uint8_t[kBlockBytes]);
  if (!filling_) {
    memory_.Resize(memory_.Held() - kBlockBytes);
    cannotGrow_ = true;  // the address space is short: the blocks made serve
    return false;
  }
  ++blocks_;
  return true;
}

bool COutputHandoff::Publish() {
  if (!beside_) {
    inlineStatus_ = Take(filling_.get(), filled_, inlineOut_, inlineProgress_);
    filled_ = 0;
    return inlineStatus_ == S_OK;
  }
  std::unique_lock<std::mutex> hold(mutex_);
  // queued_ < blocks_ <= kMostBlocks: the decoder's block is not in the ring.
  ring_[(head_ + queued_) % kMostBlocks] = {std::move(filling_), filled_};
  ++queued_;
  filled_ = 0;
  changed_.notify_all();
  for (;;) {
    if (writerGone_) return false;
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
      return true;
    }
    if (GrowLocked()) return true;
    // The writer gives a block back once it takes one: one at least is queued.
    changed_.wait_for(hold, kRoomPoll);
  }
}

void COutputHandoff::Finish(HRESULT status) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (filled_ != 0 && !writerGone_) {
    ring_[(head_ + queued_) % kMostBlocks] = {std::move(filling_), filled_};
    ++queued_;
  }
  decodeStatus_ = status;
  finished_ = true;
  changed_.notify_all();
}

HRESULT COutputHandoff::Take(const uint8_t* block, size_t size, IOutputStream* out, IProgressSink* progress) {
  RETURN_IF_FAILED(WriteAll(out, block, size));
  taken_ += size;
  return progress ? progress->ReportProgress(nullptr, &taken_) : S_OK;
}

HRESULT COutputHandoff::Deliver(IOutputStream* out, IProgressSink* progress) {
  HRESULT status = S_OK;
  if (!beside_) {
    inlineOut_ = out;
    inlineProgress_ = progress;
    status = decode_(&sink_);
    if (inlineStatus_ != S_OK) {
      status = inlineStatus_;
    } else if (filled_ != 0) {
      const HRESULT last = Take(filling_.get(), filled_, out, progress);
      if (last != S_OK) status = last;
    }
    Cancel();
    return status;
  }
  std::unique_lock<std::mutex> hold(mutex_);
  delivering_ = true;
  for (;;) {
    changed_.wait(hold, [&] { return queued_ != 0 || finished_; });
    if (queued_ == 0) {
      status = decodeStatus_;
      break;
    }
    Queued& next = ring_[head_];
    hold.unlock();
    status = Take(next.data.get(), next.size, out, progress);
    hold.lock();
    spare_.push_back(std::move(next.data));
    head_ = (head_ + 1) % kMostBlocks;
    --queued_;
    changed_.notify_all();
    if (status != S_OK) break;
  }
  hold.unlock();
  Cancel();
  return status;
}

void COutputHandoff::Cancel() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    writerGone_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  // A handoff kept for its folder's run holds no memory after it.
  filling_.reset();
  std::vector<Queued>().swap(ring_);
  std::vector<Block>().swap(spare_);
  blocks_ = 0;
  memory_.Resize(0);
}
