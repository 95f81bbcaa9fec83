// The in-place stage: input read into one buffer, converted there, passed on.
#include "archive/filter_adapter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/stream_helpers.h"

namespace {

class CFilterStage final : public CRefCounted<IInputStream>, public CThrowingNew {
 public:
  CFilterStage(IInputStream* in, CInPlaceConverter& converter, uint64_t outSize)
      : in_(in),
        converter_(converter),
        buffer_(CFilterAdapter::kBufferSize + CInPlaceConverter::kSlack),
        outSize_(outSize),
        inLimit_(outSize + std::min<uint64_t>(converter.Padding(), UINT64_MAX - outSize)) {}

  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid != kIID_IUnknown && iid != kIID_IInputStream) return E_NOINTERFACE;
    *out = static_cast<IInputStream*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override {
    if (processedSize) *processedSize = 0;
    const uint8_t* ready = nullptr;
    size_t got = 0;
    RETURN_IF_FAILED(Next(size, &ready, &got));
    if (got) std::memcpy(data, ready, got);
    if (processedSize) *processedSize = static_cast<uint32_t>(got);
    return S_OK;
  }

  HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }

  // Points at the next converted bytes, at most `max` of them; none at the end.
  HRESULT Next(size_t max, const uint8_t** data, size_t* size) {
    *size = 0;
    if (pos_ == ready_) RETURN_IF_FAILED(Refill());
    const size_t n = static_cast<size_t>(std::min<uint64_t>(std::min(ready_ - pos_, max), outSize_ - given_));
    *data = buffer_.data() + pos_;
    pos_ += n;
    given_ += n;
    *size = n;
    return S_OK;
  }

 private:
  // Reads more input behind what is left unconverted and converts it; returns with
  // bytes ready, or with none when the declared output is all given.
  HRESULT Refill() {
    for (;;) {
      if (given_ == outSize_) {
        // What follows may only be padding: read on to the input's end to see.
        while (!inputEnd_) {
          filled_ = pos_ = ready_ = 0;
          RETURN_IF_FAILED(ReadInput());
        }
        return S_OK;
      }
      std::memmove(buffer_.data(), buffer_.data() + ready_, filled_ - ready_);
      filled_ -= ready_;
      pos_ = ready_ = 0;
      while (!inputEnd_ && filled_ < CFilterAdapter::kBufferSize) RETURN_IF_FAILED(ReadInput());
      const size_t done = converter_.Convert(buffer_.data(), filled_, inputEnd_);
      if (done > filled_ || (inputEnd_ && done != filled_)) return S_FALSE;
      ready_ = done;
      if (ready_ > 0) return S_OK;
      // Input ended short of the declared output, or a full buffer is one unit.
      if (inputEnd_ || filled_ == CFilterAdapter::kBufferSize) return S_FALSE;
    }
  }

  // One read into the buffer's free space, never asking for more than one byte past
  // the input limit, so that running past it shows without reading much further.
  HRESULT ReadInput() {
    const uint64_t room = CFilterAdapter::kBufferSize - filled_;
    const uint64_t beforeLimit = inLimit_ - taken_;  // taken_ <= inLimit_ between reads
    const uint32_t want = static_cast<uint32_t>(beforeLimit < room ? beforeLimit + 1 : room);
    uint32_t got = 0;
    RETURN_IF_FAILED(in_->Read(buffer_.data() + filled_, want, &got));
    got = std::min(got, want);
    inputEnd_ = got == 0;
    filled_ += got;
    taken_ += got;
    return taken_ > inLimit_ ? S_FALSE : S_OK;
  }

  CRef<IInputStream> in_;
  CInPlaceConverter& converter_;
  std::vector<uint8_t> buffer_;
  const uint64_t outSize_;
  const uint64_t inLimit_;  // outSize_ plus the converter's padding
  // buffer_[pos_, ready_) is converted and not yet given; [ready_, filled_) waits
  // for more input to be converted.
  size_t pos_ = 0, ready_ = 0, filled_ = 0;
  uint64_t given_ = 0;
  uint64_t taken_ = 0;
  bool inputEnd_ = false;
};

class CFilterOutputStage final : public COutputStage {
 public:
  CFilterOutputStage(IOutputStream* next, IProgressSink* progress, CInPlaceConverter& converter,
                     uint64_t outSize)
      : output_(next, progress),
        converter_(converter),
        buffer_(CFilterAdapter::kBufferSize + CInPlaceConverter::kSlack),
        outSize_(outSize),
        inLimit_(outSize + std::min<uint64_t>(converter.Padding(), UINT64_MAX - outSize)) {}

  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override {
    if (processedSize) *processedSize = 0;
    if (size > inLimit_ - taken_) return S_FALSE;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t left = size; left > 0;) {
      const size_t n = std::min(left, CFilterAdapter::kBufferSize - filled_);
      std::memcpy(buffer_.data() + filled_, p, n);
      filled_ += n;
      p += n;
      left -= n;
      if (filled_ < CFilterAdapter::kBufferSize) break;
      const size_t done = converter_.Convert(buffer_.data(), filled_, false);
      if (done == 0 || done > filled_) return S_FALSE;  // a full buffer is one unit
      RETURN_IF_FAILED(Pass(done));
      std::memmove(buffer_.data(), buffer_.data() + done, filled_ - done);
      filled_ -= done;
    }
    taken_ += size;
    if (processedSize) *processedSize = size;
    return S_OK;
  }

  HRESULT Finish() override {
    if (converter_.Convert(buffer_.data(), filled_, true) != filled_) return S_FALSE;
    RETURN_IF_FAILED(Pass(filled_));
    filled_ = 0;
    return given_ == outSize_ ? S_OK : S_FALSE;
  }

 private:
  // Passes on the first `n` converted bytes, short of what lies past the output.
  HRESULT Pass(size_t n) {
    const size_t m = static_cast<size_t>(std::min<uint64_t>(n, outSize_ - given_));
    given_ += m;
    return output_.Write(buffer_.data(), m);
  }

  CCoderOutput output_;
  CInPlaceConverter& converter_;
  std::vector<uint8_t> buffer_;  // [0, filled_) waits to be converted
  const uint64_t outSize_;
  const uint64_t inLimit_;
  size_t filled_ = 0;
  uint64_t taken_ = 0;
  uint64_t given_ = 0;
};

}  // namespace

HRESULT CFilterAdapter::OpenOutputStage(IOutputStream* next, IProgressSink* progress,
                                        std::unique_ptr<COutputStage>& stage) {
  RETURN_IF_FAILED(converter_->Start());
  stage.reset(new CFilterOutputStage(next, progress, *converter_, unpackSize_));
  return S_OK;
}

HRESULT CFilterAdapter::OpenStage(IInputStream* in, CRef<IInputStream>& stage) {
  RETURN_IF_FAILED(converter_->Start());
  stage = new CFilterStage(in, *converter_, unpackSize_);
  return S_OK;
}

HRESULT CFilterAdapter::Code(IInputStream* const* ins, IOutputStream* out, IProgressSink* progress) {
  RETURN_IF_FAILED(converter_->Start());
  CRef<CFilterStage> stage(new CFilterStage(ins[0], *converter_, unpackSize_));
  CCoderOutput output(out, progress);
  for (;;) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    RETURN_IF_FAILED(stage->Next(kBufferSize, &data, &size));
    if (size == 0) return S_OK;
    RETURN_IF_FAILED(output.Write(data, size));
  }
}
