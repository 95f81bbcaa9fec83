// BCJ2 on the four raw streams of a real archive (libarchive's x86 test program,
// stored with Copy coders) and of the test-side encoder: the pure decoder fed in
// random pieces against the data; BCJ2 folders in the real layout, their workers
// and reads; and a BCJ2 folder reading four packed streams with each kind of damage
// to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "archive/folder_graph.h"
#include "codec/bcj2_decoder.h"
#include "open_and_extract.h"
#include "tests/support/bcj2_encoder.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_writer.h"

namespace archive_test {
namespace {

const Bytes kBcj2 = {0x03, 0x03, 0x01, 0x1B};

struct Bcj2Streams {
  Bytes streams[Bcj2Decoder::kNumStreams];
  Bytes output;
};

// The streams of la_bcj2_copy_2.7z's one folder (main through three Copy coders, the
// others packed), found by following its graph from BCJ2's in streams.
Bcj2Streams LoadStreams() {
  const char* dir = std::getenv("DECODER_CORPUS_DIR");
  std::ifstream file(std::string(dir && *dir ? dir : DECODER_CORPUS_DIR_DEFAULT) + "/archives/la_bcj2_copy_2.7z",
                     std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Bcj2Streams s;
  OpenedArchive a;
  OpenArchiveBytes(a, bytes);
  EXPECT_EQ(a.fillStatus, S_OK);
  if (a.fillStatus != S_OK) return s;
  const ArchiveFolder& folder = a.db.FolderList[0];
  FolderGraph graph;
  EXPECT_TRUE(BuildFolderGraph(folder, graph));
  EXPECT_EQ(folder.Coders[graph.outputCoder].MethodId, kBcj2);
  for (uint32_t k = 0; k < Bcj2Decoder::kNumStreams; ++k) {
    StreamSource source = graph.sources[graph.firstInStream[graph.outputCoder] + k];
    while (!source.packed) source = graph.sources[graph.firstInStream[source.index]];  // through Copy coders
    const uint32_t p = a.db.FolderFirstPacked[0] + source.index;
    const uint64_t at = a.db.PackedDataStart + a.db.PackedOffsets[p];
    s.streams[k].assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                        bytes.begin() + static_cast<ptrdiff_t>(at + a.db.PackedSizes[p]));
  }
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  EXPECT_EQ(DecodeFolderOf(a, 0, out.Get()), S_OK);
  s.output = out->bytes;
  return s;
}

const Bcj2Streams& Streams() {
  static const Bcj2Streams streams = LoadStreams();
  return streams;
}

// The fast loop's block scans this processor runs: each is called directly.
std::vector<Bcj2Decoder::Scan> Scans() {
  std::vector<Bcj2Decoder::Scan> scans;
  for (Bcj2Decoder::Scan scan : {Bcj2Decoder::Scan::kWords, Bcj2Decoder::Scan::kSse2})
    if (Bcj2Decoder::Runs(scan)) scans.push_back(scan);
  return scans;
}

// The pure decoder over `streams`, each handed over in pieces of 1..maxPiece bytes
// as it asks, into an output buffer of `outBuffer` bytes.
CodecResult DecodeInPieces(const Bcj2Streams& s, uint64_t outSize, size_t maxPiece, size_t outBuffer,
                           uint32_t seed, Bytes* output, Bcj2Decoder::Scan scan) {
  std::mt19937 rng(seed);
  Bcj2Decoder decoder(scan);
  decoder.Init(outSize);
  Bcj2Decoder::Input in[Bcj2Decoder::kNumStreams];
  size_t given[Bcj2Decoder::kNumStreams] = {};
  for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) in[k].data = s.streams[k].data();
  Bytes buffer(outBuffer);
  for (int steps = 0; steps < 10000000 && !decoder.IsFinished(); ++steps) {
    size_t written = 0;
    const CodecResult result = decoder.Decode(in, buffer.data(), buffer.size(), &written);
    output->insert(output->end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(written));
    if (result != CodecResult::kOk) return result;
    const int k = decoder.NeededStream();
    if (k == Bcj2Decoder::kNumStreams) continue;
    // Give the next piece of stream k (the decoder keeps its place in the bytes).
    const size_t n = std::min<size_t>(rng() % maxPiece + 1, s.streams[k].size() - given[k]);
    given[k] += n;
    in[k].size = given[k];
    in[k].end = given[k] == s.streams[k].size() && n == 0;
  }
  return decoder.IsFinished() ? CodecResult::kOk : CodecResult::kCorrupt;
}

TEST(Bcj2Decoder, BestScanIsOneTheProcessorRuns) {
  EXPECT_TRUE(Bcj2Decoder::Runs(Bcj2Decoder::Scan::kWords));
  EXPECT_TRUE(Bcj2Decoder::Runs(Bcj2Decoder::BestScan()));
#if defined(__x86_64__)
  // SSE2 is the baseline there: a choice of words would mean the probe failed.
  EXPECT_EQ(Bcj2Decoder::BestScan(), Bcj2Decoder::Scan::kSse2);
#endif
}

TEST(Bcj2Decoder, AnyFeedingGivesTheOnePieceOutput) {
  const Bcj2Streams& s = Streams();
  ASSERT_EQ(s.output.size(), 27328u);
  for (size_t k = 0; k < Bcj2Decoder::kNumStreams; ++k) ASSERT_FALSE(s.streams[k].empty()) << k;
  struct Feeding {
    size_t maxPiece, outBuffer;
  };
  for (const Feeding f : {Feeding{1u << 20, 1u << 20}, Feeding{1, 4}, Feeding{3, 5}, Feeding{7, 4}, Feeding{100, 6},
                          Feeding{4096, 64}}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (Bcj2Decoder::Scan scan : Scans()) {
        SCOPED_TRACE(testing::Message() << "piece " << f.maxPiece << " buffer " << f.outBuffer << " seed " << seed
                                        << " scan " << static_cast<int>(scan));
        Bytes output;
        EXPECT_EQ(DecodeInPieces(s, s.output.size(), f.maxPiece, f.outBuffer, seed, &output, scan), CodecResult::kOk);
        EXPECT_TRUE(output == s.output);
      }
    }
  }
}

