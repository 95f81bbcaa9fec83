// Byte builder, text conversions and the start-header envelope of the test-side writer.
#include "tests/support/sevenz_bytes.h"

#include <zlib.h>

#include <cstring>

namespace sevenz {

// Turns values into the exact bytes of a 7z header and wraps a finished header into an archive.
// ByteWriter appends fields to one buffer, with Number going through EncodeNumber and the
// composite records built from the simpler calls. WrapHeader then computes the CRC of the next
// header and has StartHeader write the fields that point to it. StoredCrc sits between each true
// start-header CRC and its field, which is how a test gets a damaged or missing one.
uint32_t Crc32(const uint8_t* data, size_t size) {
  // zlib takes 32-bit lengths: feed large buffers in pieces.
  uLong crc = crc32(0, nullptr, 0);
  while (size > 0) {
    const uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t Crc32(const Bytes& data) { return Crc32(data.data(), data.size()); }

std::string HexString(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = lead;
    size_t extra = 0;
    // The lead byte's range tells how many continuation bytes follow, and each adds six bits: E2
    // 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    if (lead >= 0xF0) {
      cp = lead & 0x07;
      extra = 3;
    } else if (lead >= 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
    }
    ++i;
    // A sequence cut off by the end of the text stops here, and the bits gathered so far are still
    // written.
    for (; extra > 0 && i < utf8.size(); --extra, ++i) {
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    }
    // Above the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which
    // gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    // Only a high surrogate directly followed by a low one is joined; the extra step of i then
    // skips the low one. Any other surrogate falls to the branch below.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Bytes SampleBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "archive ",
                                       "folder ", "stream ", "decoder\n", "0123456789 "};
  // A xorshift generator that starts at 0 stays at 0; the added 1 keeps seed 0 from doing so.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const uint32_t r = next();
    // The same draw picks the kind of run and, for text, the word. Both inner loops check the size
    // again, so the last run is cut to make the result exactly `size` bytes.
    if (r % 16 == 0) {
      for (int k = 0; k < 24 && out.size() < size; ++k) out.push_back(static_cast<uint8_t>(next()));
    } else {
      for (const char* w = kWords[r % 9]; *w != 0 && out.size() < size; ++w) {
        out.push_back(static_cast<uint8_t>(*w));
      }
    }
  }
  return out;
}

