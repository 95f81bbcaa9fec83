// CFilterAdapter: a coder that converts its one in stream in place (Copy, the AES
// method, the branch filters and Delta), run as a stage on the stream its reader
// pulls, or on the way out when it yields the folder's output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/folder_coder.h"

// What an in-place coder does to its bytes.
class CInPlaceConverter {
 public:
  // Room the stage keeps writable after the bytes it passes, for a converter that
  // pads its last unit (the AES block).
  static constexpr size_t kSlack = 16;

  virtual ~CInPlaceConverter() = default;
  // Called once, before the first Convert.
  virtual HRESULT Start() { return S_OK; }
  // Converts a prefix of [data, data + size) in place and returns its length; the
  // rest is an unfinished unit, given again with more bytes behind it. With `end` no
  // bytes follow: returns `size` once every byte is done as the method ends its
  // stream, anything less fails the stream.
  virtual size_t Convert(uint8_t* data, size_t size, bool end) = 0;
  // Input bytes the method may carry past its declared output (the AES padding).
  virtual size_t Padding() const { return 0; }
};

class CFilterAdapter final : public CFolderCoder {
 public:
  static constexpr size_t kBufferSize = 0x20000;

  CFilterAdapter(std::unique_ptr<CInPlaceConverter> converter, uint64_t unpackSize)
      : converter_(std::move(converter)), unpackSize_(unpackSize) {}

  // Copies the stage over ins[0] to `out`.
  HRESULT Code(IInputStream* const* ins, IOutputStream* out, IProgressSink* progress) override;
  // The stage yields exactly the declared size; its Read gives S_FALSE when the input
  // ends short of it, or runs past it by more than the converter's padding.
  HRESULT OpenStage(IInputStream* in, CRef<IInputStream>& stage) override;
  // The same rules on the way out: S_FALSE from Write once the input runs past the
  // declared size and the padding, from Finish when it ends short of it.
  HRESULT OpenOutputStage(IOutputStream* next, IProgressSink* progress,
                          std::unique_ptr<COutputStage>& stage) override;

 private:
  std::unique_ptr<CInPlaceConverter> converter_;
  uint64_t unpackSize_;
};
