// The filters that convert a stream in place: the branch converters (x86, PowerPC,
// IA-64, ARM, ARM-Thumb, SPARC, ARM64, RISC-V) and Delta, as pure functions over a
// buffer and a small state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

struct InPlaceFilterState {
  uint32_t position = 0;  // stream position of the next byte to convert (start offset included)
  // x86: the position of the last E8/E9 opcode seen and which of the bytes just
  // before the next opcode were unconverted opcodes (and their fourth operand byte).
  uint32_t x86LastOpcode = 0;
  uint32_t x86Mask = 0;
  // Delta: the distance, and the last 256 output bytes, indexed by stream position.
  uint32_t deltaDistance = 0;
  uint8_t deltaHistory[256] = {};
};

struct InPlaceFilterMethod {
  // Checks the coder properties and resets `state`; kOk or kUnsupported.
  CodecResult (*init)(InPlaceFilterState& state, const uint8_t* props, size_t propsSize);
  // Converts a prefix of [data, data + size) in place, returns its length, and
  // advances state.position by it. The bytes after the prefix (at most kMaxFilterTail)
  // are an unfinished instruction: give them again, followed by more bytes; at the end
  // of the stream they pass through unconverted.
  size_t (*convert)(InPlaceFilterState& state, uint8_t* data, size_t size);
};

// The longest unfinished instruction kept back: an IA-64 bundle is 16 bytes.
constexpr size_t kMaxFilterTail = 15;

extern const InPlaceFilterMethod kFilterX86, kFilterPowerPc, kFilterIa64, kFilterArm,
    kFilterArmThumb, kFilterSparc, kFilterArm64, kFilterRiscV, kFilterDelta;
