// Filter encoders of the test-side 7z writer: the branch-conversion filters and Delta,
// run by liblzma, whose filters convert the same way as the 7z methods of these ids.
#pragma once
#include <cstdint>

#include "tests/support/sevenz_bytes.h"

namespace sevenz {

enum class BranchFilter { X86, PowerPc, Ia64, Arm, ArmThumb, Sparc, Arm64 };

uint64_t BranchMethodId(BranchFilter filter);
const char* BranchFilterName(BranchFilter filter);  // "x86", "PowerPC", ...

// The filtered bytes, as an encoder stores them: `data` converted as if it started
// at address `start_offset`; an unfinished instruction at the end stays as it is.
Bytes EncodeBranch(BranchFilter filter, const Bytes& data, uint32_t start_offset = 0);
// Each byte less the one `distance` (1..256) bytes before it.
Bytes EncodeDelta(const Bytes& data, uint32_t distance);

}  // namespace sevenz
