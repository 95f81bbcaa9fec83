// The AES method decoder on a real archive made by another tool: the packed stream
// of la_encryption.7z (password "12345678") decrypts to an LZMA stream that
// liblzma decodes to the file's stored contents.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "crypto/aes_decoder_factory.h"
#include "crypto/password_bytes.h"
#include "openssl_reference.h"

namespace {

// Where the plain header of this archive puts things (read off its bytes): the
// 16-byte packed stream at 32, the AES coder's 10 property bytes at 0x43 (cycles
// power 19, no salt, an 8-byte vector), the LZMA coder's 5 at 0x52.
constexpr size_t kPackedAt = 0x20, kPackedSize = 16;
constexpr size_t kAesPropertiesAt = 0x43, kAesPropertiesSize = 10;
constexpr size_t kLzmaPropertiesAt = 0x52;
constexpr size_t kLzmaPackedSize = 8;  // the AES coder's unpacked size

TEST(AesDecoderRealArchive, DecryptsTheLzmaStreamOfAnotherToolsArchive) {
  const char* corpus = std::getenv("DECODER_CORPUS_DIR");
  std::ifstream file(std::string(corpus ? corpus : "") + "/archives/la_encryption.7z", std::ios::binary);
  if (!file) GTEST_SKIP() << "corpus not found";
  const Bytes archive((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(archive.size(), 145u);

  CRef<IBufferFilter> decoder(CreateAesDecoder());
  void* p = nullptr;
  ASSERT_EQ(decoder->QueryInterface(kIID_ICoderProperties, &p), S_OK);
  CRef<ICoderProperties> properties;
  properties.Attach(static_cast<ICoderProperties*>(p));
  ASSERT_EQ(decoder->QueryInterface(kIID_IPasswordSink, &p), S_OK);
  CRef<IPasswordSink> sink;
  sink.Attach(static_cast<IPasswordSink*>(p));
  ASSERT_EQ(properties->SetProperties(archive.data() + kAesPropertiesAt, kAesPropertiesSize), S_OK);
  BStr password = AllocPlatformString(u"12345678");
  const CByteBuffer bytes = PasswordBytes(password);
  FreePlatformString(password);
  ASSERT_EQ(sink->SetPassword(bytes.Data(), static_cast<uint32_t>(bytes.Size())), S_OK);
  ASSERT_EQ(decoder->Init(), S_OK);
  Bytes packed(archive.begin() + kPackedAt, archive.begin() + kPackedAt + kPackedSize);
  ASSERT_EQ(decoder->Filter(packed.data(), kPackedSize), kPackedSize);

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  ASSERT_EQ(lzma_properties_decode(&filters[0], nullptr, archive.data() + kLzmaPropertiesAt, 5), LZMA_OK);
  lzma_stream stream = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
  uint8_t out[16] = {};
  stream.next_in = packed.data();
  stream.avail_in = kLzmaPackedSize;
  stream.next_out = out;
  stream.avail_out = sizeof out;
  const lzma_ret ret = lzma_code(&stream, LZMA_RUN);
  const size_t produced = sizeof out - stream.avail_out;
  lzma_end(&stream);
  free(filters[0].options);
  EXPECT_TRUE(ret == LZMA_OK || ret == LZMA_STREAM_END) << ret;
  ASSERT_EQ(produced, 4u);
  EXPECT_EQ(ReferenceSha256(Bytes(out, out + 4)),
            FromHex("b5bb9d8014a0f9b1d61e21e796d78dccdf1352f23cd32812f4850b878ae4944c"));
}

}  // namespace
