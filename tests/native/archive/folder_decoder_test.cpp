// DecodeFolder on hand-made folders: chains of the methods (in any stored order), the
// graphs refused with E_NOTIMPL, short and corrupt data, the output and
// progress contracts (partial writes, a stuck writer, E_ABORT winning), passwords,
// reads as seek+read, and exceptions and threads from either side of the pipe.
#include <gtest/gtest.h>

#include "archive_test_support.h"
#include "tests/support/sevenz_writer.h"

namespace archive_test {
namespace {

// What ChainFolder needs to know of one coder. `outSize` is the size the coder declares, not one
// measured from its data, so a case can make it disagree with the packed bytes on purpose.
struct CoderSpec {
  Bytes id;
  Bytes props;
  uint64_t outSize;
};

// A folder whose coders, in decoding order, are `coders`; stored in `stored` order
// (stored[k] = decoding index of stored coder k; empty: decoding order).
ArchiveFolder ChainFolder(const std::vector<CoderSpec>& coders, std::vector<size_t> stored = {}) {
  // There must be at least one coder, since the packed stream is bound through entry 0 of the
  // inverse table; the case without coders uses a bare ArchiveFolder instead.
  const size_t n = coders.size();
  if (stored.empty())
    for (size_t i = 0; i < n; ++i) stored.push_back(i);
  // The inverse of `stored`: where each decoding step ended up in the folder. For stored = {2, 0,
  // 3, 1} it is {1, 3, 0, 2}, so the coder that decodes first sits at index 1. `stored` must be a
  // permutation of 0..n-1, or some entries stay 0 and two steps share a coder.
  std::vector<uint32_t> storedIndexOf(n);
  for (size_t k = 0; k < n; ++k) storedIndexOf[stored[k]] = static_cast<uint32_t>(k);
  ArchiveFolder folder;
  for (size_t k = 0; k < n; ++k) {
    CoderInfo info;
    info.MethodId = coders[stored[k]].id;
    info.Properties = coders[stored[k]].props;
    folder.Coders.push_back(info);
    // Unpack sizes run parallel to Coders, so they follow the stored order too, not the decoding
    // order.
    folder.UnpackSizes.push_back(coders[stored[k]].outSize);
  }
  // Each pair is {in stream, out stream}: the next step's input is fed by this step's output. With
  // one stream in and out per coder, stream numbers equal stored coder indices. For stored = {2,
  // 0, 3, 1} the pairs are {3, 1}, {0, 3}, {2, 0}, and the packed stream is 1.
  for (size_t i = 0; i + 1 < n; ++i) folder.BindPairs.push_back({storedIndexOf[i + 1], storedIndexOf[i]});
  folder.PackedStreams = {storedIndexOf[0]};
  return folder;
}

const Bytes kCopy = {0x00}, kLzma = {0x03, 0x01, 0x01}, kLzma2 = {0x21}, kAes = {0x06, 0xF1, 0x07, 0x01};

// Encryption and the coder's properties both have to come from these same options, or the decoder
// derives another key. No password is set here; the tests that decode successfully supply the
// default text of Password().
sevenz::AesOptions TestAes() {
  sevenz::AesOptions aes;
  aes.cycles_power = 4;
  aes.salt = {1, 2, 3};
  return aes;
}

struct DecodeRun {
  HRESULT status = E_FAIL;
  Bytes output;
  std::vector<uint64_t> progress;
  uint64_t packedReported = 0;
};

// The edit functions run after the streams are made and before decoding starts; an empty one
// leaves its object as built. `password` is a plain pointer, so the caller keeps the source alive
// through Decode.
struct RunOptions {
  uint64_t start = 7;           // packed data sits behind a few other bytes
  int64_t packedSizeDelta = 0;  // added to the true packed size
  IPasswordSource* password = nullptr;
  std::function<void(CMemoryInStream&)> editIn;
  std::function<void(CCollectingOutStream&)> editOut;
  std::function<void(CRecordingProgress&)> editProgress;
};

// The archive window: `start` filler bytes, then the packed data.
Bytes WindowOf(uint64_t start, const Bytes& packed) {
  // The filler is not zero and lies ahead of the data, so a decoder that ignores the start offset
  // reads wrong bytes rather than happening to succeed.
  Bytes window(start + packed.size(), 0x5A);
  std::copy(packed.begin(), packed.end(), window.begin() + static_cast<ptrdiff_t>(start));
  return window;
}

DecodeRun Decode(const ArchiveFolder& folder, const Bytes& packed, const RunOptions& o = {}) {
  CRef<CMemoryInStream> in(new CMemoryInStream(WindowOf(o.start, packed)));
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  CRef<CRecordingProgress> progress(new CRecordingProgress());
  if (o.editIn) o.editIn(*in.Get());
  if (o.editOut) o.editOut(*out.Get());
  if (o.editProgress) o.editProgress(*progress.Get());
  // The size told to the decoder may exceed what the window holds: 5 bytes with a delta of 5 are
  // declared as 10.
  const uint64_t packedSize = packed.size() + o.packedSizeDelta;
  // Counted before the decoder exists and compared while it is still in scope, so a worker must
  // have ended by the time DecodeFolder returns, not merely when the decoder is destroyed.
  const size_t threadsBefore = ThreadCount();
  FolderDecoder decoder;
  DecodeRun run;
  run.status = decoder.DecodeFolder(in.Get(), o.start, &packedSize, folder, out.Get(), progress.Get(),
                                    o.password, true, 4);
  EXPECT_EQ(ThreadCountSettled(threadsBefore), threadsBefore) << "a worker outlived DecodeFolder";
  run.output = out->bytes;
  run.progress = progress->unpackedReports;
  run.packedReported = progress->lastPacked;
  return run;
}

// Data and its packed form through a chain, for the cases below.
struct Sample {
  Bytes data;
  Bytes packed;
  ArchiveFolder folder;
};

Sample LzmaSample(size_t size, const std::vector<size_t>& stored = {}) {
  Sample s;
  s.data = sevenz::SampleBytes(size, 11);
  sevenz::LzmaOptions lzma;
  s.packed = sevenz::EncodeLzma(s.data, lzma);
  s.folder = ChainFolder({{kLzma, sevenz::LzmaProperties(lzma), s.data.size()}}, stored);
  return s;
}

// Encoding runs opposite to decoding: the data is compressed and then encrypted, while the folder
// lists AES first. AES declares the compressed size without its block padding, so for 100
// compressed bytes the packed stream has 112 and the decoder has to drop the last 12.
Sample AesLzma2Sample(size_t size, std::vector<size_t> stored = {}) {
  Sample s;
  s.data = sevenz::SampleBytes(size, 12);
  sevenz::LzmaOptions lzma;
  const Bytes compressed = sevenz::EncodeLzma2(s.data, lzma);
  s.packed = sevenz::EncryptAes(compressed, TestAes());
  s.folder = ChainFolder({{kAes, sevenz::AesProperties(TestAes()), compressed.size()},
                          {kLzma2, {sevenz::Lzma2DictionaryByte(lzma.dict_size)}, s.data.size()}},
                         stored);
  return s;
}

CRef<CFixedPassword> Password(const std::u16string& text = u"secret") {
  return CRef<CFixedPassword>(new CFixedPassword(text));
}

TEST(FolderChains, EveryChainTheMethodsFormDecodes) {
  const Bytes data = sevenz::SampleBytes(200000, 13);
  sevenz::LzmaOptions lzma;
  const Bytes lzmaProps = sevenz::LzmaProperties(lzma);
  const Bytes lzma2Props = {sevenz::Lzma2DictionaryByte(lzma.dict_size)};
  const Bytes lz = sevenz::EncodeLzma(data, lzma);
  const Bytes lz2 = sevenz::EncodeLzma2(data, lzma);
  const Bytes aesProps = sevenz::AesProperties(TestAes());
  // 100003 is 3 more than a multiple of 16, so the encrypted form takes 100016 bytes and AES,
  // being the last coder here, must itself cut the output to the declared size.
  Bytes odd = data;
  odd.resize(100003);
  struct Case {
    const char* name;
    std::vector<CoderSpec> coders;
    std::vector<size_t> stored;
    Bytes packed;
    Bytes expected;
  };
  // In the double AES case the first decryption yields the inner ciphertext, so its declared size
  // is rounded up to a whole block: 1001 compressed bytes would make it 1008. Only the second AES
  // coder declares the exact compressed size.
  const std::vector<Case> cases = {
      {"Copy", {{kCopy, {}, data.size()}}, {}, data, data},
      {"Copy, zero-length id", {{{}, {}, data.size()}}, {}, data, data},
      {"LZMA", {{kLzma, lzmaProps, data.size()}}, {}, lz, data},
      {"LZMA2", {{kLzma2, lzma2Props, data.size()}}, {}, lz2, data},
      {"AES alone, cut at its size", {{kAes, aesProps, odd.size()}}, {}, sevenz::EncryptAes(odd, TestAes()), odd},
      {"AES then LZMA", {{kAes, aesProps, lz.size()}, {kLzma, lzmaProps, data.size()}}, {},
       sevenz::EncryptAes(lz, TestAes()), data},
      {"AES then LZMA2, stored output first", {{kAes, aesProps, lz2.size()}, {kLzma2, lzma2Props, data.size()}},
       {1, 0}, sevenz::EncryptAes(lz2, TestAes()), data},
      {"Copy, Copy, Copy, LZMA scrambled",
       {{kCopy, {}, lz.size()}, {kCopy, {}, lz.size()}, {kCopy, {}, lz.size()}, {kLzma, lzmaProps, data.size()}},
       {2, 0, 3, 1}, lz, data},
      {"AES, AES, LZMA2",
       {{kAes, aesProps, (lz2.size() + 15) & ~size_t{15}}, {kAes, aesProps, lz2.size()}, {kLzma2, lzma2Props, data.size()}},
       {}, sevenz::EncryptAes(sevenz::EncryptAes(lz2, TestAes()), TestAes()), data},
      {"empty Copy", {{kCopy, {}, 0}}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source for each case, so that its call count starts at zero.
    CRef<CFixedPassword> password = Password();
    RunOptions o;
    o.password = password.Get();
    const DecodeRun run = Decode(ChainFolder(c.coders, c.stored), c.packed, o);
    EXPECT_EQ(run.status, S_OK);
    EXPECT_TRUE(run.output == c.expected);
    // An empty output makes no demand on progress. Otherwise reports may repeat but not go back,
    // and the last one must equal the full size.
    if (!c.expected.empty()) {
      ASSERT_FALSE(run.progress.empty());
      EXPECT_EQ(run.progress.back(), c.expected.size());
      EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
      EXPECT_GT(run.packedReported, 0u);
    }
    // The password is asked for once per AES coder, so the double AES chain asks twice and the
    // chains without AES not at all.
    int aesCoders = 0;
    for (const CoderSpec& coder : c.coders) aesCoders += coder.id == kAes;
    EXPECT_EQ(password->calls, aesCoders);
  }
}

TEST(FolderChains, GraphsTheMethodsCannotFormAreNotImplemented) {
  // A valid chain of two Copy coders with the pair {1, 0} and packed stream 0. Its sizes match the
  // 5 bytes given below, which leaves the edit as the reason for a refusal.
  auto base = [] { return ChainFolder({{kCopy, {}, 5}, {kCopy, {}, 5}}); };
  struct Case {
    const char* name;
    std::function<void(ArchiveFolder&)> edit;
  };
  const std::vector<Case> cases = {
      {"unknown method", [](ArchiveFolder& f) { f.Coders[1].MethodId = {0x7F, 0x7F, 0x7F}; }},
      {"id longer than 8 bytes", [](ArchiveFolder& f) { f.Coders[0].MethodId = Bytes(9, 0); }},
      {"coder with 4 in streams",
       [](ArchiveFolder& f) {
         // Coder 1 now owns in streams 1 to 4. Stream 1 stays bound to coder 0 and the rest are
         // listed as packed, so no stream is left without a source and the stream count alone is
         // what is refused.
         f.Coders[1].NumInStreams = 4;
         f.PackedStreams = {0, 2, 3, 4};
       }},
      {"coder with 2 out streams", [](ArchiveFolder& f) { f.Coders[0].NumOutStreams = 2; }},
      {"two packed streams", [](ArchiveFolder& f) { f.PackedStreams = {0, 1}; }},
      {"no coders", [](ArchiveFolder& f) { f = ArchiveFolder(); }},
      {"a cycle",
       [](ArchiveFolder& f) {
         // Coders 0 and 1 feed each other while coder 2 reads the packed stream and has the only
         // unbound output. A check that just looks for one packed stream and one free output would
         // accept this.
         f = ChainFolder({{kCopy, {}, 5}, {kCopy, {}, 5}, {kCopy, {}, 5}});
         f.BindPairs = {{0, 1}, {1, 0}};
         f.PackedStreams = {2};
       }},
      {"packed stream not at the chain's head", [](ArchiveFolder& f) { f.PackedStreams = {1}; }},
      {"every out stream bound, no packed stream",
       [](ArchiveFolder& f) {
         // Here the two coders use up both outputs, so there is none left to be the folder's
         // result.
         f.BindPairs = {{0, 1}, {1, 0}};
         f.PackedStreams.clear();
       }},
      {"bind pair index out of range", [](ArchiveFolder& f) { f.BindPairs[0].OutIndex = 9; }},
      {"missing unpack size", [](ArchiveFolder& f) { f.UnpackSizes.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveFolder folder = base();
    c.edit(folder);
    EXPECT_EQ(Decode(folder, Bytes(5, 1)).status, E_NOTIMPL);
  }
}

TEST(FolderData, ShortCorruptOrMissingDataIsSFalse) {
  const Sample lz = LzmaSample(50000);
  const Sample enc = AesLzma2Sample(50000);
  Bytes corrupt = lz.packed;
  // The first 20 bytes stay intact, so decoding gets under way before it meets damage. XOR with a
  // nonzero value changes every byte it touches.
  for (size_t i = 20; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5C;
  Bytes badProps = {0xFF, 0, 0, 1, 0};
  CRef<CFixedPassword> password = Password();
  struct Case {
    const char* name;
    ArchiveFolder folder;
    Bytes packed;
    int64_t delta;
    uint64_t start;
  };
  // Where the delta equals the bytes cut off, the declared size is the original one and the stream
  // ends early; with delta 0 the declared size shrinks along with the data. The cut of 64 is a
  // multiple of 16, so the AES input still consists of whole blocks. With start 1000 and no packed
  // data the window is 1000 bytes long, and the 5 declared bytes would begin right at its end.
  const std::vector<Case> cases = {
      {"Copy declares more than its data", ChainFolder({{kCopy, {}, 10}}), Bytes(5, 1), 0, 7},
      {"Copy packed size past the stream end", ChainFolder({{kCopy, {}, 10}}), Bytes(5, 1), 5, 7},
      {"packed data starts past the stream end", ChainFolder({{kCopy, {}, 5}}), {}, 5, 1000},
      {"LZMA cut short", lz.folder, Bytes(lz.packed.begin(), lz.packed.end() - 40), 0, 7},
      {"LZMA packed size past the stream end", lz.folder, Bytes(lz.packed.begin(), lz.packed.end() - 40), 40, 7},
      {"LZMA corrupt", lz.folder, corrupt, 0, 7},
      {"LZMA bad properties", ChainFolder({{kLzma, badProps, 100}}), lz.packed, 0, 7},
      {"AES then LZMA2 cut short", enc.folder, Bytes(enc.packed.begin(), enc.packed.end() - 64), 0, 7},
      {"AES then LZMA2 declared past the end", enc.folder, Bytes(enc.packed.begin(), enc.packed.end() - 64), 64, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.packedSizeDelta = c.delta;
    o.start = c.start;
    o.password = password.Get();
    EXPECT_EQ(Decode(c.folder, c.packed, o).status, S_FALSE);
  }
}

TEST(FolderData, WrongPasswordIsSFalse) {
  const Sample enc = AesLzma2Sample(20000);
  // Differs from the right password in the case of one letter. Decryption by itself does not
  // notice a wrong key; the noise it yields is refused by LZMA2, hence the same status as for
  // corrupt data.
  CRef<CFixedPassword> wrong = Password(u"Secret");
  RunOptions o;
  o.password = wrong.Get();
  EXPECT_EQ(Decode(enc.folder, enc.packed, o).status, S_FALSE);
}

TEST(FolderPassword, MissingRefusedOrRejectedPasswords) {
  const Sample enc = AesLzma2Sample(1000);
  RunOptions none;
  // No password source at all gives E_FAIL, whereas a source that refuses has its own status
  // passed on unchanged.
  EXPECT_EQ(Decode(enc.folder, enc.packed, none).status, E_FAIL);
  CRef<CFixedPassword> refusing(new CFixedPassword(u"", static_cast<HRESULT>(0x80070005)));
  RunOptions refused;
  refused.password = refusing.Get();
  EXPECT_EQ(Decode(enc.folder, enc.packed, refused).status, static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(refusing->calls, 1);

  // Properties the AES method refuses stop the folder before any password is asked.
  ArchiveFolder badProps = enc.folder;
  // Index 0 is the AES coder because this sample is stored in decoding order.
  badProps.Coders[0].Properties = {0xC0};
  CRef<CFixedPassword> password = Password();
  RunOptions o;
  o.password = password.Get();
  EXPECT_EQ(Decode(badProps, enc.packed, o).status, E_INVALIDARG);
  EXPECT_EQ(password->calls, 0);

  // Folders without AES never ask.
  const Sample lz = LzmaSample(1000);
  // `o` still holds the same password source, so the count checked next covers this run and the
  // one before.
  EXPECT_EQ(Decode(lz.folder, lz.packed, o).status, S_OK);
  EXPECT_EQ(password->calls, 0);
}

// Every way a coder runs at once: AES as a stage on LZMA's input, LZMA on a worker
// thread, LZMA2 reading it and writing on the caller's thread through Copy's output
// stage.
Sample WorkerAndStagesSample(size_t size) {
  Sample s;
  s.data = sevenz::SampleBytes(size, 12);
  sevenz::LzmaOptions lzma;
  // Built from the inside out: LZMA2 over the data, LZMA over that, then AES. Each coder declares
  // the size of the layer it uncovers, and Copy repeats the data size.
  const Bytes lz2 = sevenz::EncodeLzma2(s.data, lzma);
  const Bytes lz = sevenz::EncodeLzma(lz2, lzma);
  s.packed = sevenz::EncryptAes(lz, TestAes());
  // Stored order {3, 1, 0, 2} puts Copy, which yields the folder's output, first, and AES, which
  // takes the packed stream, at index 2.
  s.folder = ChainFolder({{kAes, sevenz::AesProperties(TestAes()), lz.size()},
                          {kLzma, sevenz::LzmaProperties(lzma), lz2.size()},
                          {kLzma2, {sevenz::Lzma2DictionaryByte(lzma.dict_size)}, s.data.size()},
                          {kCopy, {}, s.data.size()}},
                         {3, 1, 0, 2});
  return s;
}

// The output contract, on a folder decoded on the caller's thread alone and on one
// with a worker in front.
class FolderOutput : public testing::TestWithParam<bool> {
 protected:
  // True selects the folder with a worker thread, false the single LZMA coder, which never uses
  // the password that Options supplies.
  Sample MakeSample(size_t size) { return GetParam() ? WorkerAndStagesSample(size) : LzmaSample(size); }
  RunOptions Options() {
    RunOptions o;
    o.password = password_.Get();
    return o;
  }
  // Owns the source that Options hands out as a plain pointer. The fixture outlives every run in
  // its test, and each test gets a fresh fixture.
  CRef<CFixedPassword> password_ = Password();
};

TEST_P(FolderOutput, PartialWritesAreCompleted) {
  const Sample s = MakeSample(100000);
  RunOptions o = Options();
  // At most 777 bytes are taken per write, so 100000 bytes need at least 129 writes and the
  // decoder has to resume each time from where the last one stopped.
  o.editOut = [](CCollectingOutStream& out) { out.maxAccept = 777; };
  const DecodeRun run = Decode(s.folder, s.packed, o);
  EXPECT_EQ(run.status, S_OK);
  EXPECT_TRUE(run.output == s.data);
}

TEST_P(FolderOutput, AWriteThatTakesNothingIsEFail) {
  const Sample s = MakeSample(100000);
  RunOptions o = Options();
  // S_OK with nothing taken must count as a failure; retrying it would never end.
  o.editOut = [](CCollectingOutStream& out) { out.maxAccept = 0; };
  EXPECT_EQ(Decode(s.folder, s.packed, o).status, E_FAIL);
}

TEST_P(FolderOutput, WriteAndProgressFailuresPassOnAndEAbortWins) {
  const Sample s = MakeSample(300000);
  struct Case {
    const char* name;
    RunOptions o;
    HRESULT expected;
  };
  // All three start from the same options and share the fixture's password source. The limit of
  // 70000 lies well inside the 300000 bytes of output, so the failure strikes in the middle of
  // decoding. With a worker, stopping the consumer also cuts the worker off, and the status that
  // results from this must not replace the expected one.
  std::vector<Case> cases(3, {"", Options(), S_OK});
  cases[0].name = "Write fails with a disk error";
  cases[0].o.editOut = [](CCollectingOutStream& out) {
    out.failAfter = 70000;
    out.failure = static_cast<HRESULT>(0x80070070);
  };
  cases[0].expected = static_cast<HRESULT>(0x80070070);
  cases[1].name = "Write aborts";
  // `failure` is left at the stream's default, which is the E_ABORT expected here.
  cases[1].o.editOut = [](CCollectingOutStream& out) { out.failAfter = 70000; };
  cases[1].expected = E_ABORT;
  cases[2].name = "progress aborts";
  cases[2].o.editProgress = [](CRecordingProgress& p) { p.abortAt = 1; };
  cases[2].expected = E_ABORT;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(s.folder, s.packed, c.o).status, c.expected);
  }
}

TEST_P(FolderOutput, ArchiveReadsSeekThenReadAndFailuresPassOn) {
  const Sample s = MakeSample(300000);
  RunOptions o = Options();
  // Calls DecodeFolder directly because the stream's call log is needed afterwards. It also shows
  // that progress may be null.
  CRef<CMemoryInStream> in(new CMemoryInStream(WindowOf(o.start, s.packed)));
  in->logCalls = true;
  in->maxRead = 1000;
  CRef<CCollectingOutStream> out(new CCollectingOutStream());
  const uint64_t packedSize = s.packed.size();
  FolderDecoder decoder;
  ASSERT_EQ(decoder.DecodeFolder(in.Get(), o.start, &packedSize, s.folder, out.Get(), nullptr,
                                 o.password, false, 1),
            S_OK);
  // Every read is preceded by a seek to the position it reads from, and together the
  // reads cover the packed stream in order.
  uint64_t expected = o.start;
  ASSERT_FALSE(in->calls.empty());
  // The log is taken in pairs, a seek and then its read.
  for (size_t i = 0; i < in->calls.size(); i += 2) {
    ASSERT_EQ(in->calls[i].first, 'S');
    EXPECT_EQ(in->calls[i].second, expected);
    ASSERT_LT(i + 1, in->calls.size());
    ASSERT_EQ(in->calls[i + 1].first, 'R');
    EXPECT_EQ(in->calls[i + 1].second, expected);
    // A read is expected to bring 1000 bytes or whatever remains: 2500 packed bytes from offset 7
    // move the position to 1007, 2007 and 2507. At the end the step is 0, so a further seek and
    // read there is accepted.
    expected += std::min<uint64_t>(1000, o.start + s.packed.size() - expected);
  }
  EXPECT_EQ(expected, o.start + s.packed.size());

  RunOptions failing = Options();
  failing.editIn = [](CMemoryInStream& stream) {
    stream.maxRead = 1000;
    // A position in the window, not in the packed data: the 7 is the default `start` of RunOptions
    // and has to change with it. The failure comes 5000 bytes into the packed stream, after some
    // reads have succeeded.
    stream.failReadsFrom = 7 + 5000;
    stream.readFailure = static_cast<HRESULT>(0x8007001E);
  };
  EXPECT_EQ(Decode(s.folder, s.packed, failing).status, static_cast<HRESULT>(0x8007001E));
}

// With a worker, the archive is read on the worker's thread and the output written on the
// caller's. An exception leaving a thread's function would end the process, so it has to be caught
// there and carried back as a status.
TEST_P(FolderOutput, ExceptionsOnEitherSideBecomeStatuses) {
  const Sample s = MakeSample(100000);
  RunOptions throwingOut = Options();
  throwingOut.editOut = [](CCollectingOutStream& out) { out.throwOnWrite = true; };
  EXPECT_EQ(Decode(s.folder, s.packed, throwingOut).status, E_OUTOFMEMORY);
  RunOptions throwingIn = Options();
  throwingIn.editIn = [](CMemoryInStream& in) { in.throwOnRead = true; };
  EXPECT_EQ(Decode(s.folder, s.packed, throwingIn).status, E_OUTOFMEMORY);
}

INSTANTIATE_TEST_SUITE_P(Threads, FolderOutput, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("WorkerAndStages") : std::string("LzmaOnly");
                         });

}  // namespace
}  // namespace archive_test
