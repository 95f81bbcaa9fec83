// Drives the pure BCJ2 decoder: each in stream read into its own buffer when the
// decoder asks for it, the output passed on a buffer at a time.
#include "archive/bcj2_coder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/stream_helpers.h"
#include "codec/bcj2_decoder.h"

namespace {

constexpr size_t kInputBlock = 1u << 16;
constexpr size_t kOutputBlock = 1u << 18;

class CBcj2Coder final : public CFolderCoder {
 public:
  explicit CBcj2Coder(uint64_t unpackSize) : unpackSize_(unpackSize) {}

  HRESULT Code(IInputStream* const* ins, IOutputStream* out, IProgressSink* progress) override {
    Bcj2Decoder decoder;
    decoder.Init(unpackSize_);
    std::vector<uint8_t> buffers[Bcj2Decoder::kNumStreams];
    Bcj2Decoder::Input in[Bcj2Decoder::kNumStreams];
    for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) {
      buffers[k].resize(kInputBlock);
      in[k].data = buffers[k].data();
    }
    std::vector<uint8_t> output(kOutputBlock);
    CCoderOutput sink(out, progress);
    while (!decoder.IsFinished()) {
      size_t written = 0;
      const CodecResult result = decoder.Decode(in, output.data(), output.size(), &written);
      RETURN_IF_FAILED(sink.Write(output.data(), written));
      if (result != CodecResult::kOk) return S_FALSE;
      const int k = decoder.NeededStream();
      if (k == Bcj2Decoder::kNumStreams) continue;
      // Keep the bytes not yet taken, then read behind them.
      Bcj2Decoder::Input& input = in[k];
      std::memmove(buffers[k].data(), input.data + input.pos, input.size - input.pos);
      input.size -= input.pos;
      input.pos = 0;
      uint32_t got = 0;
      RETURN_IF_FAILED(ins[k]->Read(buffers[k].data() + input.size,
                                    static_cast<uint32_t>(kInputBlock - input.size), &got));
      input.end = got == 0;
      input.size += std::min<size_t>(got, kInputBlock - input.size);
    }
    return S_OK;
  }

 private:
  uint64_t unpackSize_;
};

}  // namespace

HRESULT CreateBcj2Coder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder) {
  if (setup.propertiesSize != 0) return S_FALSE;
  coder.reset(new CBcj2Coder(setup.unpackSize));
  return S_OK;
}