Bcj2Streams Encoded(const Bytes& data, sevenz::Bcj2Convert convert) {
  const sevenz::Bcj2Streams e = sevenz::EncodeBcj2(data, convert);
  Bcj2Streams s;
  s.streams[Bcj2Decoder::kMain] = e.main;
  s.streams[Bcj2Decoder::kCall] = e.call;
  s.streams[Bcj2Decoder::kJump] = e.jump;
  s.streams[Bcj2Decoder::kRangeCoded] = e.range;
  s.output = data;
  return s;
}

// Branch opcodes everywhere, the last byte of the data among them.
Bytes OpcodeMix(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  static const uint8_t kBytes[] = {0xE8, 0xE9, 0x0F, 0x85, 0x80, 0x8F, 0x90, 0x00, 0xFF};
  Bytes out(size);
  for (uint8_t& b : out) b = rng() % 3 ? kBytes[rng() % sizeof kBytes] : static_cast<uint8_t>(rng());
  if (!out.empty()) out.back() = 0xE8;
  return out;
}

// Calls after 90 that all convert, then 90 E8 ending the data: the context of that
// last opcode expects a conversion, so whether its flag was coded shows.
Bytes TrainedCallAtTheEnd() {
  Bytes out(60 * 6 + 2, 0x00);
  for (size_t i = 0; i < out.size(); i += 6) {
    out[i] = 0x90;
    out[i + 1] = 0xE8;
  }
  return out;
}

