// Low-level pieces of the test-side 7z writer: the byte builder for header fields and
// the start-header envelope that turns raw header bytes into a complete archive.
//
//   // A header that claims 2^40 files and ends there:
//   Bytes header = ByteWriter().U8(kHeader).U8(kFilesInfo).Number(1ull << 40).Take();
//   Bytes archive = WrapHeader({}, header);  // start header with correct CRCs
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sevenz {

using Bytes = std::vector<uint8_t>;

// Property ids of the header grammar.
enum PropertyId : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCTime = 0x12,
  kATime = 0x13,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kComment = 0x16,
  kEncodedHeader = 0x17,
  kStartPos = 0x18,
  kDummy = 0x19,
};

// How a CRC field is written: the true value, left out, or the true value with its
// low bit flipped.
enum class CrcMode { Correct, Absent, Wrong };

// The CRC field `mode` asks for, given the true `crc`: none when Absent.
std::optional<uint32_t> StoredCrc(CrcMode mode, uint32_t crc);

uint32_t Crc32(const uint8_t* data, size_t size);
uint32_t Crc32(const Bytes& data);
std::string HexString(const Bytes& bytes);  // lowercase, two digits a byte
Bytes ToBytes(const std::string& text);     // the bytes of `text`, no terminator
std::u16string Utf16(const std::string& utf8);  // UTF-8 -> UTF-16 (no validation)
std::string Utf8(const std::u16string& utf16);  // UTF-16 -> UTF-8 (lone surrogates as U+FFFD)

// Deterministic, compressible sample content: words drawn from a small vocabulary by
// a generator seeded with `seed`, with some raw binary runs mixed in.
Bytes SampleBytes(size_t size, uint32_t seed = 1);

// The 7z variable-length number (1 to 9 bytes).
Bytes EncodeNumber(uint64_t value);

// Appends header fields; every call returns *this so fields chain.
class ByteWriter {
 public:
  ByteWriter& U8(uint8_t value);
  ByteWriter& U32(uint32_t value);   // 4 bytes little-endian
  ByteWriter& U64(uint64_t value);   // 8 bytes little-endian (REAL_UINT64)
  ByteWriter& Number(uint64_t value);  // 7z UINT64
  ByteWriter& Raw(const Bytes& bytes);
  ByteWriter& Raw(const void* data, size_t size);
  ByteWriter& Zeros(size_t count);
  // Packed most significant bit first; item 0 is bit 7 of the first byte.
  ByteWriter& Bits(const std::vector<bool>& bits);
  // AllAreDefined byte (1 when every flag is set), else 0 and the bit vector.
  ByteWriter& Defined(const std::vector<bool>& defined);
  // Digests record: Defined(...) over the present entries, then their CRCs.
  ByteWriter& Digests(const std::vector<std::optional<uint32_t>>& crcs);
  // NUL-terminated UTF-16LE.
  ByteWriter& Name(const std::u16string& name);
  // id, Number(payload size), payload.
  ByteWriter& Property(uint8_t id, const Bytes& payload);
  // id, Number(claimed_size), payload: a record whose size field lies.
  ByteWriter& PropertyClaiming(uint8_t id, uint64_t claimed_size, const Bytes& payload);

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Everything around the header: stub, start header fields, trailing bytes.
struct Envelope {
  Bytes prefix;    // bytes before the signature (a stub)
  Bytes trailing;  // bytes after the next header
  uint8_t major_version = 0;
  uint8_t minor_version = 4;
  CrcMode start_header_crc = CrcMode::Correct;  // Absent writes 0
  CrcMode next_header_crc = CrcMode::Correct;   // Absent writes 0
  bool zero_start_header = false;  // bytes 8..31 all zero (header sought from the end)
  std::optional<uint64_t> next_header_offset;  // defaults to packed.size()
  std::optional<uint64_t> next_header_size;    // defaults to next_header.size()
};

// prefix, 32-byte start header, `packed` (everything between start header and next
// header: packed streams), `next_header`, trailing. CRCs as the envelope says.
Bytes WrapHeader(const Bytes& packed, const Bytes& next_header, const Envelope& envelope = {});

// The 32-byte start header alone.
Bytes StartHeader(uint64_t next_header_offset, uint64_t next_header_size,
                  uint32_t next_header_crc, const Envelope& envelope = {});

}  // namespace sevenz
