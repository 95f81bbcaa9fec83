// Decoding beside the writer: the block queue between a folder's decoder and its
// writer, and the same blocks when both run on the caller's thread.
#include "archive/output_handoff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "archive/stream_helpers.h"
#include "base/exceptions.h"

HRESULT COutputHandoff::Start(DecodeFn decode, bool beside) {
  decode_ = std::move(decode);
  try {
    // Not cleared: the system hands out pages as the decoder first writes them.
    blocks_.resize(beside ? kBlocksAhead : 1);
    for (std::unique_ptr<uint8_t[]>& block : blocks_) block.reset(new uint8_t[kBlockBytes]);
    sizes_.assign(blocks_.size(), 0);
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
    const size_t n = std::min<size_t>(size - done, kBlockBytes - owner_.filling_);
    std::memcpy(owner_.blocks_[owner_.fill_].get() + owner_.filling_, bytes + done, n);
    owner_.filling_ += n;
    done += static_cast<uint32_t>(n);
    if (owner_.filling_ == kBlockBytes && !owner_.Publish()) {
      if (processedSize) *processedSize = done;
      return E_ABORT;  // the writer has gone; its own status is the result
    }
  }
  if (processedSize) *processedSize = size;
  return S_OK;
}

bool COutputHandoff::Publish() {
  if (!beside_) {
    inlineStatus_ = Take(blocks_[0].get(), filling_, inlineOut_, inlineProgress_);
    filling_ = 0;
    return inlineStatus_ == S_OK;
  }
  std::unique_lock<std::mutex> hold(mutex_);
  sizes_[fill_] = filling_;
  ++queued_;
  changed_.notify_all();
  changed_.wait(hold, [&] { return writerGone_ || queued_ < blocks_.size(); });
  if (writerGone_) return false;
  fill_ = (fill_ + 1) % blocks_.size();
  filling_ = 0;
  return true;
}

void COutputHandoff::Finish(HRESULT status) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Publish left room for the block being filled.
  if (filling_ != 0 && !writerGone_) {
    sizes_[fill_] = filling_;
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
  if (!beside_) {
    inlineOut_ = out;
    inlineProgress_ = progress;
    const HRESULT status = decode_(&sink_);
    if (inlineStatus_ != S_OK) return inlineStatus_;
    if (filling_ != 0) RETURN_IF_FAILED(Take(blocks_[0].get(), filling_, out, progress));
    return status;
  }
  HRESULT status = S_OK;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [&] { return queued_ != 0 || finished_; });
    if (queued_ == 0) {
      status = decodeStatus_;
      break;
    }
    const size_t at = head_;
    hold.unlock();
    status = Take(blocks_[at].get(), sizes_[at], out, progress);
    hold.lock();
    head_ = (head_ + 1) % blocks_.size();
    --queued_;
    changed_.notify_all();
    if (status != S_OK) break;
  }
  hold.unlock();
  Cancel();
  blocks_.clear();  // a handoff kept for its folder's run holds no memory after it
  return status;
}

void COutputHandoff::Cancel() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    writerGone_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}