TEST(Bcj2Decoder, DecodesWhatTheTestSideEncoderMakes) {
  struct Data {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Data> data = {{"empty", {}},
                                  {"one byte", {0x90}},
                                  {"one call opcode", {0xE8}},
                                  {"Jcc at the end", {0x0F, 0x85}},
                                  {"call with 3 operand bytes", {0xE8, 1, 2, 3}},
                                  {"trained call opcode at the end", TrainedCallAtTheEnd()},
                                  {"opcode mix", OpcodeMix(100000, 5)},
                                  {"4 MiB of x86-64 code", sevenz::X86_64Code(4u << 20)}};
  for (const Data& d : data) {
    for (sevenz::Bcj2Convert convert :
         {sevenz::Bcj2Convert::InsideData, sevenz::Bcj2Convert::All, sevenz::Bcj2Convert::None}) {
      const Bcj2Streams s = Encoded(d.bytes, convert);
      for (size_t maxPiece : {size_t{1} << 20, size_t{7}}) {
        if (maxPiece < 100 && d.bytes.size() > 200000) continue;
        for (Bcj2Decoder::Scan scan : Scans()) {
          SCOPED_TRACE(testing::Message() << d.name << " convert " << static_cast<int>(convert) << " piece " << maxPiece
                                          << " scan " << static_cast<int>(scan));
          Bytes output;
          EXPECT_EQ(DecodeInPieces(s, d.bytes.size(), maxPiece, 1000, 9, &output, scan), CodecResult::kOk);
          EXPECT_TRUE(output == d.bytes);
        }
      }
    }
  }
}

// The real layout (three LZMA coders in front of BCJ2, the flags straight from a
// packed stream, coders stored in reverse), and the other stored orders the writer
// makes, with 6 MiB of x86-64 code and files cut across the folder.
TEST(Bcj2Folder, RealLayoutsExtract) {
  const Bytes code = sevenz::X86_64Code(6u << 20);
  sevenz::Bcj2Layout copyMain;
  copyMain.main = sevenz::Copy();
  sevenz::Bcj2Layout lzma2;
  lzma2.main = sevenz::Lzma2();
  lzma2.range = sevenz::Lzma();
  for (const sevenz::FolderSpec& folder :
       {sevenz::Bcj2Folder(), sevenz::Bcj2Folder(copyMain), sevenz::Bcj2Folder(lzma2)}) {
    sevenz::ArchiveSpec spec;
    spec.folders = {folder};
    spec.items = {sevenz::File("a.exe", Bytes(code.begin(), code.begin() + 1000001)),
                  sevenz::File("b.so", Bytes(code.begin() + 1000001, code.end()))};
    OpenedArchive a;
    const ExtractedFiles files = OpenAndExtract(a, sevenz::WriteArchive(spec));
    ASSERT_EQ(files.folderStatus, std::vector<HRESULT>{S_OK});
    EXPECT_EQ(files.contents[0].size(), 1000001u);
    EXPECT_TRUE(files.contents[0] == Bytes(code.begin(), code.begin() + 1000001));
    EXPECT_TRUE(files.contents[1] == Bytes(code.begin() + 1000001, code.end()));
  }
}

// A folder of one BCJ2 coder reading four packed streams directly.
HRESULT DecodeBcj2Folder(const Bcj2Streams& s, uint64_t outSize, Bytes props = {}, Bytes* output = nullptr) {
  ArchiveFolder folder;
  CoderInfo info;
  info.MethodId = kBcj2;
  info.NumInStreams = 4;
  info.Properties = props;
  folder.Coders = {info};
  folder.PackedStreams = {0, 1, 2, 3};
  folder.UnpackSizes = {outSize};
  Bytes window;
  uint64_t sizes[Bcj2Decoder::kNumStreams];
  for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) {
    window.insert(window.end(), s.streams[k].begin(), s.streams[k].end());
    sizes[k] = s.streams[k].size();
  }
  CRef<CMemoryInStream> in(new CMemoryInStream(window));
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  FolderDecoder decoder;
  const HRESULT status = decoder.DecodeFolder(in.Get(), 0, sizes, folder, out.Get(), nullptr, nullptr, true, 1);
  if (output) *output = out->bytes;
  return status;
}

TEST(Bcj2Folder, FourPackedStreamsDecode) {
  const Bcj2Streams& s = Streams();
  Bytes output;
  EXPECT_EQ(DecodeBcj2Folder(s, s.output.size(), {}, &output), S_OK);
  EXPECT_TRUE(output == s.output);
}