Bytes EncodeNumber(uint64_t value) {
  // n extra bytes hold the low 8n bits; the first byte carries n leading 1 bits and,
  // for n < 7, the next (7 - n) high bits of the value.
  for (unsigned n = 0; n < 8; ++n) {
    // The first n that fits gives the shortest form. 300 is too large for n = 0 (below 128) but
    // fits n = 1 (below 16384): marker 0x80, high bits 300 >> 8 = 1, so the bytes are 81 2C.
    if (n < 7 ? value < (1ull << (7 * (n + 1))) : value < (1ull << 56)) {
      const uint8_t marker = static_cast<uint8_t>(0xFF00u >> n);
      const uint8_t high = n < 7 ? static_cast<uint8_t>(value >> (8 * n)) : 0;
      Bytes out{static_cast<uint8_t>(marker | high)};
      for (unsigned k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
      return out;
    }
  }
  // From 2^56 up, the first byte is all marker and the full eight bytes follow.
  Bytes out{0xFF};
  for (unsigned k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  return out;
}

ByteWriter& ByteWriter::U8(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

ByteWriter& ByteWriter::U32(uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<uint8_t>(value >> (8 * k)));
  return *this;
}

ByteWriter& ByteWriter::U64(uint64_t value) {
  for (int k = 0; k < 8; ++k) bytes_.push_back(static_cast<uint8_t>(value >> (8 * k)));
  return *this;
}

ByteWriter& ByteWriter::Number(uint64_t value) { return Raw(EncodeNumber(value)); }

ByteWriter& ByteWriter::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ByteWriter& ByteWriter::Raw(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

ByteWriter& ByteWriter::Zeros(size_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

ByteWriter& ByteWriter::Bits(const std::vector<bool>& bits) {
  // The last byte's unused low bits stay 0: the flags 1, 0, 1 give A0.
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8 && i + k < bits.size(); ++k) {
      if (bits[i + k]) byte |= static_cast<uint8_t>(0x80u >> k);
    }
    bytes_.push_back(byte);
  }
  return *this;
}

ByteWriter& ByteWriter::Defined(const std::vector<bool>& defined) {
  // An empty list counts as all defined and writes just the byte 1.
  bool all = true;
  for (bool d : defined) all = all && d;
  U8(all ? 1 : 0);
  if (!all) Bits(defined);
  return *this;
}

ByteWriter& ByteWriter::Digests(const std::vector<std::optional<uint32_t>>& crcs) {
  std::vector<bool> defined;
  for (const auto& c : crcs) defined.push_back(c.has_value());
  Defined(defined);
  // Absent entries take no space here; the bit vector alone tells which item a CRC belongs to.
  // Three entries with the middle one absent give 00, A0 and two CRCs.
  for (const auto& c : crcs) {
    if (c) U32(*c);
  }
  return *this;
}

ByteWriter& ByteWriter::Name(const std::u16string& name) {
  // Code units are copied without checking, so a lone surrogate reaches the archive as it is.
  for (char16_t c : name) {
    bytes_.push_back(static_cast<uint8_t>(c));
    bytes_.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes_.push_back(0);
  bytes_.push_back(0);
  return *this;
}

ByteWriter& ByteWriter::Property(uint8_t id, const Bytes& payload) {
  return PropertyClaiming(id, payload.size(), payload);
}

ByteWriter& ByteWriter::PropertyClaiming(uint8_t id, uint64_t claimed_size, const Bytes& payload) {
  // The payload is written whole whatever size is claimed, so the next field starts after the real
  // payload and not where the claim points.
  return U8(id).Number(claimed_size).Raw(payload);
}

std::optional<uint32_t> StoredCrc(CrcMode mode, uint32_t crc) {
  if (mode == CrcMode::Absent) return std::nullopt;
  // Flipping one bit guarantees a value that differs from the true CRC.
  return mode == CrcMode::Wrong ? crc ^ 1 : crc;
}

Bytes StartHeader(uint64_t next_header_offset, uint64_t next_header_size,
                  uint32_t next_header_crc, const Envelope& envelope) {
  ByteWriter w;
  w.Raw("7z\xBC\xAF\x27\x1C", 6).U8(envelope.major_version).U8(envelope.minor_version);
  // The 24 zeros fill bytes 8 to 31, so the offset, size and CRC settings have no effect in this
  // mode.
  if (envelope.zero_start_header) return w.Zeros(24).Take();
  // The start header's own CRC covers these 20 bytes but stands before them, so they are built
  // first. A wrong next-header CRC is already inside them, and the outer CRC still matches.
  ByteWriter tail;
  tail.U64(next_header_offset).U64(next_header_size).U32(StoredCrc(envelope.next_header_crc, next_header_crc).value_or(0));
  w.U32(StoredCrc(envelope.start_header_crc, Crc32(tail.bytes())).value_or(0)).Raw(tail.bytes());
  return w.Take();
}

Bytes WrapHeader(const Bytes& packed, const Bytes& next_header, const Envelope& envelope) {
  ByteWriter w;
  w.Raw(envelope.prefix);
  // The offset counts from the end of the 32-byte start header, hence the default of
  // packed.size(). An override changes only the number written: the bytes stay where they are, and
  // the CRC is still taken over the whole real next_header.
  w.Raw(StartHeader(envelope.next_header_offset.value_or(packed.size()),
                    envelope.next_header_size.value_or(next_header.size()), Crc32(next_header),
                    envelope));
  w.Raw(packed).Raw(next_header).Raw(envelope.trailing);
  return w.Take();
}

}  // namespace sevenz
