// CFilterAdapter driving test converters (one that keeps an unfinished unit back
// and passes the stream's tail through, one that pads its last block as the AES
// method does) each way it runs: as the coder, as a stage on its input, as a stage
// on the way out; and CStreamPipe between two threads.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "archive/filter_adapter.h"
#include "archive/stream_pipe.h"
#include "archive_test_support.h"
#include "tests/support/sevenz_bytes.h"

namespace archive_test {
namespace {

// XORs each byte with a key taken from its stream position, in whole units of
// `unit` bytes: a unit converted at the wrong position, twice or not at all shows.
// `padded`: the last unit is completed with zeros (the padding passes the declared
// output); otherwise a tail shorter than a unit passes through unconverted.
class CTestConverter final : public CInPlaceConverter {
 public:
  CTestConverter(size_t unit, bool padded) : unit_(unit), padded_(padded) {}
  HRESULT Start() override {
    ++starts;
    position_ = 0;
    return startStatus;
  }
  size_t Convert(uint8_t* data, size_t size, bool end) override {
    calls.push_back(size);
    size_t whole = size - size % unit_;
    if (end && padded_ && whole < size) {
      std::memset(data + size, 0, unit_ - size % unit_);
      whole += unit_;
    }
    for (size_t i = 0; i < whole; ++i) data[i] ^= Key(position_ + i);
    position_ += whole;
    return end ? size : whole;
  }
  size_t Padding() const override { return padded_ ? unit_ - 1 : 0; }

  static uint8_t Key(uint64_t position) { return static_cast<uint8_t>(position * 7 + position / 251); }
  // What converting `input` must give.
  static Bytes Expected(Bytes input, size_t unit, bool padded) {
    const size_t whole = padded ? input.size() : input.size() - input.size() % unit;
    for (size_t i = 0; i < whole; ++i) input[i] ^= Key(i);
    return input;
  }

  int starts = 0;
  HRESULT startStatus = S_OK;
  std::vector<size_t> calls;

 private:
  size_t unit_;
  bool padded_;
  uint64_t position_ = 0;
};

struct AdapterRun {
  HRESULT status;
  Bytes output;
  std::vector<size_t> calls;
  int starts;
};

enum class Way { kCode, kStage, kOutputStage };
const char* Name(Way way) {
  return way == Way::kCode ? " code" : way == Way::kStage ? " stage" : " output stage";
}
constexpr Way kWays[] = {Way::kCode, Way::kStage, Way::kOutputStage};

// Through Code over the input; through the stage, read in random pieces; or through
// the output stage, written in random pieces and finished.
AdapterRun RunAdapter(const Bytes& input, uint64_t outSize, bool padded, Way way,
                      uint32_t maxRead = 0xFFFFFFFF, HRESULT startStatus = S_OK) {
  auto owned = std::make_unique<CTestConverter>(padded ? 16 : 4, padded);
  CTestConverter& converter = *owned;
  converter.startStatus = startStatus;
  CFilterAdapter adapter(std::move(owned), outSize);
  CRef<CMemoryInStream> in(new CMemoryInStream(input));
  in->maxRead = maxRead;
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  std::mt19937 rng(static_cast<uint32_t>(input.size()));
  AdapterRun run;
  if (way == Way::kCode) {
    IInputStream* ins[] = {in.Get()};
    run.status = adapter.Code(ins, out.Get(), nullptr);
  } else if (way == Way::kStage) {
    CRef<IInputStream> stage;
    run.status = adapter.OpenStage(in.Get(), stage);
    while (run.status == S_OK) {
      uint8_t buf[5000];
      uint32_t got = 0;
      run.status = stage->Read(buf, rng() % sizeof buf + 1, &got);
      if (run.status != S_OK || got == 0) break;
      out->bytes.insert(out->bytes.end(), buf, buf + got);
    }
  } else {
    std::unique_ptr<COutputStage> stage;
    run.status = adapter.OpenOutputStage(out.Get(), nullptr, stage);
    for (size_t pos = 0; run.status == S_OK && pos < input.size();) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(rng() % 5000 + 1, input.size() - pos));
      uint32_t taken = 0;
      run.status = stage->Write(input.data() + pos, n, &taken);
      pos += taken;
    }
    if (run.status == S_OK) run.status = stage->Finish();
  }
  run.output = out->bytes;
  run.calls = converter.calls;
  run.starts = converter.starts;
  return run;
}

