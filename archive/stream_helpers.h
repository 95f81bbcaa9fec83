// Small loops over the stream interfaces that several parts of the reader and the
// folder decoder share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/interfaces.h"
#include "codec/codec_result.h"

// Reads until `size` bytes are in or the stream ends; *got receives the count.
HRESULT ReadUpTo(IInputStream* stream, uint8_t* data, size_t size, size_t* got);

// Writes all `size` bytes, looping on partial Writes. A Write that accepts nothing
// with S_OK gives E_FAIL, so a stuck sink cannot spin the caller.
HRESULT WriteAll(IOutputStream* stream, const uint8_t* data, size_t size);

// The stream's length: IStreamLength when offered, else a seek to the end. The
// position afterwards is unspecified.
HRESULT GetStreamLength(IInputStream* stream, uint64_t* length);

// An output stream that collects everything written into memory (the decoded header).
class CMemoryOutputStream final : public CRefCounted<IOutputStream> {
 public:
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Where a coder delivers its output: every byte to the stream, in order, then the
// running total to the progress sink (when there is one). Also serves the pure
// decoders as their sink.
class CCoderOutput final : public IDecodedSink {
 public:
  CCoderOutput(IOutputStream* out, IProgressSink* progress) : out_(out), progress_(progress) {}

  HRESULT Write(const uint8_t* data, size_t size);
  // IDecodedSink: the status of Write (S_OK is 0, so decoding goes on).
  int32_t Put(const uint8_t* data, size_t size) override { return Write(data, size); }
  uint64_t Total() const { return total_; }

 private:
  IOutputStream* out_;
  IProgressSink* progress_;
  uint64_t total_ = 0;
};
