// Test-side Deflate and Deflate64 streams: zlib's raw deflate as the reference
// encoder, and a small encoder of our own that writes what zlib never does:
// Deflate64's long lengths and far distances, and Deflate's distance of exactly
// 32 KiB, in stored and fixed-Huffman blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Raw deflate (windowBits -15) at `level` with zlib's `strategy`.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy);
// zlib's raw inflate of `stream`; throws if zlib finds it invalid.
Bytes ZlibInflate(const Bytes& stream, size_t expectedSize);

// Builds a stream from explicit operations and keeps the output they stand for.
// Lengths and distances are written with the longest symbol base that fits,
// unless a symbol is forced; the writer refuses what its format cannot say.
class DeflateWriter {
 public:
  explicit DeflateWriter(bool deflate64) : deflate64_(deflate64) {}

  void BeginFixed(bool final);  // a fixed-Huffman block
  // A dynamic-Huffman block with these code lengths (257..288 litlen, 1..32
  // distance ones), sent through a code-length code of sixteen 4-bit codes.
  void BeginDynamic(bool final, const std::vector<uint8_t>& litLenLengths,
                    const std::vector<uint8_t>& distLengths);
  void Literal(uint8_t byte);
  void Literals(const Bytes& bytes);
  // A match of `length` at `distance`; `lengthSymbol` 0 picks the symbol.
  void Match(uint32_t length, uint32_t distance, unsigned lengthSymbol = 0);
  void EndBlock();
  void Stored(const Bytes& bytes, bool final);  // at most 65535 bytes
  // Raw bits and symbols of the current block's codes, for hand-made damage;
  // they do not change Expected().
  void Bits(uint32_t value, unsigned count);
  void LitLenSymbol(unsigned symbol);
  void DistSymbol(unsigned symbol);

  const Bytes& Expected() const { return expected_; }
  Bytes Finish();  // pads the last byte with zeros

 private:
  struct Codeword {
    uint32_t bits;
    unsigned length;
  };
  void Code(Codeword c);  // most significant bit first
  static void Canonical(const std::vector<uint8_t>& lengths, std::vector<Codeword>* codes);

  bool deflate64_;
  std::vector<Codeword> litLen_, dist_;
  Bytes out_;
  uint64_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
  Bytes expected_;
};

// A greedy LZ77 pass over `data` (hash of 3 bytes, the latest position only)
// written as fixed-Huffman blocks, with a stored block every `storedEvery`
// blocks of `blockSize` input bytes (0: never). Deflate64 reaches 64 KiB back
// and takes matches up to 65538 bytes.
Bytes EncodeGreedy(const Bytes& data, bool deflate64, size_t blockSize, unsigned storedEvery);