TEST(FilterAdapter, ConvertsFullBuffersAndEndsTheStreamAsTheMethodDoes) {
  const size_t kBuf = CFilterAdapter::kBufferSize;
  for (bool padded : {false, true}) {
    for (size_t size : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, kBuf - 3, kBuf, kBuf + 5, 3 * kBuf + 42}) {
      for (uint32_t maxRead : {0xFFFFFFFFu, 1000u}) {
        for (Way way : kWays) {
          SCOPED_TRACE(testing::Message() << (padded ? "padded" : "tail through") << " size " << size
                                          << " maxRead " << maxRead << Name(way));
          const Bytes input = sevenz::SampleBytes(size, 20);
          const size_t unit = padded ? 16 : 4;
          Bytes packed = input;
          if (padded) packed.resize((size + 15) & ~size_t{15}, 0xEE);
          const AdapterRun run = RunAdapter(packed, size, padded, way, maxRead);
          EXPECT_EQ(run.status, S_OK);
          Bytes expected = CTestConverter::Expected(input, unit, padded);
          EXPECT_TRUE(run.output == expected);
          EXPECT_EQ(run.starts, 1);
          // The buffer is filled before each call (until full or the end), behind the
          // unfinished unit kept from the call before.
          size_t left = packed.size(), kept = 0;
          for (size_t i = 0; i < run.calls.size(); ++i) {
            const size_t filled = std::min(kBuf, kept + left);
            left -= filled - kept;
            EXPECT_EQ(run.calls[i], filled) << "call " << i;
            kept = filled % unit;
          }
          EXPECT_EQ(left, 0u);
        }
      }
    }
  }
}

TEST(FilterAdapter, InputShortOfOrPastTheDeclaredSizeIsSFalse) {
  const Bytes input = sevenz::SampleBytes(2 * CFilterAdapter::kBufferSize + 9, 21);
  struct Case {
    const char* name;
    bool padded;
    size_t inputSize;
    uint64_t outSize;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {"one byte short", false, 100, 101, S_FALSE},
      {"one byte over", false, 101, 100, S_FALSE},
      {"far over, read no further than needed", false, input.size(), 10, S_FALSE},
      {"nothing declared, nothing given", false, 0, 0, S_OK},
      {"nothing declared, one byte given", false, 1, 0, S_FALSE},
      {"padding within the last block", true, 32, 17, S_OK},
      {"padding of a whole block more", true, 48, 17, S_FALSE},
      {"padded stream short of the declared size", true, 32, 33, S_FALSE},
  };
  for (const Case& c : cases) {
    for (Way way : kWays) {
      SCOPED_TRACE(testing::Message() << c.name << Name(way));
      const Bytes given(input.begin(), input.begin() + static_cast<ptrdiff_t>(c.inputSize));
      const AdapterRun run = RunAdapter(given, c.outSize, c.padded, way);
      EXPECT_EQ(run.status, c.expected);
      EXPECT_LE(run.output.size(), c.outSize);
    }
  }
}

TEST(FilterAdapter, StartFailureStopsBeforeAnyConversion) {
  for (Way way : kWays) {
    SCOPED_TRACE(Name(way));
    const AdapterRun run = RunAdapter(Bytes(40, 1), 40, false, way, 0xFFFFFFFF, static_cast<HRESULT>(0x80070008));
    EXPECT_EQ(run.status, static_cast<HRESULT>(0x80070008));
    EXPECT_TRUE(run.calls.empty());
  }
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
