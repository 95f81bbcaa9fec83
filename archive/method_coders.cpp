// Copy, the AES method and the filters as in-place coders.
#include "archive/method_coders.h"

#include <cstring>

#include "archive/filter_adapter.h"
#include "crypto/aes_decoder.h"
#include "crypto/password_bytes.h"

namespace {

class CCopyConverter final : public CInPlaceConverter {
 public:
  // Copied bytes are final as they stand, so the whole size counts as converted and nothing is
  // held back.
  size_t Convert(uint8_t*, size_t size, bool) override { return size; }
};

// The AES decoder works in whole blocks; the last one of a stream is completed with
// zeros, and the padding it decrypts to lies past the declared output.
class CAesConverter final : public CInPlaceConverter {
 public:
  explicit CAesConverter(CAesDecoder* filter) : filter_(filter) {}
  HRESULT Start() override { return filter_->Init(); }
  // Returns how many bytes from the front are finished. Without `end`, a partial block at the tail
  // is left uncounted and has to come again with the bytes that follow it.
  size_t Convert(uint8_t* data, size_t size, bool end) override {
    size_t done = 0;
    while (done < size) {
      const size_t n = filter_->Filter(data + done, static_cast<uint32_t>(size - done));
      if (n == 0) break;
      // A result above what was offered is the size the filter needs, with nothing converted yet.
      // With 20 bytes at the end and 16-byte blocks, the first pass converts 16; the next offers 4
      // and gets 16 back, so 12 zeros are added, the block is decrypted and 20 is returned, not
      // 32.
      if (n > size - done) {
        // The zeros land past `size`, so the buffer needs writable room there; a gap wider than
        // kSlack stops the loop instead.
        if (!end || n - (size - done) > kSlack) break;
        std::memset(data + size, 0, n - (size - done));
        if (filter_->Filter(data + done, static_cast<uint32_t>(n)) != n) break;
        return size;
      }
      done += n;
    }
    return done;
  }
  size_t Padding() const override { return kSlack - 1; }

 private:
  CRef<CAesDecoder> filter_;
};

// At the end of the stream the filters pass their unfinished tail through.
class CFilterConverter final : public CInPlaceConverter {
 public:
  explicit CFilterConverter(const InPlaceFilterMethod& method) : method_(method) {}
  CodecResult Init(const uint8_t* props, size_t propsSize) { return method_.init(state_, props, propsSize); }
  size_t Convert(uint8_t* data, size_t size, bool end) override {
    // If 8 of 10 bytes were converted, this reports 8 in mid-stream but 10 at the end, where no
    // further bytes can complete the tail.
    const size_t done = method_.convert(state_, data, size);
    return end ? size : done;
  }

 private:
  // Held by reference, so the method must outlive the converter.
  const InPlaceFilterMethod& method_;
  InPlaceFilterState state_;
};

// Frees a platform string on every path out.
struct CPlatformStringHolder {
  BStr text = nullptr;
  ~CPlatformStringHolder() { FreePlatformString(text); }
};

}  // namespace

HRESULT CreateCopyCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder) {
  coder.reset(new CFilterAdapter(std::unique_ptr<CInPlaceConverter>(new CCopyConverter()), setup.unpackSize));
  return S_OK;
}

HRESULT CreateAesCoder(const CoderSetup& setup, std::unique_ptr<CFolderCoder>& coder) {
  CRef<CAesDecoder> filter(new CAesDecoder());
  // Refused properties return here, before the password source is asked for anything.
  RETURN_IF_FAILED(filter->SetProperties(setup.properties, static_cast<uint32_t>(setup.propertiesSize)));
  if (!setup.passwordSource) return E_FAIL;
  // Declared before GetPassword so that the string is freed even when a later step fails.
  CPlatformStringHolder password;
  RETURN_IF_FAILED(setup.passwordSource->GetPassword(&password.text));
  const CByteBuffer bytes = PasswordBytes(password.text);
  RETURN_IF_FAILED(filter->SetPassword(bytes.Data(), static_cast<uint32_t>(bytes.Size())));
  coder.reset(new CFilterAdapter(std::unique_ptr<CInPlaceConverter>(new CAesConverter(filter.Get())),
                                 setup.unpackSize));
  return S_OK;
}

HRESULT CreateInPlaceFilterCoder(const InPlaceFilterMethod& method, const CoderSetup& setup,
                                 std::unique_ptr<CFolderCoder>& coder) {
  if (setup.unpackSize == 0) return S_FALSE;
  std::unique_ptr<CFilterConverter> converter(new CFilterConverter(method));
  if (converter->Init(setup.properties, setup.propertiesSize) != CodecResult::kOk) return S_FALSE;
  coder.reset(new CFilterAdapter(std::move(converter), setup.unpackSize));
  return S_OK;
}
