// The property forms the branch filters share: none at all, or an optional start
// offset.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/inplace_filter.h"

// Resets `state` to the start of a stream; only an empty property list is accepted.
CodecResult InitWithoutProperties(InPlaceFilterState& state, const uint8_t* props, size_t propsSize);

// Resets `state`; the properties are empty or a 4-byte little-endian start offset,
// which must be a multiple of `alignment` (the filter's instruction alignment, a
// power of two): the filter only looks at aligned positions.
CodecResult InitWithStartOffset(InPlaceFilterState& state, const uint8_t* props, size_t propsSize,
                                uint32_t alignment);
