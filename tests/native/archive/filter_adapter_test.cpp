// CFilterAdapter driving a test filter (XOR per 16-byte block, with the AES filter's
// size contract), and CStreamPipe between two threads.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "archive/filter_adapter.h"
#include "archive/stream_pipe.h"
#include "archive_test_support.h"
#include "tests/support/sevenz_bytes.h"

namespace archive_test {
namespace {

// XORs every whole 16-byte block with a key that advances per block, so that a
// block filtered at the wrong offset or twice shows. Returns what the AES filter
// returns: 0 for 0 bytes, 16 for 1..15, else the whole blocks' length. Also offers
// the two facets the adapter must pass through.
class CXorFilter final : public CRefCounted<IBufferFilter, ICoderProperties, IPasswordSink> {
 public:
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid == kIID_ICoderProperties) {
      *out = static_cast<ICoderProperties*>(this);
    } else if (iid == kIID_IPasswordSink) {
      *out = static_cast<IPasswordSink*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT Init() override {
    ++inits;
    block_ = 0;
    return initStatus;
  }
  uint32_t Filter(uint8_t* data, uint32_t size) override {
    calls.push_back(size);
    if (size == 0) return 0;
    if (size < 16) return 16;
    const uint32_t whole = size & ~15u;
    for (uint32_t i = 0; i < whole; i += 16, ++block_)
      for (uint32_t k = 0; k < 16; ++k) data[i + k] ^= static_cast<uint8_t>(block_ * 31 + k);
    return whole;
  }
  HRESULT SetProperties(const uint8_t*, uint32_t) override { return S_OK; }
  HRESULT SetPassword(const uint8_t*, uint32_t) override { return S_OK; }

  // What filtering `input` must give: zero-padded to whole blocks, each XORed.
  static Bytes Expected(Bytes input) {
    input.resize((input.size() + 15) & ~size_t{15});
    for (size_t i = 0; i < input.size(); ++i) input[i] ^= static_cast<uint8_t>((i / 16) * 31 + i % 16);
    return input;
  }

  int inits = 0;
  HRESULT initStatus = S_OK;
  std::vector<uint32_t> calls;

 private:
  uint32_t block_ = 0;
};

struct AdapterRun {
  HRESULT status;
  Bytes output;
  std::vector<uint32_t> calls;
  int inits;
};

AdapterRun RunAdapter(const Bytes& input, const uint64_t* outSize, uint32_t maxRead = 0xFFFFFFFF) {
  CRef<CXorFilter> filter(new CXorFilter());
  CRef<CFilterAdapter> adapter(new CFilterAdapter(filter.Get()));
  CRef<CMemoryInStream> in(new CMemoryInStream(input));
  in->maxRead = maxRead;
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  AdapterRun run;
  run.status = adapter->Code(in.Get(), out.Get(), outSize, nullptr);
  run.output = out->bytes;
  run.calls = filter->calls;
  run.inits = filter->inits;
  return run;
}

TEST(FilterAdapter, FiltersWholeBuffersAndZeroPadsTheLastBlock) {
  const size_t kBuf = CFilterAdapter::kBufferSize;
  for (size_t size : {size_t{0}, size_t{5}, size_t{16}, size_t{17}, kBuf - 3, kBuf, kBuf + 5, 3 * kBuf + 40}) {
    for (uint32_t maxRead : {0xFFFFFFFFu, 1000u}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " maxRead " << maxRead);
      const Bytes input = sevenz::SampleBytes(size, 20);
      const AdapterRun run = RunAdapter(input, nullptr, maxRead);
      EXPECT_EQ(run.status, S_OK);
      EXPECT_TRUE(run.output == CXorFilter::Expected(input));
      EXPECT_EQ(run.inits, 1);
      // The buffer is filled before each call (reads until full or the end), behind
      // the bytes kept from the call before; a short last block is asked for again
      // at 16 bytes; a final call of 0 ends the run.
      ASSERT_FALSE(run.calls.empty());
      EXPECT_EQ(run.calls.back(), 0u);
      size_t left = size, kept = 0;
      for (size_t i = 0; i + 1 < run.calls.size(); ++i) {
        const size_t filled = std::min(kBuf, kept + left);
        left -= filled - kept;
        EXPECT_EQ(run.calls[i], filled) << "call " << i;
        if (filled < 16) {
          ASSERT_LT(i + 2, run.calls.size());
          EXPECT_EQ(run.calls[++i], 16u);
          kept = 0;
          left = 0;
        } else {
          kept = filled % 16;
        }
      }
    }
  }
}

TEST(FilterAdapter, PassesOnNoMoreThanTheKnownSize) {
  const Bytes input = sevenz::SampleBytes(3 * CFilterAdapter::kBufferSize, 21);
  const Bytes expected = CXorFilter::Expected(input);
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{100}, uint64_t{CFilterAdapter::kBufferSize + 7},
                        uint64_t{input.size()}}) {
    SCOPED_TRACE(size);
    const AdapterRun run = RunAdapter(input, &size);
    EXPECT_EQ(run.status, S_OK);
    EXPECT_TRUE(run.output == Bytes(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(size)));
  }
  // The padded last block counts: 21 bytes of input yield up to 32.
  const Bytes small = sevenz::SampleBytes(21, 22);
  const uint64_t padded = 32;
  EXPECT_EQ(RunAdapter(small, &padded).status, S_OK);
  // More than the input can give is a short stream.
  const uint64_t tooMuch = 33;
  EXPECT_EQ(RunAdapter(small, &tooMuch).status, S_FALSE);
}

