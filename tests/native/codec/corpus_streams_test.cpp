// The LZMA, LZMA2, Deflate and Deflate64 streams inside the real archives of the
// shared corpus, made by other tools: every folder of one such coder (or Copy) is
// decoded and checked against the stored CRC-32 values and the expected file
// list. A small header walk finds the folders; the archive reader proper lives
// elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/deflate_decoder.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Only the first coder's method and props are kept. DecodeFolder uses them just for folders of one
// coder, where they describe the whole folder.
struct Folder {
  Bytes method;
  Bytes props;
  uint64_t unpackSize = 0;
  bool singleCoder = true;
  bool hasCrc = false;
  uint32_t crc = 0;
};

// packSizes has one entry per packed stream, not per folder. DecodeAll pairs entry i with folder
// i, which works because it gives up at the first folder of several coders.
struct Streams {
  uint64_t packPos = 0;
  std::vector<uint64_t> packSizes;
  std::vector<Folder> folders;
};

// A cursor over borrowed bytes: b must outlive the Reader. The bounds check sits in Byte, which
// the other reads go through, so a short header throws instead of running past the end.
struct Reader {
  const Bytes& b;
  size_t pos;
  uint8_t Byte() {
    if (pos >= b.size()) throw std::runtime_error("header ends early");
    return b[pos++];
  }
  // The leading one bits of the first byte count the little-endian bytes that follow, and its
  // remaining low bits become the top of the value. Bytes 0x81 0x02 give n = 1 and v = 0x02, then
  // 1 << 8 is added: 258.
  uint64_t Number() {
    const uint8_t first = Byte();
    int n = 0;
    while (n < 8 && (first & (0x80 >> n))) ++n;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{Byte()} << (8 * i);
    // With n of 7 or 8 the first byte has no value bits left, and for 8 the shift count 7 - n
    // would be negative.
    if (n < 7) v |= uint64_t{first & ((1u << (7 - n)) - 1u)} << (8 * n);
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
    return v;
  }
  // A nonzero first byte means all n values are present. Zero means a bitmap follows, highest bit
  // first, so n = 10 takes two bytes. Undefined entries have no CRC stored and stay 0.
  std::vector<bool> Digests(size_t n, std::vector<uint32_t>* crcs) {
    std::vector<bool> defined(n, true);
    if (Byte() == 0) {
      uint8_t bits = 0;
      for (size_t i = 0; i < n; ++i) {
        if (i % 8 == 0) bits = Byte();
        defined[i] = (bits >> (7 - i % 8)) & 1;
      }
    }
    crcs->assign(n, 0);
    for (size_t i = 0; i < n; ++i)
      if (defined[i]) (*crcs)[i] = U32();
    return defined;
  }
};

// StreamsInfo up to the end of UnpackInfo (SubStreamsInfo is not needed).
Streams ReadStreams(Reader& r) {
  Streams s;
  uint8_t id = r.Byte();
  if (id == 0x06) {
    s.packPos = r.Number();
    s.packSizes.resize(r.Number());
    for (id = r.Byte(); id != 0; id = r.Byte()) {
      if (id == 0x09) {
        for (uint64_t& size : s.packSizes) size = r.Number();
      } else if (id == 0x0A) {
        std::vector<uint32_t> crcs;
        // These CRCs are read only to move the cursor past them.
        r.Digests(s.packSizes.size(), &crcs);
      } else {
        throw std::runtime_error("unexpected PackInfo property");
      }
    }
    id = r.Byte();
  }
  // Without pack info id still holds the first byte read, so both cases meet here. If no folder
  // list follows, the result has no folders.
  if (id != 0x07 || r.Byte() != 0x0B) return s;
  s.folders.resize(r.Number());
  if (r.Byte() != 0) throw std::runtime_error("external folders");
  std::vector<size_t> outStreams;
  for (Folder& f : s.folders) {
    const uint64_t coders = r.Number();
    f.singleCoder = coders == 1;
    size_t outs = 0, ins = 0;
    for (uint64_t c = 0; c < coders; ++c) {
      const uint8_t flags = r.Byte();
      Bytes method(flags & 0x0F);
      for (uint8_t& m : method) m = r.Byte();
      size_t cin = 1, cout = 1;
      if (flags & 0x10) {
        cin = r.Number();
        cout = r.Number();
      }
      ins += cin;
      outs += cout;
      Bytes props;
      if (flags & 0x20) {
        props.resize(r.Number());
        for (uint8_t& p : props) p = r.Byte();
      }
      if (c == 0) {
        f.method = method;
        f.props = props;
      }
    }
    // The outs - 1 pairs that bind an input to an output are read only to get past them.
    for (size_t i = 0; i + 1 < outs; ++i) {
      r.Number();
      r.Number();
    }
    // Inputs not bound to an output are fed from packed streams. Their indices are stored only
    // when there are several: 7 inputs and 4 outputs leave 7 - 3 = 4 numbers to skip.
    const size_t packed = ins - (outs - 1);
    if (packed > 1)
      for (size_t i = 0; i < packed; ++i) r.Number();
    outStreams.push_back(outs);
  }
  if (r.Byte() != 0x0C) throw std::runtime_error("no unpack sizes");
  for (size_t i = 0; i < s.folders.size(); ++i) {
    for (size_t o = 0; o < outStreams[i]; ++o) {
      const uint64_t size = r.Number();
      // There is one size per output stream and the last one wins. For folders of several coders
      // the value is not relied on, since DecodeFolder refuses them first.
      if (o + 1 == outStreams[i] || s.folders[i].singleCoder) s.folders[i].unpackSize = size;
    }
  }
  for (id = r.Byte(); id != 0; id = r.Byte()) {
    if (id != 0x0A) throw std::runtime_error("unexpected UnpackInfo property");
    std::vector<uint32_t> crcs;
    const std::vector<bool> defined = r.Digests(s.folders.size(), &crcs);
    for (size_t i = 0; i < s.folders.size(); ++i) {
      s.folders[i].hasCrc = defined[i];
      s.folders[i].crc = crcs[i];
    }
  }
  return s;
}

