// Running one folder: its checked graph followed down from the output coder. The
// coder that writes the output runs on the caller's thread, behind the output
// stages of the in-place coders between it and the output; the other in-place
// coders are stages on the streams their readers pull; every other coder runs on a
// worker thread into a pipe.
#include "archive/folder_decoder.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "archive/folder_graph.h"
#include "archive/method_table.h"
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
  CWatchedProgress(IProgressSink* progress, const std::vector<CRef<CPackedStreamView>>& views,
                   CAbortWatch& watch)
      : CUncounted(kIID_IProgressSink), progress_(progress), views_(views), watch_(watch) {}
  HRESULT ReportProgress(const uint64_t*, const uint64_t* unpacked) override {
    uint64_t packed = 0;
    for (const CRef<CPackedStreamView>& view : views_) packed += view->BytesRead();
    return watch_.Note(progress_->ReportProgress(&packed, unpacked));
  }

 private:
  IProgressSink* progress_;
  const std::vector<CRef<CPackedStreamView>>& views_;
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

// One run of a folder's graph: the streams that feed the output coder, opened by
// following the bind pairs down from it. An in-place coder becomes a stage on the
// stream its reader pulls; any other coder runs on a worker thread into a pipe.
// Stopping closes every pipe at both ends, so each worker returns at its next read
// or write, and joins them all; the destructor does the same on every way out.
class CGraphRun {
 public:
  CGraphRun(const ArchiveFolder& folder, const FolderGraph& graph,
            const std::vector<std::unique_ptr<CFolderCoder>>& coders,
            const std::vector<CRef<CPackedStreamView>>& views)
      : folder_(folder), graph_(graph), coders_(coders), views_(views) {}
  ~CGraphRun() { StopAndJoin(); }
  CGraphRun(const CGraphRun&) = delete;
  CGraphRun& operator=(const CGraphRun&) = delete;

  // The streams of the coder's in streams, in order; `feeding` receives the pipes
  // they read, directly or through stages.
  HRESULT OpenInputs(uint32_t coder, std::vector<IInputStream*>& ins, std::vector<CStreamPipe*>& feeding) {
    ins.clear();
    const uint32_t first = graph_.firstInStream[coder];
    for (uint32_t i = 0; i < folder_.Coders[coder].NumInStreams; ++i) {
      const StreamSource& source = graph_.sources[first + i];
      IInputStream* stream = nullptr;
      if (source.packed) {
        stream = views_[source.index].Get();
      } else {
        RETURN_IF_FAILED(OpenOutput(source.index, &stream, feeding));
      }
      ins.push_back(stream);
    }
    return S_OK;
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
  // A stream of the output of a coder other than the folder's output coder.
  HRESULT OpenOutput(uint32_t coder, IInputStream** stream, std::vector<CStreamPipe*>& feeding) {
    std::vector<IInputStream*> ins;
    std::vector<CStreamPipe*> ownFeeding;
    RETURN_IF_FAILED(OpenInputs(coder, ins, ownFeeding));
    CFolderCoder& worker = *coders_[coder];
    CRef<IInputStream> stage;
    RETURN_IF_FAILED(worker.OpenStage(ins[0], stage));
    if (stage) {
      stages_.push_back(stage);
      *stream = stage.Get();
      feeding.insert(feeding.end(), ownFeeding.begin(), ownFeeding.end());
      return S_OK;
    }
    pipes_.push_back(std::make_unique<CStreamPipe>(kPipeCapacity));
    CStreamPipe* out = pipes_.back().get();
    // When the worker ends, the pipes it reads are closed for reading, so that the
    // coders feeding it stop too.
    threads_.emplace_back([&worker, ins, out, ownFeeding] {
      HRESULT status;
      try {
        status = worker.Code(ins.data(), out->WriteEnd(), nullptr);
      } catch (...) {
        status = StatusOfCurrentException();
      }
      out->CloseWrite(status);
      for (CStreamPipe* pipe : ownFeeding) pipe->CloseRead();
    });
    *stream = out->ReadEnd();
    feeding.push_back(out);
    return S_OK;
  }

  const ArchiveFolder& folder_;
  const FolderGraph& graph_;
  const std::vector<std::unique_ptr<CFolderCoder>>& coders_;
  const std::vector<CRef<CPackedStreamView>>& views_;
  // Destroyed in reverse order, after StopAndJoin: stages read pipes, threads both.
  std::vector<std::unique_ptr<CStreamPipe>> pipes_;
  std::vector<CRef<IInputStream>> stages_;
  std::vector<std::thread> threads_;
};

HRESULT CreateCoders(const ArchiveFolder& folder, IPasswordSource* passwordSource, uint32_t numThreads,
                     std::vector<std::unique_ptr<CFolderCoder>>& coders) {
  for (size_t i = 0; i < folder.Coders.size(); ++i) {
    const CoderInfo& info = folder.Coders[i];
    const MethodRow* method = FindMethod(info.MethodId.data(), info.MethodId.size());
    if (!method || method->numInStreams != info.NumInStreams) return E_NOTIMPL;
    CoderSetup setup;
    setup.properties = info.Properties.data();
    setup.propertiesSize = info.Properties.size();
    setup.unpackSize = folder.UnpackSizes[i];
    setup.passwordSource = passwordSource;
    setup.numThreads = numThreads;
    std::unique_ptr<CFolderCoder> coder;
    RETURN_IF_FAILED(method->create(setup, coder));
    coders.push_back(std::move(coder));
  }
  return S_OK;
}

}  // namespace

