// Copy, LZMA and LZMA2 as stream coders.
#include "archive/method_coders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/stream_helpers.h"
#include "base/exceptions.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"

namespace {

// Input is pulled in blocks of this size; the buffer lives as long as one Code call.
constexpr size_t kInputBlock = 1u << 16;

template <class T>
HRESULT AnswerQuery(T* self, const InterfaceId& iid, void** out) {
  if (iid == kIID_IUnknown || iid == kIID_IStreamCoder) {
    *out = static_cast<IStreamCoder*>(self);
  } else {
    return E_NOINTERFACE;
  }
  self->AddRef();
  return S_OK;
}

class CCopyCoder final : public CRefCounted<IStreamCoder>, public CThrowingNew {
 public:
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    return AnswerQuery(this, iid, out);
  }

  HRESULT Code(IInputStream* in, IOutputStream* out, const uint64_t* outSize,
               IProgressSink* progress) override {
    std::vector<uint8_t> buffer(kInputBlock);
    CCoderOutput output(out, progress);
    uint64_t left = outSize ? *outSize : UINT64_MAX;
    while (left > 0) {
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size()));
      uint32_t got = 0;
      RETURN_IF_FAILED(in->Read(buffer.data(), want, &got));
      if (got == 0) break;
      got = std::min(got, want);
      RETURN_IF_FAILED(output.Write(buffer.data(), got));
      left -= got;
    }
    return outSize && left != 0 ? S_FALSE : S_OK;
  }
};

// LZMA and LZMA2 share their driving loop; Decoder is LzmaDecoder or Lzma2Decoder.
template <class Decoder>
class CLzmaFamilyCoder final : public CRefCounted<IStreamCoder, ICoderProperties>,
                               public CThrowingNew {
 public:
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid == kIID_ICoderProperties) {
      *out = static_cast<ICoderProperties*>(this);
      AddRef();
      return S_OK;
    }
    return AnswerQuery(this, iid, out);
  }

  HRESULT SetProperties(const uint8_t* data, uint32_t size) override {
    properties_.assign(data, data + size);
    return S_OK;
  }

  HRESULT Code(IInputStream* in, IOutputStream* out, const uint64_t* outSize,
               IProgressSink* progress) override {
    Decoder decoder;
    const uint64_t size = outSize ? *outSize : UINT64_MAX;
    const CodecResult init = decoder.Init(properties_.data(), properties_.size(), size);
    if (init == CodecResult::kOutOfMemory) return E_OUTOFMEMORY;
    if (init != CodecResult::kOk) return S_FALSE;

    std::vector<uint8_t> buffer(kInputBlock);
    CCoderOutput output(out, progress);
    // Bytes [pos, lim) of the buffer are input not yet consumed.
    size_t pos = 0, lim = 0;
    bool inputEnd = false, stalled = false;
    while (!decoder.IsFinished()) {
      if (!inputEnd && (pos == lim || stalled)) {
        std::memmove(buffer.data(), buffer.data() + pos, lim - pos);
        lim -= pos;
        pos = 0;
        if (lim == buffer.size()) return S_FALSE;  // a full buffer the decoder cannot use
        uint32_t got = 0;
        RETURN_IF_FAILED(in->Read(buffer.data() + lim, static_cast<uint32_t>(buffer.size() - lim), &got));
        inputEnd = got == 0;
        lim += std::min<size_t>(got, buffer.size() - lim);
      }
      size_t used = 0;
      const uint64_t before = decoder.UnpackedSoFar();
      const CodecResult result = decoder.Decode(buffer.data() + pos, lim - pos, &used, inputEnd, output);
      pos += used;
      switch (result) {
        case CodecResult::kOk: break;
        case CodecResult::kSinkFailed: return decoder.SinkStatus();
        case CodecResult::kOutOfMemory: return E_OUTOFMEMORY;
        default: return S_FALSE;
      }
      // Neither input taken nor output given: more input is the only way on.
      stalled = used == 0 && decoder.UnpackedSoFar() == before;
      if (stalled && inputEnd && !decoder.IsFinished()) return S_FALSE;
    }
    return outSize && decoder.UnpackedSoFar() != *outSize ? S_FALSE : S_OK;
  }

 private:
  std::vector<uint8_t> properties_;
};

template <class T>
IObject* Create() {
  return static_cast<IStreamCoder*>(new T());
}

}  // namespace

IObject* CreateCopyCoder() { return Create<CCopyCoder>(); }
IObject* CreateLzmaCoder() { return Create<CLzmaFamilyCoder<LzmaDecoder>>(); }
IObject* CreateLzma2Coder() { return Create<CLzmaFamilyCoder<Lzma2Decoder>>(); }