class VectorSink : public IDecodedSink {
 public:
  int32_t Put(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return 0;
  }
  Bytes bytes;
};

enum class Decoded { kOk, kUnsupported, kFailed };

// Decodes one single-coder folder whose packed bytes are [packed, packed + size).
template <typename Decoder>
Decoded Run(const Folder& f, const uint8_t* packed, size_t size, Bytes* out) {
  Decoder decoder;
  if (decoder.Init(f.props.data(), f.props.size(), f.unpackSize) != CodecResult::kOk)
    return Decoded::kFailed;
  VectorSink sink;
  size_t used = 0;
  const CodecResult r = decoder.Decode(packed, size, &used, true, sink);
  // kOk alone is not enough: the decoder must also have reached its end and delivered exactly the
  // declared size. On failure *out is left untouched.
  if (r != CodecResult::kOk || !decoder.IsFinished() || sink.bytes.size() != f.unpackSize)
    return Decoded::kFailed;
  *out = std::move(sink.bytes);
  return Decoded::kOk;
}

// kUnsupported makes DecodeAll give up on the archive, while kFailed is recorded as damage and the
// walk goes on.
Decoded DecodeFolder(const Folder& f, const uint8_t* packed, size_t size, Bytes* out) {
  if (!f.singleCoder) return Decoded::kUnsupported;
  if (f.method == Bytes{3, 1, 1}) return Run<LzmaDecoder>(f, packed, size, out);
  if (f.method == Bytes{0x21}) return Run<Lzma2Decoder>(f, packed, size, out);
  if (f.method == Bytes{4, 1, 8}) return Run<DeflateDecoder>(f, packed, size, out);
  if (f.method == Bytes{4, 1, 9}) return Run<Deflate64Decoder>(f, packed, size, out);
  if (f.method.empty() || f.method == Bytes{0}) {
    // Copied data may be longer than the declared size, and only the first unpackSize bytes are
    // taken. Shorter data counts as damage.
    if (size < f.unpackSize) return Decoded::kFailed;
    out->assign(packed, packed + f.unpackSize);
    return Decoded::kOk;
  }
  return Decoded::kUnsupported;
}

// Decodes every folder of `s`; false if one is out of reach for this walk.
bool DecodeAll(const Bytes& archive, const Streams& s, std::vector<Bytes>* outputs, bool* failed) {
  // Pack positions count from the end of the 32-byte signature header.
  uint64_t at = 32 + s.packPos;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    if (i >= s.packSizes.size() || at + s.packSizes[i] > archive.size()) return false;
    Bytes out;
    const Decoded d = DecodeFolder(s.folders[i], archive.data() + at, s.packSizes[i], &out);
    if (d == Decoded::kUnsupported) return false;
    // A failed folder still pushes its empty output, so outputs[i] stays the result of folder i
    // and the later folders are decoded too.
    if (d == Decoded::kFailed) *failed = true;
    at += s.packSizes[i];
    outputs->push_back(std::move(out));
  }
  return true;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct ExpectedFile {
  uint64_t size;
  uint32_t crc;
};