TEST(FilterAdapter, InitFailureAndFacets) {
  CRef<CXorFilter> filter(new CXorFilter());
  filter->initStatus = static_cast<HRESULT>(0x80070008);
  CRef<CFilterAdapter> adapter(new CFilterAdapter(filter.Get()));
  CRef<CMemoryInStream> in(new CMemoryInStream(Bytes(40, 1)));
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  EXPECT_EQ(adapter->Code(in.Get(), out.Get(), nullptr, nullptr), static_cast<HRESULT>(0x80070008));
  EXPECT_TRUE(filter->calls.empty());

  void* facet = nullptr;
  ASSERT_EQ(adapter->QueryInterface(kIID_IPasswordSink, &facet), S_OK);
  EXPECT_EQ(facet, static_cast<IPasswordSink*>(filter.Get()));
  static_cast<IPasswordSink*>(facet)->Release();
  ASSERT_EQ(adapter->QueryInterface(kIID_ICoderProperties, &facet), S_OK);
  EXPECT_EQ(facet, static_cast<ICoderProperties*>(filter.Get()));
  static_cast<ICoderProperties*>(facet)->Release();
  EXPECT_EQ(adapter->QueryInterface(kIID_IBufferFilter, &facet), E_NOINTERFACE);
}

// ---- the pipe ----

TEST(StreamPipe, CarriesBytesInOrderAcrossTheRingEnd) {
  CStreamPipe pipe(1000);
  const Bytes data = sevenz::SampleBytes(200000, 23);
  std::thread producer([&] {
    std::mt19937 rng(1);
    size_t pos = 0;
    while (pos < data.size()) {
      size_t written = 0;
      const size_t n = std::min<size_t>(rng() % 1500 + 1, data.size() - pos);
      ASSERT_EQ(pipe.Write(data.data() + pos, n, &written), S_OK);
      pos += written;
    }
    pipe.CloseWrite(S_OK);
  });
  Bytes got;
  std::mt19937 rng(2);
  for (;;) {
    uint8_t buf[1700];
    size_t n = 0;
    ASSERT_EQ(pipe.Read(buf, rng() % sizeof buf + 1, &n), S_OK);
    if (n == 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  producer.join();
  EXPECT_TRUE(got == data);
}

TEST(StreamPipe, ReaderClosingUnblocksAFullProducer) {
  CStreamPipe pipe(64);
  HRESULT last = S_OK;
  std::thread producer([&] {
    const Bytes chunk(50, 7);
    size_t written = 0;
    while ((last = pipe.Write(chunk.data(), chunk.size(), &written)) == S_OK) {
    }
  });
  uint8_t buf[10];
  size_t n = 0;
  ASSERT_EQ(pipe.Read(buf, sizeof buf, &n), S_OK);
  pipe.CloseRead();
  producer.join();
  EXPECT_EQ(last, CStreamPipe::kReaderGone);
}

TEST(StreamPipe, ProducerFailureReachesABlockedReader) {
  CStreamPipe pipe(64);
  HRESULT status = S_OK;
  std::thread consumer([&] {
    uint8_t buf[10];
    size_t n = 0;
    status = pipe.Read(buf, sizeof buf, &n);
  });
  pipe.CloseWrite(static_cast<HRESULT>(0x8007001E));
  consumer.join();
  EXPECT_EQ(status, static_cast<HRESULT>(0x8007001E));

  // Bytes held when a producer fails are not passed on; after a clean close they are.
  size_t n = 0;
  uint8_t buf[10];
  CStreamPipe failed(64);
  ASSERT_EQ(failed.Write(reinterpret_cast<const uint8_t*>("abc"), 3, &n), S_OK);
  failed.CloseWrite(static_cast<HRESULT>(0x8007001E));
  EXPECT_EQ(failed.Read(buf, sizeof buf, &n), static_cast<HRESULT>(0x8007001E));
  EXPECT_EQ(n, 0u);
  CStreamPipe held(64);
  ASSERT_EQ(held.Write(reinterpret_cast<const uint8_t*>("abc"), 3, &n), S_OK);
  held.CloseWrite(S_OK);
  EXPECT_EQ(held.Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(held.Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace archive_test