HRESULT FolderDecoder::DecodeFolder(IInputStream* archive, uint64_t start,
                                    const uint64_t* packedSizes, const ArchiveFolder& folder,
                                    IOutputStream* out, IProgressSink* progress,
                                    IPasswordSource* passwordSource, bool multiThread,
                                    uint32_t numThreads) {
  CAbortWatch watch;
  HRESULT status;
  try {
    FolderGraph graph;
    if (!BuildFolderGraph(folder, graph)) return E_NOTIMPL;
    if (!packedSizes) return E_INVALIDARG;
    std::vector<std::unique_ptr<CFolderCoder>> coders;
    RETURN_IF_FAILED(CreateCoders(folder, passwordSource, multiThread ? std::max(numThreads, 1u) : 1, coders));

    std::vector<CRef<CPackedStreamView>> views;
    uint64_t position = start;
    for (size_t k = 0; k < folder.PackedStreams.size(); ++k) {
      if (position > UINT64_MAX - packedSizes[k]) return S_FALSE;
      views.push_back(new CPackedStreamView(archive, position, packedSizes[k], *readLock_));
      position += packedSizes[k];
    }
    CWatchedOutput watchedOut(out, watch);
    CWatchedProgress watchedProgress(progress, views, watch);
    IProgressSink* const reporter = progress ? &watchedProgress : nullptr;
    // While the output coder converts in place and reads another coder, that coder
    // writes through it instead, on this thread: the one that writes is the pusher.
    uint32_t pusher = graph.outputCoder;
    IOutputStream* sink = &watchedOut;
    IProgressSink* pusherProgress = reporter;
    std::vector<std::unique_ptr<COutputStage>> outStages;
    for (;;) {
      const StreamSource& source = graph.sources[graph.firstInStream[pusher]];
      if (source.packed || folder.Coders[pusher].NumInStreams != 1) break;
      std::unique_ptr<COutputStage> stage;
      RETURN_IF_FAILED(coders[pusher]->OpenOutputStage(sink, pusherProgress, stage));
      if (!stage) break;
      sink = stage.get();
      pusherProgress = nullptr;
      outStages.push_back(std::move(stage));
      pusher = source.index;
    }
    CGraphRun run(folder, graph, coders, views);
    std::vector<IInputStream*> ins;
    std::vector<CStreamPipe*> feeding;
    status = run.OpenInputs(pusher, ins, feeding);
    if (status == S_OK) status = coders[pusher]->Code(ins.data(), sink, pusherProgress);
    // The stage nearest the pusher first: what it passes on goes through the others.
    for (auto stage = outStages.rbegin(); status == S_OK && stage != outStages.rend(); ++stage)
      status = (*stage)->Finish();
    run.StopAndJoin();
  } catch (...) {
    status = StatusOfCurrentException();
  }
  return watch.Aborted() ? E_ABORT : status;
}