// The first line holds column titles and is dropped. Empty files are left out because they add no
// bytes to the decoded data, and the CRC column is hexadecimal.
std::vector<ExpectedFile> ExpectedFiles(const std::string& path) {
  std::ifstream f(path);
  std::vector<ExpectedFile> files;
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 6 || cols[1] != "file" || cols[2] == "0") continue;
    files.push_back({std::stoull(cols[2]), static_cast<uint32_t>(std::stoul(cols[5], nullptr, 16))});
  }
  return files;
}

TEST(CorpusStreams, RealArchivesDecode) {
  const char* dir = std::getenv("DECODER_CORPUS_DIR");
  if (!dir) GTEST_SKIP() << "DECODER_CORPUS_DIR is not set";
  std::ifstream manifest(std::string(dir) + "/MANIFEST.tsv");
  ASSERT_TRUE(manifest) << "no corpus manifest";
  std::string line;
  std::getline(manifest, line);
  int headersChecked = 0, foldersChecked = 0, damageFound = 0, deflateArchives = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 12 || cols[11] != "no") continue;
    // The archives in scope, and those whose one method is a codec of this walk.
    const bool deflate = cols[10] == "040108" || cols[10] == "040109";
    if (cols[5] != "yes" && !deflate) continue;
    const std::string name = cols[0];
    const bool expectOk = cols[9] == "ok";
    SCOPED_TRACE(name);
    const Bytes archive = ReadFile(std::string(dir) + "/archives/" + name);
    if (archive.size() < 32) continue;
    // Offset 12 is past the signature, the version and the CRC of the start header, at the offset
    // and size of the next header.
    Reader start{archive, 12};
    const uint64_t nextOffset = start.U32() | (uint64_t{start.U32()} << 32);
    const uint64_t nextSize = start.U32() | (uint64_t{start.U32()} << 32);
    // Refusing a size of 0 here is also what lets header[0] be read below.
    if (nextSize == 0 || 32 + nextOffset + nextSize > archive.size()) continue;
    Bytes header(archive.begin() + static_cast<std::ptrdiff_t>(32 + nextOffset),
                 archive.begin() + static_cast<std::ptrdiff_t>(32 + nextOffset + nextSize));
    try {
      if (header[0] == 0x17) {
        // 0x17 marks a header that is itself packed: the streams described here decode to the real
        // one. This Reader refers to header, so it must be done reading before header is replaced
        // below.
        Reader r{header, 1};
        const Streams s = ReadStreams(r);
        std::vector<Bytes> outputs;
        bool failed = false;
        // A failed ASSERT ends the whole test, not just this archive, whereas an exception is
        // reported below and the loop goes on.
        ASSERT_TRUE(DecodeAll(archive, s, &outputs, &failed));
        ASSERT_FALSE(failed) << "encoded header";
        ASSERT_EQ(outputs.size(), 1u);
        ASSERT_TRUE(s.folders[0].hasCrc);
        EXPECT_EQ(Crc32(outputs[0].data(), outputs[0].size()), s.folders[0].crc);
        header = outputs[0];
        ++headersChecked;
      }
      Reader r{header, 0};
      if (r.Byte() != 0x01) continue;
      uint8_t id = r.Byte();
      if (id == 0x02 || id == 0x03) continue;  // rare extras this walk does not skip
      if (id != 0x04) continue;               // no streams
      const Streams s = ReadStreams(r);
      std::vector<Bytes> outputs;
      bool failed = false;
      if (!DecodeAll(archive, s, &outputs, &failed)) continue;
      // The files lie back to back across the folder outputs, so one position walked through the
      // joined bytes in list order finds each of them.
      Bytes all;
      for (const Bytes& o : outputs) all.insert(all.end(), o.begin(), o.end());
      bool match = !failed;
      size_t pos = 0;
      for (const ExpectedFile& f : ExpectedFiles(std::string(dir) + "/expected/" + name + ".tsv")) {
        // The length test must come first: after a short output pos can lie past the end, and
        // Crc32 would read out of bounds.
        if (pos + f.size > all.size() || Crc32(all.data() + pos, f.size) != f.crc) match = false;
        pos += f.size;
      }
      if (pos != all.size()) match = false;
      if (expectOk) {
        EXPECT_TRUE(match);
        foldersChecked += static_cast<int>(s.folders.size());
        deflateArchives += deflate;
      } else {
        EXPECT_FALSE(match);  // deliberately damaged data or CRCs
        ++damageFound;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // Many archives are passed over by a plain continue, so these floors keep the test from passing
  // when hardly anything was decoded.
  EXPECT_GT(headersChecked, 10);
  EXPECT_GT(foldersChecked, 20);
  EXPECT_GE(damageFound, 2);
  EXPECT_EQ(deflateArchives, 3);  // la_deflate, py_deflate, py_deflate64
}

}  // namespace
