// CFolderCoder: one coder of a folder graph as the folder decoder drives it, and
// CoderSetup: what a method's factory gets to make one.
#pragma once
#include <cstddef>
#include <cstdint>

#include <memory>

#include "archive/uncounted.h"
#include "base/exceptions.h"
#include "base/interfaces.h"

struct CoderSetup {
  const uint8_t* properties = nullptr;  // the coder's stored properties
  size_t propertiesSize = 0;
  uint64_t unpackSize = 0;                   // the coder's declared output
  IPasswordSource* passwordSource = nullptr;  // may be null
  uint32_t numThreads = 1;                   // threads the coder may run of its own
};

// The way out of a coder that converts in place when it yields the folder's output:
// what the coder in front of it writes is converted and passed on. Owned by the
// folder decoder, which outlives every writer, so it counts no references.
class COutputStage : public CUncounted<IOutputStream>, public CThrowingNew {
 public:
  COutputStage() : CUncounted(kIID_IOutputStream) {}
  virtual ~COutputStage() = default;
  // After the last Write: converts and passes on what was held back, and checks
  // that the output came to exactly the declared size (S_FALSE otherwise).
  virtual HRESULT Finish() = 0;
};

class CFolderCoder : public CThrowingNew {
 public:
  CFolderCoder() = default;
  CFolderCoder(const CFolderCoder&) = delete;
  CFolderCoder& operator=(const CFolderCoder&) = delete;
  virtual ~CFolderCoder() = default;

  // Writes the coder's whole output to `out`, in order, reading its in stream k from
  // ins[k] (one per in stream of its method), and gives `progress` (may be null) the
  // running total. S_FALSE when the output is not exactly the declared size.
  virtual HRESULT Code(IInputStream* const* ins, IOutputStream* out, IProgressSink* progress) = 0;

  // A coder that converts in place sets `stage` to a stream over its one in stream
  // that yields its output on the reading thread. The others leave it null: they run
  // on a worker thread behind a pipe, unless they write the folder's output.
  virtual HRESULT OpenStage(IInputStream* in, CRef<IInputStream>& stage) {
    (void)in;
    stage = nullptr;
    return S_OK;
  }
  // Likewise on the way out: sets `stage` to a stream that converts what is written
  // to it and passes it on to `next`, reporting its running total to `progress` (may
  // be null); so the coder in front can run on the caller's thread too.
  virtual HRESULT OpenOutputStage(IOutputStream* next, IProgressSink* progress,
                                  std::unique_ptr<COutputStage>& stage) {
    (void)next;
    (void)progress;
    stage.reset();
    return S_OK;
  }
};
