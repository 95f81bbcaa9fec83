// Bounds-checked reading of raw header bytes.
#include "archive/header_bytes.h"

// Reads move p_ forward towards end_, and each passes its length through CheckHeader before
// touching bytes; the wider integers and sub-records go through Take, while numbers and flags
// build on ReadByte.
uint8_t CHeaderBytes::ReadByte() {
  CheckHeader(p_ != end_);
  return *p_++;
}

uint32_t CHeaderBytes::ReadUInt32() {
  const uint8_t* b = Take(4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint64_t CHeaderBytes::ReadUInt64() {
  const uint8_t* b = Take(8);
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | b[i];
  return value;
}

uint64_t CHeaderBytes::ReadNumber() {
  // The leading 1 bits of the first byte count the bytes that follow; the rest of
  // its bits are the value's top bits.
  const uint8_t first = ReadByte();
  uint64_t value = 0;
  uint8_t mask = 0x80;
  for (int i = 0; i < 8; ++i) {
    if ((first & mask) == 0) {
      // Bytes 0x81 0x34 give 0x134: one low byte is read, then the first byte's remaining bit 1
      // lands above it.
      const uint64_t high = first & (mask - 1u);
      return value | high << (8 * i);
    }
    value |= static_cast<uint64_t>(ReadByte()) << (8 * i);
    mask >>= 1;
  }
  // Reached only for a first byte of 0xFF, where eight bytes supply the whole value.
  return value;
}

uint64_t CHeaderBytes::ReadNumberUpTo(uint64_t limit) {
  const uint64_t value = ReadNumber();
  CheckHeader(value <= limit);
  return value;
}

const uint8_t* CHeaderBytes::Take(uint64_t size) {
  // Compared in 64 bits, before the cast below could truncate the size.
  CheckHeader(size <= Remaining());
  const uint8_t* start = p_;
  p_ += static_cast<size_t>(size);
  return start;
}

CHeaderBytes CHeaderBytes::TakeRecord(uint64_t size) {
  const uint8_t* start = Take(size);
  return CHeaderBytes(start, static_cast<size_t>(size));
}

std::vector<bool> CHeaderBytes::ReadBits(size_t count) {
  // Rounds up without count + 7, which could wrap; it precedes the allocation sized by count.
  CheckHeader(count / 8 + (count % 8 != 0) <= Remaining());
  std::vector<bool> bits(count);
  uint8_t byte = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i % 8 == 0) byte = *p_++;
    // Highest bit first: 0xA0 starts 1, 0, 1.
    bits[i] = (byte & (0x80 >> (i % 8))) != 0;
  }
  return bits;
}

std::vector<bool> CHeaderBytes::ReadDefined(size_t count) {
  // A nonzero byte stands for all true, with no bits stored.
  if (ReadByte() != 0) return std::vector<bool>(count, true);
  return ReadBits(count);
}

void CHeaderBytes::Expect(uint8_t id) { CheckHeader(ReadByte() == id); }
