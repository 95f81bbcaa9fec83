// CFolderCoder: one coder of a folder graph as the folder decoder drives it, and
// CoderSetup: what a method's factory gets to make one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/exceptions.h"
#include "base/interfaces.h"

struct CoderSetup {
  const uint8_t* properties = nullptr;  // the coder's stored properties
  size_t propertiesSize = 0;
  uint64_t unpackSize = 0;                   // the coder's declared output
  IPasswordSource* passwordSource = nullptr;  // may be null
  uint32_t numThreads = 1;                   // threads the coder may run of its own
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
  // on a worker thread behind a pipe.
  virtual HRESULT OpenStage(IInputStream* in, CRef<IInputStream>& stage) {
    (void)in;
    stage = nullptr;
    return S_OK;
  }
};