TEST(Bcj2Folder, DamagedStreamsAndSizesAreSFalse) {
  const Bcj2Streams& good = Streams();
  struct Case {
    const char* name;
    std::function<void(Bcj2Streams&)> edit;
    int64_t sizeDelta;
  };
  const std::vector<Case> cases = {
      {"call stream runs out", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kCall].pop_back(); }, 0},
      {"jump stream runs out", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kJump].pop_back(); }, 0},
      {"call stream left over", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kCall].push_back(0); }, 0},
      {"range-coded stream short", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kRangeCoded].pop_back(); }, 0},
      {"range-coded stream left over", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kRangeCoded].push_back(0); }, 0},
      {"range-coded stream not starting with 0", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kRangeCoded][0] = 1; }, 0},
      {"main stream short", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kMain].pop_back(); }, 0},
      {"main stream left over", [](Bcj2Streams& s) { s.streams[Bcj2Decoder::kMain].push_back(0x90); }, 0},
      {"output declared one byte more", [](Bcj2Streams&) {}, 1},
      {"output declared one byte less", [](Bcj2Streams&) {}, -1},
      {"nothing at all", [](Bcj2Streams& s) { s = Bcj2Streams(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bcj2Streams s = good;
    c.edit(s);
    EXPECT_EQ(DecodeBcj2Folder(s, good.output.size() + c.sizeDelta), S_FALSE);
  }
  EXPECT_EQ(DecodeBcj2Folder(good, good.output.size(), {0}), S_FALSE);
}

// The real layout run by DecodeFolder with the caller's sinks and the archive
// stream doctored: E_ABORT from the output or the progress wins while the workers
// run, a failing output, read or coder ends the folder with its status, each read of
// the four packed streams is a seek then a read at that position, and no worker
// outlives the call.
TEST(Bcj2Folder, WorkersEndWithTheFolderAndReadAsSeekThenRead) {
  sevenz::ArchiveSpec spec;
  spec.folders = {sevenz::Bcj2Folder()};
  spec.items = {sevenz::File("a.exe", sevenz::X86_64Code(3u << 20))};
  const Bytes archive = sevenz::WriteArchive(spec);
  struct Case {
    const char* name;
    std::function<void(CMemoryInStream&, CCollectingOutStream&, CRecordingProgress&, const OpenedArchive&)> edit;
    HRESULT expected;
  };
  // Packed streams in stored order: main's, the flags, call's, jump's.
  auto packedStart = [](const OpenedArchive& a, size_t k) {
    return a.db.PackedDataStart + a.db.PackedOffsets[a.db.FolderFirstPacked[0] + k];
  };
  const std::vector<Case> cases = {
      {"whole", [](CMemoryInStream& in, CCollectingOutStream&, CRecordingProgress&, const OpenedArchive&) {
         in.logCalls = true;
         in.maxRead = 5000;
       }, S_OK},
      {"output aborts", [](CMemoryInStream&, CCollectingOutStream& out, CRecordingProgress&, const OpenedArchive&) {
         out.failAfter = 300000;
       }, E_ABORT},
      {"progress aborts", [](CMemoryInStream&, CCollectingOutStream&, CRecordingProgress& p, const OpenedArchive&) {
         p.abortAt = 1;
       }, E_ABORT},
      {"output fails", [](CMemoryInStream&, CCollectingOutStream& out, CRecordingProgress&, const OpenedArchive&) {
         out.failAfter = 300000;
         out.failure = static_cast<HRESULT>(0x80070070);
       }, static_cast<HRESULT>(0x80070070)},
      {"reads fail from inside the call stream on", [&](CMemoryInStream& in, CCollectingOutStream&, CRecordingProgress&, const OpenedArchive& a) {
         in.failReadsFrom = packedStart(a, 2) + 10;
         in.readFailure = static_cast<HRESULT>(0x8007001E);
         in.maxRead = 4096;
       }, static_cast<HRESULT>(0x8007001E)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedArchive a;
    OpenArchiveBytes(a, archive);
    ASSERT_EQ(a.fillStatus, S_OK);
    CRef<CCollectingOutStream> out(new CCollectingOutStream());
    CRef<CRecordingProgress> progress(new CRecordingProgress());
    c.edit(*a.stream.Get(), *out.Get(), *progress.Get(), a);
    const size_t threadsBefore = ThreadCount();
    const uint64_t readBefore = a.stream->bytesRead;
    EXPECT_EQ(DecodeFolderOf(a, 0, out.Get(), nullptr, progress.Get()), c.expected);
    EXPECT_EQ(ThreadCountSettled(threadsBefore), threadsBefore) << "a worker outlived DecodeFolder";
    if (c.expected != S_OK) continue;
    EXPECT_TRUE(out->bytes == spec.items[0].data);
    // Each read follows a seek to where it reads, inside one of the packed streams
    // and past the reads of that stream before it; together they read each stream
    // once.
    const std::vector<std::pair<char, uint64_t>>& calls = a.stream->calls;
    std::vector<uint64_t> start(4), end(4), last(4);
    uint64_t total = 0;
    for (size_t k = 0; k < 4; ++k) {
      start[k] = packedStart(a, k);
      end[k] = start[k] + a.db.PackedSizes[a.db.FolderFirstPacked[0] + k];
      total += end[k] - start[k];
    }
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].first != 'R') continue;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(calls[i - 1], std::make_pair('S', calls[i].second));
      size_t k = 0;
      while (k < 4 && !(calls[i].second >= start[k] && calls[i].second < end[k])) ++k;
      ASSERT_LT(k, 4u) << "a read at " << calls[i].second << " outside the packed streams";
      EXPECT_TRUE(last[k] == 0 || calls[i].second > last[k]);
      last[k] = calls[i].second;
    }
    EXPECT_EQ(a.stream->bytesRead - readBefore, total);
  }
}

}  // namespace
}  // namespace archive_test
