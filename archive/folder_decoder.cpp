// Running one folder: the coder chain with every coder in front of the last on a
// worker thread, joined by pipes; the last coder on the caller's thread writing the
// folder's output.
#include "archive/folder_decoder.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "archive/coder_chain.h"
#include "archive/packed_stream_view.h"
#include "archive/stream_pipe.h"
#include "archive/uncounted.h"
#include "base/exceptions.h"

namespace {

// Each pipe holds this much decoded data between two coders.
constexpr size_t kPipeCapacity = 1u << 20;

// Remembers an E_ABORT from the caller's output or progress sink, whichever thread
// saw it, so that it wins over every other result of the folder.
class CAbortWatch {
 public:
  HRESULT Note(HRESULT status) {
    if (status == E_ABORT) aborted_.store(true);
    return status;
  }
  bool Aborted() const { return aborted_.load(); }

 private:
  std::atomic<bool> aborted_{false};
};

// The caller's output stream, watched. Lives on the stack of DecodeFolder, which
// outlasts every coder, so it does not count references.
class CWatchedOutput final : public CUncounted<IOutputStream> {
 public:
  CWatchedOutput(IOutputStream* out, CAbortWatch& watch)
      : CUncounted(kIID_IOutputStream), out_(out), watch_(watch) {}
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override {
    return watch_.Note(out_->Write(data, size, processedSize));
  }

 private:
  IOutputStream* out_;
  CAbortWatch& watch_;
};

// The caller's progress sink, watched; adds the packed bytes read so far.
class CWatchedProgress final : public CUncounted<IProgressSink> {
 public:
  CWatchedProgress(IProgressSink* progress, const CPackedStreamView& view, CAbortWatch& watch)
      : CUncounted(kIID_IProgressSink), progress_(progress), view_(view), watch_(watch) {}
  HRESULT ReportProgress(const uint64_t*, const uint64_t* unpacked) override {
    const uint64_t packed = view_.BytesRead();
    return watch_.Note(progress_->ReportProgress(&packed, unpacked));
  }

 private:
  IProgressSink* progress_;
  const CPackedStreamView& view_;
  CAbortWatch& watch_;
};

HRESULT StatusOfCurrentException() {
  try {
    throw;
  } catch (const CNewException&) {
    return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The worker threads of one folder and the pipes between its coders. Stopping
// closes every pipe at both ends, so each worker returns at its next read or write,
// and joins them all; the destructor does the same on every way out.
class CWorkerGroup {
 public:
  explicit CWorkerGroup(size_t numPipes) {
    for (size_t i = 0; i < numPipes; ++i) pipes_.push_back(std::make_unique<CStreamPipe>(kPipeCapacity));
  }
  ~CWorkerGroup() { StopAndJoin(); }
  CWorkerGroup(const CWorkerGroup&) = delete;
  CWorkerGroup& operator=(const CWorkerGroup&) = delete;

  CStreamPipe& Pipe(size_t i) { return *pipes_[i]; }

  // Runs `link` on a new thread, from `in` into pipe `outPipe`; when it ends, its
  // input pipe (if any) is closed for reading so that the coder in front stops too.
  void Start(ChainCoder& link, IInputStream* in, size_t outPipe, CStreamPipe* inPipe) {
    CStreamPipe* out = pipes_[outPipe].get();
    threads_.emplace_back([&link, in, out, inPipe] {
      HRESULT status;
      try {
        status = link.coder->Code(in, out->WriteEnd(), &link.outSize, nullptr);
      } catch (...) {
        status = StatusOfCurrentException();
      }
      out->CloseWrite(status);
      if (inPipe) inPipe->CloseRead();
    });
  }

  void StopAndJoin() {
    for (auto& pipe : pipes_) {
      pipe->CloseRead();
      pipe->CloseWrite(CStreamPipe::kReaderGone);
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::unique_ptr<CStreamPipe>> pipes_;
  std::vector<std::thread> threads_;
};

}  // namespace

HRESULT FolderDecoder::DecodeFolder(IInputStream* archive, uint64_t start,
                                    const uint64_t* packedSizes, const ArchiveFolder& folder,
                                    IOutputStream* out, IProgressSink* progress,
                                    IPasswordSource* passwordSource, bool multiThread,
                                    uint32_t numThreads) {
  // None of the four methods takes a thread count; the chain runs the same either way.
  (void)multiThread;
  (void)numThreads;
  CAbortWatch watch;
  HRESULT status;
  try {
    std::vector<uint32_t> order;
    RETURN_IF_FAILED(OrderCoderChain(folder, order));
    if (!packedSizes) return E_INVALIDARG;
    const uint64_t packedSize = packedSizes[0];
    if (start > UINT64_MAX - packedSize) return S_FALSE;
    std::vector<ChainCoder> chain;
    RETURN_IF_FAILED(CreateCoderChain(folder, order, passwordSource, chain));

    CRef<CPackedStreamView> view(new CPackedStreamView(archive, start, packedSize, readLock_));
    CWatchedOutput watchedOut(out, watch);
    CWatchedProgress watchedProgress(progress, *view.Get(), watch);
    IProgressSink* const reporter = progress ? &watchedProgress : nullptr;
    ChainCoder& last = chain.back();
    if (chain.size() == 1) {
      status = last.coder->Code(view.Get(), &watchedOut, &last.outSize, reporter);
    } else {
      CWorkerGroup workers(chain.size() - 1);
      for (size_t k = 0; k + 1 < chain.size(); ++k) {
        IInputStream* in = k == 0 ? static_cast<IInputStream*>(view.Get()) : workers.Pipe(k - 1).ReadEnd();
        workers.Start(chain[k], in, k, k == 0 ? nullptr : &workers.Pipe(k - 1));
      }
      CStreamPipe& feed = workers.Pipe(chain.size() - 2);
      status = last.coder->Code(feed.ReadEnd(), &watchedOut, &last.outSize, reporter);
      workers.StopAndJoin();
    }
  } catch (...) {
    status = StatusOfCurrentException();
  }
  return watch.Aborted() ? E_ABORT : status;
}
